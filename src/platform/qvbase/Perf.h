#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/Relaxed.h"

namespace Perf {

enum E_LOG_TYPE { kEnter = 1, kLeave = 2 };

/// The id of a name; the same name always has the same id. Once the table is full, every new name shares the id
/// `kUnlisted`, under which nothing is counted.
uint16_t AddToStrTable(const char* name);

inline constexpr uint16_t kUnlisted = 0xFFFF;

/// 0 while the counters are off.
uint32_t GetPerfLogLevel();

/// Where the level is kept, for a measured scope that keeps the address: it reads the level with one relaxed load,
/// as `GetPerfLogLevel` would answer it. The cell lives as long as the process.
const os::Relaxed<uint32_t>& PerfLogLevelCell();

/// Notes the entry to or the exit from a measured scope. Costs two relaxed atomic additions at most; never blocks.
void Record(E_LOG_TYPE type, uint16_t level, uint16_t nameId, uint16_t tagId);

/// Marks the start (kEnter) or the end (kLeave) of a named stage, while the counters are on.
void Stub(E_LOG_TYPE type, const char* stage, uint16_t tagId);

// For the host.

/// Switches the counters on at any level but 0, or off at 0.
void SetPerfLogLevel(uint32_t level);

/// What was recorded under one name: entries and exits of a scope, or starts and ends of a stage.
struct Counts {
  std::string name;
  uint64_t entries = 0;
  uint64_t exits = 0;
};

/// Every name in the table, by id, with its counts since the process began.
std::vector<Counts> ReadCounters();

}  // namespace Perf
