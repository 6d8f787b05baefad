#include "platform/qvbase/Perf.h"

#include <array>

#include "platform/os/Relaxed.h"
#include "platform/qvbase/InternTable.h"

namespace Perf {

namespace {

// Far more than the module measures, and small enough to keep every counter in place, so that recording needs
// neither a lock nor an allocation.
constexpr size_t kCapacity = 1024;

struct Counter {
  os::Relaxed<uint64_t> entries;
  os::Relaxed<uint64_t> exits;
};

struct Counters {
  InternTable<char> names{kCapacity};
  std::array<Counter, kCapacity> byId;
};

// Constant-initialised, so that it is there before any static initialiser asks, and read without a guard.
constinit os::Relaxed<uint32_t> g_level;

// Built on first use, so that static initialisers of any library may register their names.
Counters& counters() {
  static Counters all;
  return all;
}

void count(E_LOG_TYPE type, uint16_t nameId) {
  if (nameId >= kCapacity) return;
  Counter& counter = counters().byId[nameId];
  if (type == kEnter) ++counter.entries;
  if (type == kLeave) ++counter.exits;
}

}  // namespace

uint16_t AddToStrTable(const char* name) {
  const auto number = counters().names.intern(name != nullptr ? name : "");
  return number ? static_cast<uint16_t>(*number) : kUnlisted;
}

uint32_t GetPerfLogLevel() { return g_level; }

const os::Relaxed<uint32_t>& PerfLogLevelCell() { return g_level; }

void Record(E_LOG_TYPE type, uint16_t /*level*/, uint16_t nameId, uint16_t /*tagId*/) { count(type, nameId); }

void Stub(E_LOG_TYPE type, const char* stage, uint16_t /*tagId*/) {
  if (GetPerfLogLevel() != 0) count(type, AddToStrTable(stage));
}

void SetPerfLogLevel(uint32_t level) { g_level = level; }

std::vector<Counts> ReadCounters() {
  Counters& all = counters();
  std::vector<Counts> read;
  for (std::string& name : all.names.names()) {
    const Counter& counter = all.byId[read.size()];
    read.push_back({std::move(name), counter.entries, counter.exits});
  }
  return read;
}

}  // namespace Perf
