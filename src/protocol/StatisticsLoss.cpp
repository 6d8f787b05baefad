/*
 * Writes the parity report with its loss totals, and reads them back only when the record version
 * says they are there.
 */
#include "protocol/StatisticsLoss.h"

namespace protocol::session {

namespace {

auto firstVersion(auto& self) {
  return std::tie(self.recordVersion, self.uid, self.sid, self.fecRecvCount, self.fecSentCount, self.fecSkipCount,
                  self.fecRecoveredCount, self.reserved);
}

auto lossTotals(auto& self) { return std::tie(self.totalCount, self.lostCount); }

}  // namespace

void PPkgFecStat::marshal(tav::Pack& pack) const { pack << firstVersion(*this) << lossTotals(*this); }

void PPkgFecStat::unmarshal(const tav::Unpack& unpack) {
  unpack >> firstVersion(*this);
  // A version 1 record leaves both totals as they were, 0 in a fresh object.
  if (recordVersion >= 2) unpack >> lossTotals(*this);
}

}  // namespace protocol::session
