/*
 * Checks the named enter and leave counters, which belong to the whole process and add up, so the
 * tests use names of their own to expect exact numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/qvbase/Perf.h"

namespace {

// A name that isn't listed gives a default Counts, so a stage that was not counted reads as zero
// entries.
Perf::Counts countsOf(const std::string& name) {
  const std::vector<Perf::Counts> all = Perf::ReadCounters();
  const auto found = std::find_if(all.begin(), all.end(), [&](const Perf::Counts& each) { return each.name == name; });
  return found != all.end() ? *found : Perf::Counts{};
}

class PerfTest : public testing::Test {
 protected:
  // The level outlives a test, and the stage test expects to start from 0.
  void TearDown() override { Perf::SetPerfLogLevel(0); }
};

TEST_F(PerfTest, ANameKeepsItsIdAndCountsWhatIsRecordedUnderIt) {
  const uint16_t id = Perf::AddToStrTable("PerfTest::measured");
  EXPECT_EQ(Perf::AddToStrTable("PerfTest::measured"), id);
  EXPECT_NE(Perf::AddToStrTable("PerfTest::other"), id);

  // No level is set here: Record counts without the switch that Stub depends on.
  Perf::Record(Perf::kEnter, 1, id, 0);
  Perf::Record(Perf::kEnter, 1, id, 0);
  Perf::Record(Perf::kLeave, 1, id, 0);
  Perf::Record(Perf::kEnter, 1, Perf::kUnlisted, 0);  // ignored, not out of bounds

  const Perf::Counts counts = countsOf("PerfTest::measured");
  EXPECT_EQ(counts.entries, 2u);
  EXPECT_EQ(counts.exits, 1u);
}

TEST_F(PerfTest, StagesAreCountedOnlyWhileTheHostHasSwitchedTheCountersOn) {
  EXPECT_EQ(Perf::GetPerfLogLevel(), 0u);
  Perf::Stub(Perf::kEnter, "PerfTest.stage", 0);
  EXPECT_EQ(countsOf("PerfTest.stage").entries, 0u);

  Perf::SetPerfLogLevel(2);
  EXPECT_EQ(Perf::GetPerfLogLevel(), 2u);
  Perf::Stub(Perf::kEnter, "PerfTest.stage", 0);
  Perf::Stub(Perf::kLeave, "PerfTest.stage", 0);
  // A null name is ignored.
  Perf::Stub(Perf::kLeave, nullptr, 0);

  const Perf::Counts counts = countsOf("PerfTest.stage");
  EXPECT_EQ(counts.entries, 1u);
  EXPECT_EQ(counts.exits, 1u);
}

}  // namespace
