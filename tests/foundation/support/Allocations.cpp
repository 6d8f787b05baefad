#include "Allocations.h"

#include <cstdlib>
#include <new>

namespace {
thread_local size_t t_allocations = 0;
}  // namespace

namespace test {
size_t allocationsOnThisThread() { return t_allocations; }
}  // namespace test

// Counts every allocation of the test program, so a test can tell that a path takes no memory.
void* operator new(size_t size) {
  ++t_allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t /*size*/) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t /*size*/) noexcept { std::free(memory); }
