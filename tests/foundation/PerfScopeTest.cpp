/*
 * Checks when a measured scope counts its entry and its exit. The counts outlast a single call, so
 * each check reads them before and after one run of the scope and compares the difference. The
 * level is shared too, and the fixture sets it back to 0 after each test.
 */
#include "foundation/PerfScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* kName = "PerfScopeTest::measured";

Perf::Counts countsOf(const std::string& name) {
  const std::vector<Perf::Counts> all = Perf::ReadCounters();
  const auto found = std::find_if(all.begin(), all.end(), [&](const Perf::Counts& each) { return each.name == name; });
  // Stands in for a scope that is not in the list, as before its first run.
  return found != all.end() ? *found : Perf::Counts{};
}

void measured(const std::function<void()>& body) {
  PERF_SCOPE(kName);
  body();
}

class PerfScopeTest : public testing::Test {
 protected:
  void TearDown() override { Perf::SetPerfLogLevel(0); }

  /// Entries and exits that one measured call adds, with the counters at `levelBefore` on entry.
  static std::pair<uint64_t, uint64_t> added(uint32_t levelBefore, const std::function<void()>& body) {
    Perf::SetPerfLogLevel(levelBefore);
    const Perf::Counts before = countsOf(kName);
    // The exception leaves the measured scope before it is caught here, so an exit recorded on the
    // way out is already in the second reading.
    try {
      measured(body);
    } catch (const std::runtime_error&) {
    }
    const Perf::Counts after = countsOf(kName);
    return {after.entries - before.entries, after.exits - before.exits};
  }
};

TEST_F(PerfScopeTest, RecordsEntryAndExitOnlyWhileTheCountersAreOn) {
  using Added = std::pair<uint64_t, uint64_t>;
  EXPECT_EQ(added(0, [] {}), (Added{0, 0}));
  EXPECT_EQ(countsOf(kName).name, kName);  // Named on the first run, also with the counters off.
  EXPECT_EQ(added(1, [] {}), (Added{1, 1}));
  EXPECT_EQ(added(7, [] {}), (Added{1, 1}));
  // The level is read again at the exit.
  EXPECT_EQ(added(1, [] { Perf::SetPerfLogLevel(0); }), (Added{1, 0}));
  // Entry and exit each go by the level of their own moment, so the two counts need not match.
  EXPECT_EQ(added(0, [] { Perf::SetPerfLogLevel(1); }), (Added{0, 1}));
}

TEST_F(PerfScopeTest, AnExceptionLeavingTheScopeStillRecordsTheExit) {
  EXPECT_EQ(added(1, [] { throw std::runtime_error("out"); }), (std::pair<uint64_t, uint64_t>{1, 1}));
}

}  // namespace
