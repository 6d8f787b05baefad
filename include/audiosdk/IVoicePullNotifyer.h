#pragma once

#include <cstdint>

namespace protocol::session {

/// What the audio engine tells the module about playback. The engine calls it on its own threads, possibly while it
/// holds its own locks; the module only counts and queues, and calls the engine back on no lock of its own.
/// A frame sequence of 0xFFFFFFFF names no frame.
class IVoicePullNotifyer {
 public:
  /// A speaker's packet was pulled for playing; `a` and `b` are the engine's own and passed through.
  virtual void on_pull_data(uint32_t uid, uint32_t a, uint32_t packetSeq, uint32_t b, uint32_t codec) = 0;
  virtual void on_loss_packet(uint32_t uid, uint32_t packetSeq, uint32_t codec, uint8_t flag) = 0;
  virtual void on_clear_delay() = 0;
  virtual void on_play_frame(uint32_t uid, uint32_t frameSeq, uint8_t flag) = 0;
  virtual void on_loss_frame(uint32_t uid, uint32_t frameSeq) = 0;
  virtual void on_discard_frame(uint32_t uid, uint32_t frameSeq) = 0;
  /// Playback stopped for want of data from the network.
  virtual void on_audio_stop_by_net(uint32_t value) = 0;

 protected:
  ~IVoicePullNotifyer() = default;
};

}  // namespace protocol::session
