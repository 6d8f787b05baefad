#pragma once

#include <cstdint>

#include "platform/qvbase/Perf.h"

namespace Perf {

/// Records the entry to and the exit from a block, while the counters are on.
class CPerfScope {
 public:
  CPerfScope(uint16_t nameId, uint16_t tagId) : m_nameId(nameId), m_tagId(tagId) { record(kEnter); }
  CPerfScope(const CPerfScope&) = delete;
  CPerfScope& operator=(const CPerfScope&) = delete;
  ~CPerfScope() { record(kLeave); }

 private:
  static constexpr uint16_t kLevel = 1;

  void record(E_LOG_TYPE type) const {
    if (kLevel <= GetPerfLogLevel()) Record(type, kLevel, m_nameId, m_tagId);
  }

  uint16_t m_nameId;
  uint16_t m_tagId;
};

}  // namespace Perf

/// Measures the rest of the function under `name`.
#define PERF_SCOPE(name)                                        \
  static const uint16_t perfNameId = Perf::AddToStrTable(name); \
  static const uint16_t perfTagId = Perf::AddToStrTable("");    \
  const Perf::CPerfScope perfScope(perfNameId, perfTagId)
