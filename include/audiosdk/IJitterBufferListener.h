#pragma once

#include <cstdint>

namespace protocol::session {

/// The audio engine's ear on one jitter buffer. It is called on the thread that calls the buffer, with no lock of the
/// buffer held, so it may call the buffer back.
class IJitterBufferListener {
 public:
  virtual void onFrameDiscarded(uint32_t seq) = 0;
  virtual void onFrameLost(uint32_t seq) = 0;
  virtual void onFramePlayed(uint32_t seq, uint8_t flag) = 0;
  /// A frame of silence was handed out to add delay; `count` is 1.
  virtual void onEmptyFrame(uint32_t count) = 0;

 protected:
  ~IJitterBufferListener() = default;
};

}  // namespace protocol::session
