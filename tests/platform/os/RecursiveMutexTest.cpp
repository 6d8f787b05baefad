#include "platform/os/RecursiveMutex.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/Contention.h"
#include "tests/support/ProcessCounts.h"

namespace {

using test::anotherThreadTakes;

TEST(RecursiveMutex, TheHolderTakesItAgainAndOthersWaitUntilItLeftAsOftenAsItTook) {
  os::RecursiveMutex mutex;
  mutex.lock();
  EXPECT_TRUE(mutex.try_lock());
  mutex.lock();
  EXPECT_FALSE(anotherThreadTakes(mutex));
  mutex.unlock();
  mutex.unlock();
  EXPECT_FALSE(anotherThreadTakes(mutex));
  mutex.unlock();
  EXPECT_TRUE(anotherThreadTakes(mutex));
  // Another thread's turn left nothing that would make this one its holder, or that one still.
  EXPECT_TRUE(mutex.try_lock());
  EXPECT_FALSE(anotherThreadTakes(mutex));
  mutex.unlock();
}

// Every channel's signals and named locks have one, so one that threads waited for must leave nothing behind.
TEST(RecursiveMutex, OneThatThreadsWaitedForLeavesNoDescriptorBehind) {
  test::LockVisitor visitor;
  const size_t before = test::descriptorCount();
  for (int round = 0; round < 3; ++round) {
    const auto mutex = std::make_unique<os::RecursiveMutex>();
    visitor.meetAt(*mutex);
  }
  EXPECT_EQ(test::descriptorCount(), before);
}

}  // namespace
