#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

// How packets are framed, alike on TCP and UDP. All lengths count the header.
//
//   signalling     u32 length, u32 URI, u16 result code, record
//   compact voice  u16 length, u8 URI, u8 kAudioMark, packed voice record
//
// A signalling length never reaches 2^24, so the top bit of the fourth byte tells the two apart.
namespace framing {

inline constexpr uint32_t kSignalHeaderSize = 10;
inline constexpr uint32_t kMaxSignalLength = uint32_t{1} << 20;
inline constexpr uint32_t kAudioHeaderSize = 4;
inline constexpr uint8_t kAudioMark = 0x80;

/// The compact voice URIs: towards the proxy, and from it.
inline constexpr uint8_t kAudioUriUp = 1;
inline constexpr uint8_t kAudioUriDown = 2;

enum class Head { kNeedMore, kBad, kSignal, kAudio };

struct HeadInfo {
  Head head = Head::kNeedMore;
  uint32_t length = 0;  ///< The whole packet's, when the header holds.
};

/// Reads the header at the front of `bytes`, which may hold less than a packet or more than one.
inline HeadInfo readHead(std::string_view bytes) {
  if (bytes.size() < 4) return {};
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  if ((byte(3) & kAudioMark) != 0) {
    const uint32_t length = byte(0) | uint32_t{byte(1)} << 8;
    if (byte(3) != kAudioMark || length < kAudioHeaderSize) return {Head::kBad};
    return {Head::kAudio, length};
  }
  uint32_t length = 0;
  std::memcpy(&length, bytes.data(), sizeof length);
  if (length < kSignalHeaderSize || length > kMaxSignalLength) return {Head::kBad};
  return {Head::kSignal, length};
}

/// The URI in the header of the signalling packet at the front of `bytes`; 0 when they do not begin with one.
inline uint32_t signalUri(std::string_view bytes) {
  if (bytes.size() < kSignalHeaderSize || readHead(bytes).head != Head::kSignal) return 0;
  uint32_t uri = 0;
  for (size_t i = 0; i < sizeof uri; ++i) uri |= uint32_t{static_cast<uint8_t>(bytes[4 + i])} << (8 * i);
  return uri;
}

}  // namespace framing
