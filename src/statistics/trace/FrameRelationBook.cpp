#include "statistics/trace/FrameRelationBook.h"

#include <algorithm>

#include "foundation/LogRecord.h"

namespace {

constexpr uint32_t kPurgeTicks = 15 * AudioEventMessage_TimeOut::kTicksPerMinute;
constexpr uint32_t kSeqStep = 2;
// A packet this far below the base one is taken as a new start, not as a late arrival.
constexpr uint32_t kBaseWindow = 100;
constexpr size_t kTrimCount = 300;

void sortUnique(std::vector<uint32_t>& frames) {
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
}

void eraseFrame(std::vector<uint32_t>& frames, uint32_t frame) {
  const auto at = std::lower_bound(frames.begin(), frames.end(), frame);
  if (at != frames.end() && *at == frame) frames.erase(at);
}

uint32_t ceilDiv(uint32_t a, uint32_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Frames play in order, and each one played takes the older ones with it: what is asked for is nearly always the
// lowest key left.
template <class Map>
typename Map::iterator findFromFront(Map& map, uint32_t key) {
  const auto front = map.begin();
  return front != map.end() && front->first == key ? front : map.find(key);
}

}  // namespace

void FrameRelationBook::subscribe(AudioEventSignalTable& signals) {
  signals.connect(this, &FrameRelationBook::onTimeOut);
  signals.connect(this, &FrameRelationBook::onVoiceStop);
}

void FrameRelationBook::onReceivePacket(uint32_t uid, uint32_t packetSeq, std::span<const uint32_t> normalFrames,
                                        std::span<const uint32_t> flaggedFrames) {
  const std::lock_guard guard(m_pendingLock);
  PendingPacketFrames item;
  // The oldest of a full list goes, and lends its lists to the new one.
  if (m_pending.size() >= kMaxPending) {
    item = std::move(m_pending.front());
    m_pending.pop_front();
  }
  item.uid = uid;
  item.packetSeq = packetSeq;
  item.normalFrames.assign(normalFrames.begin(), normalFrames.end());
  item.flaggedFrames.assign(flaggedFrames.begin(), flaggedFrames.end());
  m_pending.push_back(std::move(item));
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
    m_draining.swap(m_pending);
    m_hasPending = false;
  }
  for (PendingPacketFrames& item : m_draining) {
    sortUnique(item.normalFrames);
    sortUnique(item.flaggedFrames);
    addPacket(m_users[item.uid], item.packetSeq, item.normalFrames, item.flaggedFrames);
  }
  m_draining.clear();
}

void FrameRelationBook::addPacket(UserFrameRelation& user, uint32_t packetSeq, FrameSet& normal, FrameSet& flagged) {
  if (user.packetFrames.contains(packetSeq)) return;

  FrameSet& newFrames = m_newFrames;
  newFrames.clear();
  uint32_t lastNew = 0;
  // Maps `frame` to this packet unless it is mapped already, and answers where it is mapped.
  const auto mapFrame = [&](uint32_t frame) -> std::pair<FramePackets::iterator, bool> {
    const auto at = user.framePacket.lower_bound(frame);
    if (at != user.framePacket.end() && at->first == frame) return {at, false};
    return {m_spareFrames.insert(user.framePacket, at, frame, packetSeq), true};
  };
  for (const uint32_t frame : normal) {
    if (frame <= user.lastFrameSeq) continue;
    newFrames.push_back(frame);
    const auto [mapped, inserted] = mapFrame(frame);
    if (inserted) {
      lastNew = frame;
    } else if (mapped->second != packetSeq) {
      // A normal copy of a frame belongs to the packet that brought it last.
      eraseFrame(user.packetFrames[mapped->second], frame);
      mapped->second = packetSeq;
    }
  }
  // A flagged copy only fills in for a frame that no packet has brought yet.
  for (const uint32_t frame : flagged) {
    if (frame > user.lastFrameSeq && mapFrame(frame).second) newFrames.push_back(frame);
  }
  if (!newFrames.empty()) {
    sortUnique(newFrames);
    m_sparePackets.insert(user.packetFrames, user.packetFrames.lower_bound(packetSeq), packetSeq, newFrames);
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
  auto packet = user.packetFrames.begin();
  for (size_t walked = 0; walked < kTrimCount && packet != user.packetFrames.end(); ++walked) {
    FrameSet& frames = packet->second;
    const auto handled = std::upper_bound(frames.begin(), frames.end(), user.lastFrameSeq);
    for (auto at = frames.begin(); at != handled; ++at) {
      const auto mapped = user.framePacket.find(*at);
      if (mapped != user.framePacket.end()) m_spareFrames.take(user.framePacket, mapped, std::next(mapped));
    }
    frames.erase(frames.begin(), handled);
    if (frames.empty()) {
      const auto next = std::next(packet);
      m_sparePackets.take(user.packetFrames, packet, next);
      packet = next;
    } else {
      ++packet;
    }
  }
}

FrameOrigin FrameRelationBook::lookupFrame(UserFrameRelation& user, uint32_t frameSeq) {
  user.lastFrameSeq = frameSeq;
  const auto mapped = findFromFront(user.framePacket, frameSeq);
  if (mapped == user.framePacket.end()) return {kUnknownPacket, false};
  const uint32_t packetSeq = mapped->second;

  const auto packet = findFromFront(user.packetFrames, packetSeq);
  if (packet == user.packetFrames.end()) {
    // The packet was trimmed away: the frame stays mapped, the older ones go.
    m_spareFrames.take(user.framePacket, user.framePacket.begin(), mapped);
    return {packetSeq, false};
  }
  eraseFrame(packet->second, frameSeq);
  m_spareFrames.take(user.framePacket, user.framePacket.begin(), std::next(mapped));
  if (!packet->second.empty()) return {packetSeq, false};
  m_sparePackets.take(user.packetFrames, packet, std::next(packet));
  return {packetSeq, true};
}
