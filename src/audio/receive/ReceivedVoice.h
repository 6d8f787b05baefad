#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/tamrin/Framing.h"
#include "protocol/Voice.h"

/// The internal URI under which a packet in the compact down-link form arrives.
inline constexpr uint32_t kPackedVoiceUri = framing::kAudioUriDown;

/// What the frame byte of a split packet says about its frame.
struct FrameTag {
  uint8_t offset = 0;  ///< From the packet's frame index.
  bool flagged = false;
  bool critical = false;
};

/// One received voice packet on its way to the engine. The bytes are views into the packet it came from, or into the
/// parity cache's copy of a rebuilt one, and are good only while that lasts.
struct ReceivedVoice {
  uint32_t seq = 0, time = 0, uid = 0, pid = 0;
  uint8_t firstByte = 0, countByte = 0;
  uint16_t codecType = 0;
  uint32_t frameIndex = 0;
  bool split = false;  ///< The payload holds numbered codec frames, not one unit for the engine.
  uint32_t uri = 0;
  bool marked = false;
  std::string_view payload;  ///< The packed VoiceChat or VoiceChatEx, or the packed form's frames.
  std::vector<std::string_view> frames;
  std::vector<FrameTag> tags;  ///< One per frame of a split packet.

  /// Back to a fresh packet, keeping the lists' storage for the next one.
  void reset() {
    std::vector<std::string_view> keptFrames = std::move(frames);
    std::vector<FrameTag> keptTags = std::move(tags);
    keptFrames.clear();
    keptTags.clear();
    *this = ReceivedVoice{};
    frames = std::move(keptFrames);
    tags = std::move(keptTags);
  }
};

/// Reads the record that `uri` names from `body` and fills the header fields of `voice` (not its frames). The packed
/// form carries no sub-channel, so it takes `ownPid`. Gives back the bytes of `body` that a signalling record took,
/// which are the record as its sender packed it, and nothing for the packed form. Throws tav::UnpackError, "invalid
/// uri" for a URI that carries no voice.
std::string_view readVoicePacket(uint32_t uri, std::string_view body, uint32_t ownPid, ReceivedVoice& voice);

/// Whether packets of this URI feed the speaker's parity matrix.
constexpr bool isParityCovered(uint32_t uri) {
  using protocol::session::PChatQualityVoiceExRes, protocol::session::PChatQualityVoiceRes,
      protocol::session::PChatVoice;
  return uri == PChatVoice::kUriDown || uri == PChatQualityVoiceRes::kUri || uri == PChatQualityVoiceExRes::kUri;
}

/// Whether a rebuilt packet of this URI holds split frames.
constexpr bool isSplitUri(uint32_t uri) {
  using protocol::session::PChatQualityVoiceExRes, protocol::session::PChatVoice;
  return uri == PChatVoice::kUriUpEx || uri == PChatQualityVoiceExRes::kUri;
}
