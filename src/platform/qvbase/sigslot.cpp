#include "platform/qvbase/sigslot.h"

namespace sigslot {

namespace {

// Each thread's open calls. They live here, in the shared library, so that every module that emits or closes sees the
// same ones.
thread_local thread_calls t_calls;
// A thread may end at any moment in the host, and not every runtime destroys per-thread objects safely.
static_assert(std::is_trivially_destructible_v<thread_calls>);

}  // namespace

thread_calls& thread_calls::mine() { return t_calls; }

uint32_t slot_call::depth_on_this_thread(const slot_state& state) {
  uint32_t depth = 0;
  for (const slot_call* call = t_calls.innermost; call != nullptr; call = call->m_outer)
    if (call->m_state == &state) ++depth;
  return depth;
}

void slot_state::close() {
  // Taken first: this thread's calls are inside for as long as this lasts, and they are all that may stay.
  const uint32_t own = slot_call::depth_on_this_thread(*this);
  m_calls.fetch_or(kClosed, std::memory_order_acq_rel);
  m_left.wait([&] { return (m_calls.load(std::memory_order_acquire) & ~kClosed) <= own; });
}

}  // namespace sigslot
