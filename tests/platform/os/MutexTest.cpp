#include "platform/os/Mutex.h"

#include <gtest/gtest.h>

#include "tests/support/Contention.h"
#include "tests/support/ProcessCounts.h"

namespace {

// What the process keeps for as long as it runs has one of these, so threads that met at it must not leave it holding
// anything of the system's, which would then be counted as left behind by whatever came and went meanwhile.
TEST(Mutex, ThreadsThatWaitedForItLeaveItHoldingNoDescriptor) {
  test::LockVisitor visitor;
  os::Mutex mutex;
  const size_t before = test::descriptorCount();
  visitor.meetAt(mutex);
  EXPECT_EQ(test::descriptorCount(), before);
  EXPECT_TRUE(mutex.try_lock());
  EXPECT_FALSE(test::anotherThreadTakes(mutex));
  mutex.unlock();
  EXPECT_TRUE(test::anotherThreadTakes(mutex));
}

}  // namespace
