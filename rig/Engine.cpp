#include "rig/Engine.h"

#include <bitset>
#include <cstring>
#include <utility>

#include "audio/CodecFraming.h"
#include "audiosdk/IJitterBuffer.h"
#include "audiosdk/IVoicePullNotifyer.h"
#include "audiosdk/IVoxtra.h"
#include "protocol/Voice.h"

namespace rig {

namespace {

constexpr size_t kNumbersSize = 8;
// What each frame lasts. A buffer learns it from its engine: until then it has no room.
constexpr uint32_t kFrameMs = 20;

uint32_t readU32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  return value;
}

// The byte at `index` of a frame: a mix of the numbers, so that a shifted or swapped frame does not pass.
char contentByte(uint32_t speaker, uint32_t frameNumber, size_t index) {
  return static_cast<char>((speaker * 131U + frameNumber * 31U + static_cast<uint32_t>(index) * 7U) & 0xFF);
}

/// What the engine remembers of a speaker's arrivals of one kind, to answer whether it has a packet or frame: the
/// numbers within a window that ends at the highest one seen, compared by their difference so that the wrap changes
/// nothing. A power of two, so that a number's slot stays the same across the wrap.
class ArrivalWindow {
 public:
  void note(uint32_t seq) {
    const auto ahead = static_cast<int32_t>(seq - m_highest);
    if (!m_any || ahead >= static_cast<int32_t>(kSize)) {
      m_seen.reset();
    } else {
      for (int32_t step = 1; step <= ahead; ++step) m_seen.reset(slot(m_highest + static_cast<uint32_t>(step)));
    }
    if (!m_any || ahead > 0) m_highest = seq;
    m_any = true;
    if (holds(seq)) m_seen.set(slot(seq));
  }
  bool contains(uint32_t seq) const { return m_any && holds(seq) && m_seen.test(slot(seq)); }
  /// So far behind the highest one seen that the window no longer tells it.
  bool forgotten(uint32_t seq) const {
    return m_any && static_cast<int32_t>(m_highest - seq) >= static_cast<int32_t>(kSize);
  }

 private:
  static constexpr uint32_t kSize = 2048;
  static size_t slot(uint32_t seq) { return seq % kSize; }
  bool holds(uint32_t seq) const {
    const auto behind = static_cast<int32_t>(m_highest - seq);
    return behind >= 0 && behind < static_cast<int32_t>(kSize);
  }

  std::bitset<kSize> m_seen;
  uint32_t m_highest = 0;
  bool m_any = false;
};

// The quality codecs' frames come in two forms, and a whole packet does not say which: the speaker's channel chose by
// its short-header setting, which the listener's engine is never told. Each header says it itself: an ADTS header
// opens with the sync byte and 0xF1, while the two-byte length keeps its second byte below 4.
bool hasShortHeader(std::string_view frame) {
  constexpr uint8_t kShortLenTopByte = 0x03;  // the length's top two bits
  return frame.size() >= 2 && static_cast<uint8_t>(frame[1]) <= kShortLenTopByte;
}

}  // namespace

std::string frameBytes(uint32_t speaker, uint32_t frameNumber, uint32_t size) {
  std::string frame(std::max<size_t>(size, kNumbersSize), '\0');
  for (size_t i = 0; i < 4; ++i) {
    frame[i] = static_cast<char>(speaker >> (8 * i) & 0xFF);
    frame[4 + i] = static_cast<char>(frameNumber >> (8 * i) & 0xFF);
  }
  for (size_t i = kNumbersSize; i < frame.size(); ++i) frame[i] = contentByte(speaker, frameNumber, i);
  return frame;
}

bool isIntactFrame(std::string_view frame) {
  if (frame.size() < kNumbersSize) return false;
  const uint32_t speaker = readU32(frame, 0);
  const uint32_t number = readU32(frame, 4);
  for (size_t i = kNumbersSize; i < frame.size(); ++i) {
    if (frame[i] != contentByte(speaker, number, i)) return false;
  }
  return true;
}

/// One speaker as the engine plays it: a buffer of the channel's making, and what became of its frames.
struct Engine::Speaker final : protocol::session::IJitterBufferListener {
  Speaker(uint32_t id, protocol::session::IJitterBuffer* made, Engine& owner) : uid(id), buffer(made), engine(owner) {
    if (buffer) {
      buffer->setFrameDuration(kFrameMs);
      buffer->setListener(this);
    }
  }
  ~Speaker() {
    if (buffer) buffer->setListener(nullptr);
  }
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // The buffer calls these from inside the engine's own calls, with the engine's lock held.
  void onFrameDiscarded(uint32_t seq) override {
    if (engine.m_notifyer != nullptr) engine.m_notifyer->on_discard_frame(uid, seq);
  }
  void onFrameLost(uint32_t seq) override {
    ++playout.lost;
    if (engine.m_notifyer != nullptr) engine.m_notifyer->on_loss_frame(uid, seq);
  }
  void onFramePlayed(uint32_t seq, uint8_t flag) override {
    if (engine.m_notifyer != nullptr) engine.m_notifyer->on_play_frame(uid, seq, flag);
  }
  void onEmptyFrame(uint32_t /*count*/) override {}

  uint32_t uid;
  std::unique_ptr<protocol::session::IJitterBuffer> buffer;
  Engine& engine;
  SpeakerPlayout playout;
  bool stopped = false;  ///< Said to have stopped; the buffer plays out what it holds, then starts over.
  ArrivalWindow framesSeen, packetsSeen;
  std::string scratch;  // reused from one playout to the next
};

Engine::Engine(protocol::audiosdk::IVoxtra& channel, uint32_t ownUid) : m_channel(channel), m_ownUid(ownUid) {}

Engine::~Engine() = default;

void Engine::speak(uint32_t codec, uint32_t frameSize) {
  uint32_t frame = 0;
  {
    const std::lock_guard guard(m_lock);
    frame = m_nextFrame++;
    if (m_watch != nullptr) m_watch->onSpoken(m_ownUid, frame);
  }
  // Outside the lock: the channel may call back into the engine on this thread.
  m_channel.sendVoice(frame, frameBytes(m_ownUid, frame, frameSize), codec, 0, 0, 0);
}

void Engine::play() {
  const std::lock_guard guard(m_lock);
  for (auto& [uid, speaker] : m_speakers) {
    if (!speaker->buffer) continue;
    uint32_t seq = 0, timestamp = 0;
    uint8_t flag = 0;
    if (!speaker->buffer->Get(speaker->scratch, seq, flag, timestamp, true, 0)) {
      // A speaker who stopped is played out first; the buffer starts over only once it has nothing left.
      if (std::exchange(speaker->stopped, false)) speaker->buffer->reset();
      continue;
    }
    if (speaker->scratch.empty()) continue;  // silence that adds delay
    SpeakerPlayout& playout = speaker->playout;
    ++playout.played;
    const bool intact =
        isIntactFrame(speaker->scratch) && readU32(speaker->scratch, 0) == uid && readU32(speaker->scratch, 4) == seq;
    const bool inOrder = playout.played == 1 || static_cast<int32_t>(seq - playout.lastFrame) > 0;
    if (!intact) ++playout.corrupt;
    if (!inOrder) ++playout.outOfOrder;
    playout.lastFrame = seq;
    if (m_watch != nullptr) m_watch->onPlayed(uid, seq, intact && inOrder);
  }
}

SpeakerPlayout Engine::playout(uint32_t speaker) const {
  const std::lock_guard guard(m_lock);
  const auto found = m_speakers.find(speaker);
  return found != m_speakers.end() ? found->second->playout : SpeakerPlayout{};
}

Engine::Speaker& Engine::speaker(uint32_t uid) {
  auto& slot = m_speakers[uid];
  if (!slot) slot = std::make_unique<Speaker>(uid, m_channel.createJitterBuffer(), *this);
  return *slot;
}

int Engine::addVoiceFrame(uint32_t uid, uint32_t /*pid*/, uint32_t frameSeq, std::string_view frame, uint32_t time,
                          uint8_t /*firstByte*/, uint32_t /*codecType*/, uint8_t flagged) {
  const std::lock_guard guard(m_lock);
  Speaker& from = speaker(uid);
  from.framesSeen.note(frameSeq);
  if (m_watch != nullptr) m_watch->onArrived(uid, frameSeq, time);
  if (!from.buffer) return 0;
  return from.buffer->putFrame(uid, 0, frameSeq, frame, time, 0, flagged) ? 1 : 0;
}

int Engine::addVoicePacket(uint32_t uid, uint32_t /*pid*/, uint32_t seq, std::string_view payload, uint32_t codecType,
                           uint32_t time) {
  const std::lock_guard guard(m_lock);
  Speaker& from = speaker(uid);
  from.packetsSeen.note(seq);
  ++from.playout.packets;
  // A whole packet plays at once: each of its frames is checked behind its codec header.
  const auto codec = static_cast<int32_t>(static_cast<uint16_t>(codecType));
  while (!payload.empty()) {
    const auto head = codec::parseFrameHeader(payload, codec, hasShortHeader(payload));
    if (!head || head->headerLen + head->frameLen > payload.size()) {
      ++from.playout.corrupt;
      break;
    }
    const std::string_view frame = payload.substr(head->headerLen, head->frameLen);
    payload.remove_prefix(head->headerLen + head->frameLen);
    ++from.playout.played;
    // A frame that is not a test frame, maybe too short for its numbers, tells nothing of the order.
    if (!isIntactFrame(frame)) {
      ++from.playout.corrupt;
      continue;
    }
    const bool intact = readU32(frame, 0) == uid;
    const uint32_t number = readU32(frame, 4);
    const bool inOrder = from.playout.played == 1 || static_cast<int32_t>(number - from.playout.lastFrame) > 0;
    if (!intact) ++from.playout.corrupt;
    if (!inOrder) ++from.playout.outOfOrder;
    from.playout.lastFrame = number;
    if (m_watch != nullptr) {
      m_watch->onArrived(uid, number, time);
      m_watch->onPlayed(uid, number, intact && inOrder);
    }
  }
  if (m_notifyer != nullptr) m_notifyer->on_pull_data(uid, 0, seq, 0, codecType);
  return 0;
}

void Engine::setWatch(IFrameWatch* watch) {
  const std::lock_guard guard(m_lock);
  m_watch = watch;
}

void Engine::onUserStopped(uint32_t uid) {
  const std::lock_guard guard(m_lock);
  const auto found = m_speakers.find(uid);
  if (found == m_speakers.end()) return;
  ++found->second->playout.stops;
  if (found->second->buffer) found->second->stopped = true;
}

void Engine::setPacketNotifyer(protocol::session::IPacketNotifyer* /*notifyer*/) {}

void Engine::setVoicePullNotifyer(protocol::session::IVoicePullNotifyer* notifyer) {
  const std::lock_guard guard(m_lock);
  m_notifyer = notifyer;
}

int Engine::checkPacket(uint32_t uid, uint32_t seq) {
  const std::lock_guard guard(m_lock);
  const auto found = m_speakers.find(uid);
  if (found == m_speakers.end()) return 1;
  // Whole packets play as they come, so one that never came can still be played, late, until it is forgotten.
  const ArrivalWindow& seen = found->second->packetsSeen;
  return seen.contains(seq) || seen.forgotten(seq) ? 0 : 1;
}

uint32_t Engine::getCurJitterTime(uint32_t uid) {
  const std::lock_guard guard(m_lock);
  const auto found = m_speakers.find(uid);
  if (found == m_speakers.end() || !found->second->buffer) return 0;
  return found->second->buffer->getBufferedDelay();
}

void Engine::setJitterLength(int32_t lengthMs) {
  const std::lock_guard guard(m_lock);
  m_jitterLength = lengthMs;
}

void Engine::getOwnUserInfo(protocol::session::UserInfoBlock& /*info*/) {}

void Engine::getUserInfo(uint32_t /*uid*/, protocol::session::UserInfoBlock& /*info*/) {}

int Engine::checkFrame(uint32_t uid, uint32_t frameSeq) {
  const std::lock_guard guard(m_lock);
  const auto found = m_speakers.find(uid);
  if (found == m_speakers.end()) return 1;
  // Frames play through the buffer: once the playout has reached a frame, nothing at or before it can still play.
  const SpeakerPlayout& playout = found->second->playout;
  const bool passed = playout.played != 0 && static_cast<int32_t>(frameSeq - playout.lastFrame) <= 0;
  return passed || found->second->framesSeen.forgotten(frameSeq) ? 0 : 1;
}

void Engine::setLowBitRateLevel(uint32_t level) {
  const std::lock_guard guard(m_lock);
  m_lowBitRateLevel = level;
}

}  // namespace rig
