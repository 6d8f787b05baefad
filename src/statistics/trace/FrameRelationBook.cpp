#include "statistics/trace/FrameRelationBook.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "foundation/LogRecord.h"

namespace {

constexpr uint32_t kPurgeTicks = 15 * AudioEventMessage_TimeOut::kTicksPerMinute;
constexpr uint32_t kSeqStep = 2;
// A packet this far below the base one is taken as a new start, not as a late arrival.
constexpr uint32_t kBaseWindow = 100;
constexpr size_t kTrimCount = 300;

void sortUnique(std::vector<uint32_t>& frames) {
  // Flagged frames come after the normal ones and are rare: the list is nearly always in order already.
  if (std::adjacent_find(frames.begin(), frames.end(), std::greater_equal<>()) == frames.end()) return;
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
}

uint32_t ceilDiv(uint32_t a, uint32_t b) { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

void FrameRelationBook::subscribe(AudioEventSignalTable& signals) {
  signals.connect(this, &FrameRelationBook::onTimeOut);
  signals.connect(this, &FrameRelationBook::onVoiceStop);
}

void FrameRelationBook::onReceivePacket(uint32_t uid, uint32_t packetSeq, std::span<const uint32_t> normalFrames,
                                        std::span<const uint32_t> flaggedFrames) {
  const std::lock_guard guard(m_pendingLock);
  PendingList& list = m_pending;
  PendingPacketFrames* item = nullptr;
  if (list.count < list.items.size()) {
    item = &list.at(list.count++);
  } else if (list.items.size() < kMaxPending) {
    item = &list.items.emplace_back();
    ++list.count;
  } else {
    // The oldest of a full list goes, and its item carries the new one.
    item = &list.at(0);
    list.head = (list.head + 1) % list.items.size();
  }
  item->uid = uid;
  item->packetSeq = packetSeq;
  item->normalFrames.assign(normalFrames);
  item->flaggedFrames.assign(flaggedFrames);
  m_hasPending = true;
}

FrameOrigin FrameRelationBook::onPlayFrame(uint32_t uid, uint32_t frameSeq) {
  const std::lock_guard guard(m_recordsLock);
  drainPending();
  const auto user = m_users.find(uid);
  if (user == m_users.end()) return {kUnknownPacket, false};
  return lookupFrame(user->second, frameSeq);
}

FrameOrigin FrameRelationBook::onLostFrame(uint32_t uid, uint32_t frameSeq, uint32_t codecFramesPerPacket) {
  const std::lock_guard guard(m_recordsLock);
  const auto found = m_users.find(uid);
  if (found == m_users.end()) {
    LOG_RECORD("AudioStatPacketFrameRelation::on_lost_frame")
        << "Unable to find corresponding packet for lost frame " << frameSeq << " from uid " << uid;
    return {0, false};
  }
  UserFrameRelation& user = found->second;
  // One frame to a packet: the frame's distance from the reference is the packet's.
  if (codecFramesPerPacket == 1) return {user.basePacketSeq + kSeqStep * (frameSeq - user.refFrameSeq), true};

  // A packet is estimated once per packet's worth of lost frames.
  const uint32_t threshold = codecFramesPerPacket != 0 ? codecFramesPerPacket : (user.framesPerPacket & 0xFFu);
  user.lastFrameSeq = frameSeq;
  if (++user.lostCount < threshold) return {0, false};
  user.lostCount = 0;
  const uint32_t n = user.framesPerPacket;
  if (frameSeq < user.refFrameSeq)
    return {user.basePacketSeq - kSeqStep * ceilDiv(user.refFrameSeq - frameSeq, n), true};
  return {user.basePacketSeq + kSeqStep * ceilDiv(frameSeq - user.refFrameSeq, n), true};
}

void FrameRelationBook::onTimeOut(const AudioEventMessage_TimeOut& message) {
  if (message.tick % kPurgeTicks != 0) return;
  const std::lock_guard guard(m_recordsLock);
  std::erase_if(m_users, [](const auto& entry) { return entry.second.framePacket.empty(); });
}

void FrameRelationBook::drainPending() {
  if (!m_hasPending) return;
  {
    const std::lock_guard guard(m_pendingLock);
    std::swap(m_draining, m_pending);
    m_hasPending = false;
  }
  for (size_t i = 0; i < m_draining.count; ++i) {
    PendingPacketFrames& item = m_draining.at(i);
    item.normalFrames.sortUnique();
    item.flaggedFrames.sortUnique();
    addPacket(m_users[item.uid], item.packetSeq, item.normalFrames.frames(), item.flaggedFrames.frames());
  }
  m_draining.head = 0;
  m_draining.count = 0;
}

void FrameRelationBook::addPacket(UserFrameRelation& user, uint32_t packetSeq, std::span<const uint32_t> normal,
                                  std::span<const uint32_t> flagged) {
  if (user.packetFrames.contains(packetSeq)) return;

  std::vector<uint32_t>& newFrames = m_newFrames;
  newFrames.clear();
  uint32_t lastNew = 0;
  // Maps `frame` to this packet unless it is mapped already, and answers where it is mapped and whether it is new.
  const auto mapFrame = [&](uint32_t frame) -> std::pair<size_t, bool> {
    const size_t at = user.framePacket.lowerBound(frame);
    if (at < user.framePacket.size() && user.framePacket.keyAt(at) == frame) return {at, false};
    user.framePacket.insert(at, frame) = packetSeq;
    return {at, true};
  };
  for (const uint32_t frame : normal) {
    if (frame <= user.lastFrameSeq) continue;
    newFrames.push_back(frame);
    const auto [mapped, inserted] = mapFrame(frame);
    if (inserted) {
      lastNew = frame;
      continue;
    }
    uint32_t& owner = user.framePacket.at(mapped);
    if (owner != packetSeq) {
      // A normal copy of a frame belongs to the packet that brought it last. The one that had it keeps its entry,
      // empty or not, and gets one if it had none.
      size_t had = user.packetFrames.lowerBound(owner);
      if (had == user.packetFrames.size() || user.packetFrames.keyAt(had) != owner)
        user.packetFrames.insert(had, owner);
      user.packetFrames.at(had).erase(frame);
      owner = packetSeq;
    }
  }
  // A flagged copy only fills in for a frame that no packet has brought yet.
  for (const uint32_t frame : flagged) {
    if (frame > user.lastFrameSeq && mapFrame(frame).second) newFrames.push_back(frame);
  }
  if (!newFrames.empty()) {
    sortUnique(newFrames);
    user.packetFrames.insert(user.packetFrames.lowerBound(packetSeq), packetSeq).assign(newFrames);
  }
  trim(user);

  // A newer packet always becomes the reference; an older one only when it lies too far below to be a late one.
  if (user.basePacketSeq - packetSeq <= kBaseWindow) return;
  user.basePacketSeq = packetSeq;
  user.refFrameSeq = lastNew;
  user.framesPerPacket = normal.empty() ? kDefaultFramesPerPacket : static_cast<uint32_t>(normal.size());
}

void FrameRelationBook::trim(UserFrameRelation& user) {
  if (user.packetFrames.size() < kTrimAt) return;
  const size_t walked = std::min(kTrimCount, user.packetFrames.size());
  for (size_t i = 0; i < walked; ++i) {
    user.packetFrames.at(i).eraseUpTo(user.lastFrameSeq, [&](uint32_t frame) {
      const size_t mapped = user.framePacket.find(frame);
      if (mapped != user.framePacket.size()) user.framePacket.erase(mapped);
    });
  }
  user.packetFrames.eraseAmongFirst(walked, [&](size_t i) { return user.packetFrames.at(i).empty(); });
}

FrameOrigin FrameRelationBook::lookupFrame(UserFrameRelation& user, uint32_t frameSeq) {
  user.lastFrameSeq = frameSeq;
  // Frames play in order, and each one played takes the older ones with it: what is asked for is nearly always the
  // lowest frame left, and its packet the lowest packet.
  const size_t mapped = user.framePacket.find(frameSeq);
  if (mapped == user.framePacket.size()) return {kUnknownPacket, false};
  const uint32_t packetSeq = user.framePacket.at(mapped);

  const size_t packet = user.packetFrames.find(packetSeq);
  if (packet == user.packetFrames.size()) {
    // The packet was trimmed away: the frame stays mapped, the older ones go.
    user.framePacket.popFront(mapped);
    return {packetSeq, false};
  }
  FrameList& frames = user.packetFrames.at(packet);
  frames.erase(frameSeq);
  user.framePacket.popFront(mapped + 1);
  if (!frames.empty()) return {packetSeq, false};
  user.packetFrames.erase(packet);
  return {packetSeq, true};
}
