/*
 * Copies each link's sample count and two averages unchanged; the result shares nothing with the
 * report, and an empty report gives an empty map.
 */
#include "medialink/policy/LinkLossFigures.h"

#include "statistics/report/LinkLossRates.h"

std::map<uint32_t, LinkLossEntry> toLinkLossEntries(const std::map<uint32_t, LinkLossRate>& rates) {
  std::map<uint32_t, LinkLossEntry> entries;
  for (const auto& [linkId, rate] : rates) {
    entries.emplace(linkId,
                    LinkLossEntry{.samples = rate.count, .slowAverage = rate.slowRate, .fastAverage = rate.fastRate});
  }
  return entries;
}
