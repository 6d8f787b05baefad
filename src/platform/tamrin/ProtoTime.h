#pragma once

#include <cstdint>

#include "platform/os/Clock.h"

struct ProtoTime {
  /// Milliseconds of the process's clock; a test's clock when one is set. They wrap, so compare differences only.
  static uint32_t currentSystemTime() { return os::nowMs(); }
};
