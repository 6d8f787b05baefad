#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audiosdk/IJitterBuffer.h"

class StatEventSink;

/// The counts that every jitter buffer of the process adds to, handed out and zeroed by whichever report asks first.
struct JitterDiscardCounts {
  /// Per mode (low delay, low loss): frames dropped by reset, clear-delay and discard.
  std::array<uint32_t, 3> lowDelay{}, lowLost{};
  /// Puts, inserted, gets, handed out.
  std::vector<uint32_t> counts;
  /// Delay samples, delay total.
  std::vector<uint64_t> delays;
};

/// One speaker's jitter buffer in the host's audio engine. The engine owns it and may keep it past the channel's end;
/// then it plays on, raises no events and does not come back into the channel's settings.
///
/// Locks: each buffer has one; the registry's lock comes before it, never after. The listener is called with neither.
class CAudioJitterBuffer final : public protocol::session::IJitterBuffer {
 public:
  CAudioJitterBuffer(uint32_t sid, std::shared_ptr<StatEventSink> stats);
  ~CAudioJitterBuffer() override;

  bool putFrame(uint32_t uid, uint32_t unused1, uint32_t seq, std::string_view data, uint32_t timestamp,
                uint32_t unused2, uint8_t flag) override;
  bool Get(std::string& data, uint32_t& seq, uint8_t& flag, uint32_t& timestamp, bool skipAllowed,
           int32_t engineDelayMs) override;
  void setMode(uint32_t mode) override;
  bool reservedQuery() override { return false; }
  void reset() override;
  void setPrefetchCount(uint32_t count) override;
  uint32_t getBufferedDelay() override;
  void setFrameDuration(uint32_t ms) override;
  uint32_t getSeqDelay(uint32_t seq) override;
  void setListener(protocol::session::IJitterBufferListener* listener) override;

  // The channel's settings, kept for the buffers made later and applied to those that exist.
  static void clearJitters4Sid(uint32_t sid);
  static void setSwitchFlags4Sid(uint32_t sid, uint32_t flags);
  static void setLowLostParams4Sid(uint32_t sid, uint32_t word);
  static void savePrefetchCount4Sid(uint32_t sid, uint32_t count);
  static void setPrefetchCount4Sid(uint32_t sid, uint32_t count);
  static void setStreamType4Sid(uint32_t sid, uint32_t type);
  static void setBestDelay4Sid(uint32_t sid, uint32_t uid, uint32_t delayMs);
  static JitterDiscardCounts popDiscardStatic();
};
