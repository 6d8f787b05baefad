#include "platform/os/SharedMutex.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/ProcessCounts.h"

namespace {

TEST(SharedMutex, ReadersShareItAndAWriterHasItAlone) {
  os::SharedMutex mutex;
  {
    const std::shared_lock first(mutex);
    EXPECT_TRUE(mutex.try_lock_shared());
    EXPECT_FALSE(mutex.try_lock());
    mutex.unlock_shared();
  }
  const std::unique_lock writer(mutex);
  EXPECT_FALSE(mutex.try_lock_shared());
  EXPECT_FALSE(mutex.try_lock());
}

// Tables that come and go with the channels each have one, so one that was used must leave nothing of the system's.
TEST(SharedMutex, OneThatWasLockedLeavesNoDescriptorBehind) {
  const size_t before = test::descriptorCount();
  for (int round = 0; round < 10; ++round) {
    const auto mutex = std::make_unique<os::SharedMutex>();
    { const std::unique_lock writer(*mutex); }
    { const std::shared_lock reader(*mutex); }
  }
  EXPECT_EQ(test::descriptorCount(), before);
}

}  // namespace
