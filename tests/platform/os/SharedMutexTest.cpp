#include "platform/os/SharedMutex.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/Contention.h"
#include "tests/support/ProcessCounts.h"

namespace {

bool anotherReaderTakes(os::SharedMutex& mutex) {
  return test::onAnotherThread([&] {
    const bool took = mutex.try_lock_shared();
    if (took) mutex.unlock_shared();
    return took;
  });
}

TEST(SharedMutex, ReadersShareItAndAWriterHasItAlone) {
  os::SharedMutex mutex;
  {
    const std::shared_lock reader(mutex);
    EXPECT_TRUE(anotherReaderTakes(mutex));
    EXPECT_FALSE(test::anotherThreadTakes(mutex));
  }
  {
    const std::unique_lock writer(mutex);
    EXPECT_FALSE(anotherReaderTakes(mutex));
    EXPECT_FALSE(test::anotherThreadTakes(mutex));
  }
  EXPECT_TRUE(test::anotherThreadTakes(mutex));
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
