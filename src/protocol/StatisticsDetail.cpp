/*
 * Writes the jitter-buffer drop report whole but reads it in stages, as the leading `type` tells
 * how many of the two trailing lists follow.
 */
#include "protocol/StatisticsDetail.h"

namespace protocol::session {

namespace {

auto counts(auto& self) {
  return std::tie(self.type, self.sid, self.uid, self.version, self.byResetLowDelay, self.byCleardelayLowDelay,
                  self.byResizeJitterLowDelay, self.byResetLowLost, self.byCleardelayLowLost,
                  self.byResizeJitterLowLost);
}

}  // namespace

void PAudioJitterBufferDiscardStat::marshal(tav::Pack& pack) const {
  pack << counts(*this) << putGetCounts << delayFigures;
}

void PAudioJitterBufferDiscardStat::unmarshal(const tav::Unpack& unpack) {
  unpack >> counts(*this);
  // At type 2 reading stops after this list, and `delayFigures` keeps what it held.
  if (type >= 2) unpack >> putGetCounts;
  if (type >= 3) unpack >> delayFigures;
}

}  // namespace protocol::session
