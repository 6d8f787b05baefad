#pragma once

#include <cstddef>

namespace test {

/// Heap allocations made by the calling thread so far.
size_t allocationsOnThisThread();

}  // namespace test
