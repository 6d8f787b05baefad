#pragma once

#include <cstdint>
#include <string>

class ISenderChannel;

/// What the three strategies share of their sender: the packet numbering, the codec and first byte of the frames being
/// packed, and a scratch buffer for payloads that are not already contiguous. Guarded by the sender's lock.
struct SenderState {
  /// No frame has set a codec yet.
  static constexpr uint32_t kNoCodec = 0xFFFFFFFF;
  /// How far the numbering jumps when the packets' form changes, so that the proxy tells the two talks apart.
  static constexpr uint32_t kFormChangeGap = 1002;
  /// How far it jumps when the speaker moves to another sub-channel.
  static constexpr uint32_t kSubChannelGap = 1000;

  explicit SenderState(ISenderChannel& owner) : channel(owner) {}

  /// The number of the next packet, which takes it.
  uint32_t takeSeq() {
    const uint32_t taken = seq;
    seq += 2;
    return taken;
  }
  /// A change of form jumps once, however many changes come before the next packet: the jump leaves bit 2 set.
  void jumpForFormChange() {
    if ((seq & 2) == 0) seq += kFormChangeGap;
  }

  ISenderChannel& channel;
  uint32_t seq = 0;
  uint8_t firstByte = 0;
  /// 0: no frame is critical.
  uint32_t criticalThreshold = 0;
  uint32_t codecType = kNoCodec;
  uint32_t strategyIndex = 0;
  /// A split packet has been closed early once, so that a frame's offset fits its frame byte; logged only then.
  bool offsetCutLogged = false;
  /// A flagged frame has been left out of its packet once, as that packet's base could not number it.
  bool flaggedLeftOutLogged = false;
  std::string scratch;
};
