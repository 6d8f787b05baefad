#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// How the codecs frame their frames inside a voice payload. Pure rules: no channel state, so any thread may use them.
namespace codec {

/// The settings that decide how many frames make a packet.
struct AssemblingParams {
  uint8_t framesPerPacket = 0;         ///< For the normal codecs, when the strategy is not the traditional one.
  uint8_t qualityFramesPerPacket = 0;  ///< For the quality codecs, likewise.
  uint32_t ftmMode = 0;                ///< 0 traditional, 1 continuous, 2 interleave.
};

/// 0 for a codec whose frames are never sent.
uint32_t framesPerPacket(int32_t codec, const AssemblingParams& params);

/// The length of the header before each frame; 0 for fixed-size codecs and for unknown ones.
uint32_t frameHeaderLen(int32_t codec, bool packData);

/// Writes the header of a frame of `frameLen` bytes into `out`, which holds `frameHeaderLen` bytes; false, with
/// nothing written, for a codec without a header or an `out` too short for it. The two-byte forms carry only the low
/// ten bits of the length: the send queue keeps payloads well below that.
bool writeFrameHeader(std::span<uint8_t> out, int32_t codec, uint32_t frameLen, bool packData);

struct FrameHead {
  uint32_t headerLen = 0;
  uint32_t frameLen = 0;  ///< What the header says; the caller checks that the bytes hold it.
};

/// Reads the header at the front of `bytes`; nothing for an unknown codec or a header that does not hold. A fixed-size
/// codec has no header, so it gives its size whatever `bytes` holds.
std::optional<FrameHead> parseFrameHeader(std::string_view bytes, int32_t codec, bool packData);

/// How the frames of one codec are framed, found once for all the frames of a packet. The functions above are this
/// for a single frame.
class FrameFormat {
 public:
  FrameFormat(int32_t codec, bool packData);

  /// False for a codec whose frames are never sent.
  bool known() const { return m_header != Header::kUnknown; }
  uint32_t headerLen() const;
  /// As `writeFrameHeader`.
  bool write(std::span<uint8_t> out, uint32_t frameLen) const;
  /// As `parseFrameHeader`, into `head`; false, leaving it as it was, for what that answers nothing to. No optional:
  /// the receive path reads every frame through it, and an optional comes back through memory.
  bool parse(std::string_view bytes, FrameHead& head) const;

 private:
  enum class Header : uint8_t { kUnknown, kNone, kAdts, kPacked, kMarked };

  Header m_header = Header::kUnknown;
  uint32_t m_fixedLen = 0;  // For Header::kNone.
};

/// The voice kind 0 to 5, from the channel's codec rate and style and the strategy.
uint32_t voiceKind(uint32_t codecRate, uint8_t style, uint32_t ftmMode);

/// The frame byte before each frame of the two split strategies: the frame's offset from the packet's frame index in
/// the low four bits, then two flags.
struct FrameByte {
  static constexpr uint8_t kOffsetMask = 0x0F;
  static constexpr uint8_t kFlagged = 0x10;
  static constexpr uint8_t kCritical = 0x20;

  static constexpr uint8_t make(uint32_t offset, bool flagged, bool critical) {
    return static_cast<uint8_t>((offset & kOffsetMask) | (flagged ? kFlagged : 0) | (critical ? kCritical : 0));
  }
  static constexpr uint8_t offset(uint8_t value) { return value & kOffsetMask; }
  static constexpr bool flagged(uint8_t value) { return (value & kFlagged) != 0; }
  static constexpr bool critical(uint8_t value) { return (value & kCritical) != 0; }
};

}  // namespace codec
