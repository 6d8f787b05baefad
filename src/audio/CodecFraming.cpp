#include "audio/CodecFraming.h"

#include <algorithm>

namespace codec {
namespace {

// The codecs that the framing knows. Ids 6 to 20 and negative ones are not ours to send; every id above the last
// known one is taken for a newer codec of two frames a packet with the marked two-byte header.
struct FixedSize {
  int32_t codec;
  uint32_t frameLen;
};
// Codecs whose frames all have one size need no header.
constexpr FixedSize kFixedSizeCodecs[] = {{0, 38}, {3, 41}, {21, 20}, {23, 15}};
constexpr int32_t kMarkedHeaderCodecs[] = {2, 4, 22};
// The quality (AAC) codecs, whose frames carry an ADTS header unless the channel packs them.
constexpr int32_t kQualityCodecs[] = {1, 5};
constexpr int32_t kLastKnownCodec = 23;

// The traditional strategy always sends these many frames a packet; the split strategies take the server's figure.
constexpr uint32_t kTraditionalFrames = 4;
constexpr uint32_t kTraditionalQualityFrames = 2;
constexpr uint32_t kNewerCodecFrames = 2;

template <class List>
bool listed(const List& list, int32_t codec) {
  return std::ranges::find(list, codec) != std::ranges::end(list);
}

// AAC LC at sampling-frequency index 7, one channel, no CRC; the length counts the header itself.
constexpr uint32_t kAdtsLen = 7;
constexpr uint8_t kAdtsSync = 0xFF;
constexpr uint8_t kAdtsProfile = 0xF1;
constexpr uint8_t kAdtsRate = 0x5C;
constexpr uint8_t kAdtsChannel = 0x40;
constexpr uint8_t kAdtsFullness = 0xFC;

// Both two-byte forms keep the length in the low ten bits; one of them marks the rest all set.
constexpr uint32_t kShortLen = 2;
constexpr uint16_t kShortLenMask = 0x3FF;
constexpr uint16_t kShortMark = 0xFC00;

uint16_t readShort(std::string_view bytes) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8);
}

}  // namespace

uint32_t framesPerPacket(int32_t codec, const AssemblingParams& params) {
  const bool traditional = params.ftmMode == 0;
  if (listed(kQualityCodecs, codec)) return traditional ? kTraditionalQualityFrames : params.qualityFramesPerPacket;
  if (codec > kLastKnownCodec) return kNewerCodecFrames;
  if (!FrameFormat(codec, false).known()) return 0;
  return traditional ? kTraditionalFrames : params.framesPerPacket;
}

uint32_t frameHeaderLen(int32_t codec, bool packData) { return FrameFormat(codec, packData).headerLen(); }

bool writeFrameHeader(std::span<uint8_t> out, int32_t codec, uint32_t frameLen, bool packData) {
  return FrameFormat(codec, packData).write(out, frameLen);
}

std::optional<FrameHead> parseFrameHeader(std::string_view bytes, int32_t codec, bool packData) {
  FrameHead head;
  if (!FrameFormat(codec, packData).parse(bytes, head)) return std::nullopt;
  return head;
}

FrameFormat::FrameFormat(int32_t codec, bool packData) {
  for (const FixedSize& fixed : kFixedSizeCodecs) {
    if (fixed.codec == codec) {
      m_header = Header::kNone;
      m_fixedLen = fixed.frameLen;
      return;
    }
  }
  if (listed(kQualityCodecs, codec)) {
    m_header = packData ? Header::kPacked : Header::kAdts;
  } else if (listed(kMarkedHeaderCodecs, codec) || codec > kLastKnownCodec) {
    m_header = Header::kMarked;
  }
}

uint32_t FrameFormat::headerLen() const {
  switch (m_header) {
    case Header::kAdts:
      return kAdtsLen;
    case Header::kPacked:
    case Header::kMarked:
      return kShortLen;
    default:
      return 0;
  }
}

bool FrameFormat::write(std::span<uint8_t> out, uint32_t frameLen) const {
  const uint32_t length = headerLen();
  if (length == 0 || out.size() < length) return false;
  if (m_header == Header::kAdts) {
    const uint32_t total = frameLen + kAdtsLen;
    out[0] = kAdtsSync;
    out[1] = kAdtsProfile;
    out[2] = kAdtsRate;
    out[3] = static_cast<uint8_t>(kAdtsChannel | total >> 11);
    out[4] = static_cast<uint8_t>(total >> 3);
    out[5] = static_cast<uint8_t>((total & 7) << 5);
    out[6] = kAdtsFullness;
    return true;
  }
  auto value = static_cast<uint16_t>(frameLen & kShortLenMask);
  if (m_header == Header::kMarked) value |= kShortMark;
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  return true;
}

bool FrameFormat::parse(std::string_view bytes, FrameHead& head) const {
  switch (m_header) {
    case Header::kUnknown:
      return false;
    case Header::kNone:
      head = {0, m_fixedLen};
      return true;
    case Header::kAdts: {
      if (bytes.size() < kAdtsLen) return false;
      const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
      if (byte(0) != kAdtsSync || byte(6) != kAdtsFullness) return false;
      // Thirteen bits would be the whole length, but senders never set the top two, so they are not read.
      const uint32_t total = (byte(5) >> 5) + 8u * byte(4);
      // A length shorter than the header itself describes no frame.
      if (total < kAdtsLen) return false;
      head = {kAdtsLen, total - kAdtsLen};
      return true;
    }
    case Header::kPacked:
    case Header::kMarked: {
      if (bytes.size() < kShortLen) return false;
      const uint16_t value = readShort(bytes);
      if (m_header == Header::kMarked && (value & kShortMark) != kShortMark) return false;
      head = {kShortLen, uint32_t{value} & kShortLenMask};
      return true;
    }
  }
  return false;
}

uint32_t voiceKind(uint32_t codecRate, uint8_t style, uint32_t ftmMode) {
  // Rates 1 and 8 are the quality rates; the style picks their stereo-capable kind.
  constexpr uint32_t kRateHigh = 3, kRateQuality = 1, kRateQualityWide = 8;
  constexpr uint8_t kStyleStereo = 2;
  constexpr uint32_t kSplitKinds = 3;
  uint32_t kind = 0;
  if (codecRate == kRateHigh) {
    kind = 1;
  } else if (codecRate == kRateQuality || codecRate == kRateQualityWide) {
    kind = style == kStyleStereo ? 2 : 1;
  }
  return ftmMode != 0 ? kind + kSplitKinds : kind;
}

}  // namespace codec
