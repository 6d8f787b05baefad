#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <tuple>

#include "platform/os/Relaxed.h"
#include "platform/tav/Marshallable.h"
#include "protocol/Uri.h"

// The blocks of counters that the user trace takes once a minute. The live block is counted by the voice path on its
// own threads and read on the task thread, so every counter that the voice path or the links bump is a relaxed
// atomic; a copy of a block is an ordinary value.

// The tracking blocks stand outside any namespace, as the peers that read them name them; the receive counters are
// a session record.

using TrackingCounter = os::Relaxed<uint32_t>;

/// Keep-alive pings of the media links and their answers, counted by the link manager.
struct MediaLinkPingStat : tav::Record<MediaLinkPingStat> {
  TrackingCounter sendTCPPingCount, recvTCPPingResCount, sendUDPPingCount, recvUDPPingResCount;
  static auto fields(auto& self) {
    return std::tie(self.sendTCPPingCount, self.recvTCPPingResCount, self.sendUDPPingCount, self.recvUDPPingResCount);
  }
};

/// Channel texts and broadcast texts, both ways.
struct TextChatStat : tav::Record<TextChatStat> {
  TrackingCounter sendTextCount, recvTextCount, sendBroardcastTextCount, recvBroardcastTextCount;
  static auto fields(auto& self) {
    return std::tie(self.sendTextCount, self.recvTextCount, self.sendBroardcastTextCount, self.recvBroardcastTextCount);
  }
};

/// How long the jitter buffers were, by band, over a minute. Filled on the task thread only.
struct JitterBufferLenStat : tav::Record<JitterBufferLenStat> {
  uint32_t lessThan100Count = 0, lessThan200Count = 0, lessThan400Count = 0, above400Count = 0;
  uint32_t avg = 0;
  // The running mean's parts stay in memory.
  uint32_t sampleCount = 0, sampleSum = 0;

  // The average leads on the wire.
  static auto fields(auto& self) {
    return std::tie(self.avg, self.lessThan100Count, self.lessThan200Count, self.lessThan400Count, self.above400Count);
  }
};

namespace protocol::session {

/// What became of the voice that arrived: sent alone when a minute looks abnormal, and part of every tracking block.
/// The wire form grew twice; `type` says how much of it a sender wrote, and every block built here writes all of it.
struct PRecvAudioPktProcessStat : tav::Marshallable {
  static constexpr uint32_t kUri = statUri(69);
  static constexpr uint8_t kLayout = 3;

  uint8_t type = kLayout;
  std::string version;
  uint32_t sid = 0, uid = 0;
  TrackingCounter recvVoicePkts, sendToAudioPkts, sendToAudioFrames, sendToVideoPkts, sendToVideoFrames,
      recvFromVideoPkts, recvFromVideoFrames, decodeErr, codecNoneVoices, videoCodecErrVoices;
  /// By the engine's answer to an add call, 0 to 7.
  std::array<TrackingCounter, 8> addToAudioEngineRet{};
  // Taken from the play and loss counters once a minute, not counted here.
  TrackingCounter playedVoices, lostVoices, playedFrames, discardFrames, lostFrames;
  TrackingCounter askResendPkts;
  /// Copied from the jitter buffers' discard counters just before the record goes out alone; 0 in a minute block.
  std::array<uint32_t, 4> jitterDiscardStat{};

  void marshal(tav::Pack& pack) const override;
  /// Reads only what the sender's layout has; the fields it lacks keep their values.
  void unmarshal(const tav::Unpack& unpack) override;
};

}  // namespace protocol::session

/// One minute of a channel's voice, or the running totals that the minutes are taken from.
struct MediaProtoTracking : tav::Record<MediaProtoTracking> {
  TrackingCounter frameArriveCount;  ///< Frames the engine gave the sender.
  TrackingCounter sendToMPPkts;      ///< Voice packets sent.
  // Sums of the proxy's down-link notices.
  TrackingCounter udpDownLinkRecv, udpDownSvrSent;
  MediaLinkPingStat pingStat;
  TextChatStat textChatStat;
  JitterBufferLenStat jitterBufferLenStat;
  protocol::session::PRecvAudioPktProcessStat recvStat;

  static auto fields(auto& self) {
    return std::tie(self.frameArriveCount, self.sendToMPPkts, self.recvStat, self.pingStat, self.textChatStat,
                    self.udpDownLinkRecv, self.udpDownSvrSent, self.jitterBufferLenStat);
  }
};

/// What was counted from `earlier` to `later`, wrapping at 32 bits. The jitter lengths, the discard counters, the
/// ids and the version are no counts: the result has them as a new block does.
MediaProtoTracking operator-(const MediaProtoTracking& later, const MediaProtoTracking& earlier);

/// The block as the user trace logs it and sends it to the server.
std::ostream& operator<<(std::ostream& out, const MediaProtoTracking& tracking);
