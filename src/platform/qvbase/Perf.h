#pragma once

#include <cstdint>

namespace Perf {

enum E_LOG_TYPE { kEnter = 1, kLeave = 2 };

/// The id of a name; the same name always has the same id.
uint16_t AddToStrTable(const char* name);

/// 0 while the counters are off.
uint32_t GetPerfLogLevel();

/// Notes the entry to or the exit from a measured scope.
void Record(E_LOG_TYPE type, uint16_t level, uint16_t nameId, uint16_t tagId);

/// Marks the start or the end of a named stage.
void Stub(E_LOG_TYPE type, const char* stage, uint16_t tagId);

}  // namespace Perf
