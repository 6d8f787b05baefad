#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace protocol::session {

class IJitterBufferListener;

/// One speaker's frames, in order of their sequence numbers, held until playout. Made by `IVoxtra::createJitterBuffer`
/// and owned by the audio engine, which deletes it; it may outlive its channel and then plays on without raising
/// events. Any thread may call it; each buffer has one lock of its own. Times are milliseconds.
class IJitterBuffer {
 public:
  virtual ~IJitterBuffer() = default;

  /// Copies the frame in; true when it was taken. The second and sixth values are not read.
  virtual bool putFrame(uint32_t uid, uint32_t unused1, uint32_t seq, std::string_view data, uint32_t timestamp,
                        uint32_t unused2, uint8_t flag) = 0;

  /// Hands out the next frame, or an empty one that adds delay; false when there is nothing to play yet. `data` is
  /// overwritten, so a caller that keeps it from call to call allocates nothing. `engineDelayMs` is what the engine
  /// holds after the buffer, and may be negative.
  virtual bool Get(std::string& data, uint32_t& seq, uint8_t& flag, uint32_t& timestamp, bool skipAllowed,
                   int32_t engineDelayMs) = 0;

  /// 0 low delay, 1 low loss.
  virtual void setMode(uint32_t mode) = 0;
  /// Always false.
  virtual bool reservedQuery() = 0;
  virtual void reset() = 0;
  virtual void setPrefetchCount(uint32_t count) = 0;
  virtual uint32_t getBufferedDelay() = 0;
  /// 0 is ignored.
  virtual void setFrameDuration(uint32_t ms) = 0;
  /// How long until the frame `seq` plays; 0xFFFFFFFF for one that is past.
  virtual uint32_t getSeqDelay(uint32_t seq) = 0;
  /// The listener must outlive the buffer, or be replaced first; null for none.
  virtual void setListener(IJitterBufferListener* listener) = 0;
};

}  // namespace protocol::session
