#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/tav/Marshallable.h"
#include "protocol/Uri.h"

// What the voice-quality report tells the server.

namespace protocol::session {

/// Fifteen minutes of speaking announcements without voice, and of play and loss by voice kind.
struct PAudioStatPer15M : tav::Marshallable {
  static constexpr uint32_t kUri = statUri(129);
  uint32_t uid = 0, sid = 0;
  std::string version;
  /// No-audio announcements, all announcements, then, when some had no audio, the four ping-count increases.
  std::vector<uint32_t> noAudioStat;
  /// Per minute with voice: kinds, then per kind the kind, total and lost.
  std::vector<uint32_t> voiceKindStat;
  /// Link state by key 1 to 7, as it was at the last period with announcements without audio. Older senders stop
  /// before it.
  std::map<uint32_t, uint32_t> linkState;

  void marshal(tav::Pack& pack) const override;
  void unmarshal(const tav::Unpack& unpack) override;
};

/// Tells the proxies that a speaker's announcements come but the speaker's voice does not.
struct PIReceiveNoAudio : tav::Record<PIReceiveNoAudio> {
  static constexpr uint32_t kUri = sessionUri(14004);
  uint32_t reserved = 0;
  uint32_t uid = 0;
  uint32_t speakerPid = 0, speakerUid = 0;
  uint32_t proxyIp = 0;  ///< The proxy named in the speaker's announcement.

  static auto fields(auto& self) {
    return std::tie(self.reserved, self.uid, self.speakerPid, self.speakerUid, self.proxyIp);
  }
};

}  // namespace protocol::session
