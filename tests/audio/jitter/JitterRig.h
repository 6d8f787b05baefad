#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/jitter/CAudioJitterBuffer.h"
#include "audiosdk/IJitterBufferListener.h"
#include "foundation/AudioEventSignalTable.h"
#include "platform/tamrin/ProtoTaskThread.h"
#include "rig/ManualClock.h"
#include "statistics/AudioStatManager.h"

namespace jitter_test {

/// What the engine's listener heard, in order: 'p' played, 'l' lost, 'd' discarded, 'e' empty frame.
struct Heard {
  char kind;
  uint32_t seq;
  bool operator==(const Heard&) const = default;
};

class RecordingListener final : public protocol::session::IJitterBufferListener {
 public:
  void onFrameDiscarded(uint32_t seq) override { heard.push_back({'d', seq}); }
  void onFrameLost(uint32_t seq) override { heard.push_back({'l', seq}); }
  void onFramePlayed(uint32_t seq, uint8_t /*flag*/) override { heard.push_back({'p', seq}); }
  void onEmptyFrame(uint32_t count) override { heard.push_back({'e', count}); }

  size_t count(char kind) const {
    size_t n = 0;
    for (const Heard& item : heard) n += item.kind == kind ? 1 : 0;
    return n;
  }

  std::vector<Heard> heard;
};

/// The messages a channel's statistics would see from its buffers.
class EventLog final : public sigslot::has_slots {
 public:
  explicit EventLog(AudioEventSignalTable& signals) {
    signals.connect(this, &EventLog::onLen);
    signals.connect(this, &EventLog::onPrefetch);
    signals.connect(this, &EventLog::onCallFlow);
    signals.connect(this, &EventLog::onMissGet);
  }

  void onLen(const AudioEventMessage_JitterBufferLen& message) { lengths.push_back(message); }
  void onPrefetch(const AudioEventMessage_CalJitterBufferPrefetch& message) { prefetches.push_back(message); }
  void onCallFlow(const AudioEventMessage_FuncCallCouters& message) { callFlows.push_back(message); }
  void onMissGet(const AudioEventMessage_MissGetOp& message) { missedGets.push_back(message); }

  size_t total() const { return lengths.size() + prefetches.size() + callFlows.size() + missedGets.size(); }

  std::vector<AudioEventMessage_JitterBufferLen> lengths;
  std::vector<AudioEventMessage_CalJitterBufferPrefetch> prefetches;
  std::vector<AudioEventMessage_FuncCallCouters> callFlows;
  std::vector<AudioEventMessage_MissGetOp> missedGets;
};

inline std::string frameBytes(uint32_t seq) { return "frame-" + std::to_string(seq); }

/// A channel with its task thread and statistics queue, and a fresh channel id for every test, since the settings
/// registry is the process's.
class JitterChannel {
 public:
  static uint32_t freshSid() {
    static std::atomic<uint32_t> next{70'000};
    return next++;
  }

  JitterChannel() : sink(std::make_shared<StatEventSink>(thread, signals)), events(signals) {}
  ~JitterChannel() { sink->detach(); }

  std::unique_ptr<CAudioJitterBuffer> makeBuffer(uint32_t frameMs = 20, uint32_t mode = 1) {
    auto buffer = std::make_unique<CAudioJitterBuffer>(sid, sink);
    buffer->setMode(mode);
    if (frameMs != 0) buffer->setFrameDuration(frameMs);
    buffer->setListener(&listener);
    return buffer;
  }

  rig::ManualClock clock;  // first, so that the task thread runs under it
  ProtoTaskThread thread;
  AudioEventSignalTable signals;
  std::shared_ptr<StatEventSink> sink;
  EventLog events;
  RecordingListener listener;
  const uint32_t sid = freshSid();
};

/// One engine playout tick; the seq handed out, or nothing.
struct Played {
  uint32_t seq = 0;
  std::string data;
};

inline std::optional<Played> get(CAudioJitterBuffer& buffer, bool skipAllowed = true, int32_t engineDelayMs = 0) {
  Played played;
  uint8_t flag = 0;
  uint32_t timestamp = 0;
  if (!buffer.Get(played.data, played.seq, flag, timestamp, skipAllowed, engineDelayMs)) return std::nullopt;
  return played;
}

inline bool put(CAudioJitterBuffer& buffer, uint32_t seq, uint32_t timestamp, uint8_t flag = 0, uint32_t uid = 42) {
  const std::string bytes = frameBytes(seq);
  return buffer.putFrame(uid, 0, seq, bytes, timestamp, 0, flag);
}

}  // namespace jitter_test
