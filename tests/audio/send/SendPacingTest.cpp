#include "audio/send/SendPacing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(SendPacing, SmoothsTheIntervalsOfTheSpeakersRhythmAndPassesOverPausesAndBursts) {
  // Pushes that many ms apart, and the smoothed interval after each. The clock starts just before its wrap.
  struct Case {
    uint32_t factor;
    std::vector<uint32_t> intervalsMs;
    std::vector<uint32_t> smoothedMs;
  };
  const Case cases[] = {
      {3, {40, 40, 80}, {120, 120, 135}},   // then an eighth of 240 against seven eighths of 120
      {5, {21}, {105}},                     // the shortest interval that counts
      {5, {20}, {0}},                       // a burst
      {1, {199}, {199}},                    // the longest
      {1, {200}, {0}},                      // a pause
      {3, {40, 500, 80}, {120, 120, 135}},  // a pause changes nothing, but the next interval counts from it
      {6, {40}, {0}},                       // a factor out of range is off
      {0, {40}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "factor " << c.factor << ", first interval " << c.intervalsMs.front());
    SendPacing pacing;
    pacing.setFactor(c.factor);
    uint32_t now = 0xFFFFFFF0;
    pacing.onPush(now);
    EXPECT_EQ(pacing.smoothedMs(), 0u);
    std::vector<uint32_t> smoothed;
    for (uint32_t interval : c.intervalsMs) {
      now += interval;
      pacing.onPush(now);
      smoothed.push_back(pacing.smoothedMs());
    }
    EXPECT_EQ(smoothed, c.smoothedMs);
  }
}

}  // namespace
