#pragma once

#include <cstdint>

#include "platform/os/Relaxed.h"
#include "platform/qvbase/Perf.h"

namespace Perf {

/// What a measured function keeps in its static storage, made on its first run: the ids of its name and of the empty
/// tag, and where the counters' level lives.
struct ScopeSite {
  explicit ScopeSite(const char* name)
      : nameId(AddToStrTable(name)), tagId(AddToStrTable("")), level(PerfLogLevelCell()) {}

  uint16_t nameId;
  uint16_t tagId;
  const os::Relaxed<uint32_t>& level;
};

/// Records the entry to and the exit from a block, while the counters are on. With them off it costs one relaxed
/// load at each end, since it runs on every packet and every played frame.
class CPerfScope {
 public:
  explicit CPerfScope(const ScopeSite& site) : m_site(site) { record(kEnter); }
  CPerfScope(const CPerfScope&) = delete;
  CPerfScope& operator=(const CPerfScope&) = delete;
  ~CPerfScope() { record(kLeave); }

 private:
  static constexpr uint16_t kLevel = 1;

  // The level is read at each end, so a scope may record its entry and not its exit, or the reverse.
  void record(E_LOG_TYPE type) const {
    if (kLevel <= m_site.level.load()) Record(type, kLevel, m_site.nameId, m_site.tagId);
  }

  const ScopeSite& m_site;
};

}  // namespace Perf

/// Measures the rest of the function under `name`.
#define PERF_SCOPE(name)                         \
  static const Perf::ScopeSite perfSite((name)); \
  const Perf::CPerfScope perfScope(perfSite)
