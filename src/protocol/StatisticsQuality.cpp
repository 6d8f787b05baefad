/*
 * Writes the quarter-hour voice report with the link state last, and reads that map only if bytes
 * remain after the other fields.
 */
#include "protocol/StatisticsQuality.h"

namespace protocol::session {

namespace {

auto counts(auto& self) { return std::tie(self.uid, self.sid, self.version, self.noAudioStat, self.voiceKindStat); }

}  // namespace

void PAudioStatPer15M::marshal(tav::Pack& pack) const { pack << counts(*this) << linkState; }

void PAudioStatPer15M::unmarshal(const tav::Unpack& unpack) {
  unpack >> counts(*this);
  if (!unpack.empty()) unpack >> linkState;
}

}  // namespace protocol::session
