#pragma once

#include <cstdint>
#include <map>

#include "medialink/policy/LinkPolicySite.h"

struct LinkLossRate;

/// The loss-rate report's figures as the voice switch reads them, by link id: windows seen, then the slow and the
/// fast average.
std::map<uint32_t, LinkLossEntry> toLinkLossEntries(const std::map<uint32_t, LinkLossRate>& rates);
