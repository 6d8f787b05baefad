// The event signals and their connections are laid out as the base library's own, whose receivers and connections
// share them: each table holds every operation at its slot.

#include <gtest/gtest.h>

#include <type_traits>

#include "foundation/AudioEventSignalTable.h"
#include "tests/support/VtableSlots.h"

namespace {

using test::expectSlots;
using test::slot;

TEST(SignalSlots, SignalItsLockAndItsConnections) {
  // The signal has no operations of its own beyond its lock's, with the destructor first.
  using S = AudioEventSignal;
  expectSlots(0, std::has_virtual_destructor_v<S>,
              {
                  slot(1, "lock", &S::lock),
                  slot(2, "unlock", &S::unlock),
              });

  using C = sigslot::_connection_base<const AudioEventMessage*>;
  expectSlots(0, std::has_virtual_destructor_v<C>,
              {
                  slot(1, "clone", &C::clone),
                  slot(2, "duplicate", &C::duplicate),
                  slot(3, "equals", &C::equals),
              });

  EXPECT_TRUE(std::has_virtual_destructor_v<sigslot::has_slots>);
}

}  // namespace
