// The counts that the tests of threads and sockets compare.
#include "tests/support/ProcessCounts.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// A count taken just after a join, as the start of a test right after another one takes it, must not hold the thread
// that was joined, or the test would wait for a count below its own start.
TEST(ProcessCounts, AThreadThatWasJoinedIsNotCounted) {
  const test::ParkedThread parked;
  size_t counted = 0;
  for (int round = 0; round < 2000; ++round) {
    // Compared round by round: a thread that an earlier test let go may end meanwhile, which only lowers the count.
    const size_t before = test::threadCount();
    std::thread([] {}).join();
    if (test::threadCount() > before) ++counted;
  }
  EXPECT_EQ(counted, 0U);
}

}  // namespace
