#include "statistics/trace/AbnormalMinute.h"

#include "foundation/LogRecord.h"

namespace {

constexpr const char* kLogSource = "AudioUserTrace::checkAbnormal";

// Below this much voice a minute says too little about playing to be judged on it.
constexpr uint32_t kJudgedVoicePackets = 200;
constexpr uint32_t kJudgedFrames = 200;
// With this much voice the links plainly work, whatever their pings say.
constexpr uint32_t kVoicePacketsOfWorkingLinks = 500;
constexpr uint32_t kVideoFramesSlack = 10;
// A ping or two may still be on its way when the minute ends.
constexpr uint32_t kUnansweredUdpPings = 2;
constexpr uint32_t kUnansweredTcpPings = 1;

}  // namespace

AbnormalMinute::Verdict AbnormalMinute::judge(const MediaProtoTracking& minute) {
  const auto& voice = minute.recvStat;
  const uint32_t received = voice.recvVoicePkts;
  if (received > kJudgedVoicePackets) {
    const uint32_t toAudio = voice.sendToAudioFrames, played = voice.playedFrames, discarded = voice.discardFrames;
    const uint32_t toVideo = voice.sendToVideoFrames, fromVideo = voice.recvFromVideoFrames;
    // Sums and products are taken in 64 bits, so that none of them wraps.
    if (toAudio > kJudgedFrames && uint64_t{discarded} * 4 >= played) {
      LOG_RECORD(kLogSource) << "Abnormal: lost/discarded/played frames are" << voice.lostFrames.load() << "/"
                             << discarded << "/" << played;
      return Verdict::kFramesDiscarded;
    }
    if (toVideo > kJudgedFrames &&
        (uint64_t{fromVideo} * 2 < toVideo || uint64_t{toAudio} + kVideoFramesSlack < fromVideo)) {
      LOG_RECORD(kLogSource) << "Abnormal: sendToVideo/recvFromVideo/sendToAudio frames are " << toVideo << "/"
                             << fromVideo << "/" << toAudio;
      return Verdict::kVideoFramesLost;
    }
  }
  if (received >= kVoicePacketsOfWorkingLinks) return Verdict::kNormal;

  const auto& pings = minute.pingStat;
  if (uint64_t{pings.sendUDPPingCount} > uint64_t{pings.recvUDPPingResCount} + kUnansweredUdpPings ||
      uint64_t{pings.sendTCPPingCount} > uint64_t{pings.recvTCPPingResCount} + kUnansweredTcpPings) {
    LOG_RECORD(kLogSource) << "Abnormal: connections have problem";
    return Verdict::kConnectionTrouble;
  }
  return Verdict::kNormal;
}
