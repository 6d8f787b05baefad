/*
 * Checks the arithmetic behind the jitter buffer by itself, with no buffer, clock or listener:
 * reading packed channel settings, capacity, the delay verdict, the fill level and the choice of
 * prefetch count. Rules with many cases stand in tables whose rows sit on or just beside a limit,
 * so a changed comparison or rounding shows up as a failing row.
 */
#include <gtest/gtest.h>

#include "audio/jitter/JitterDelayControl.h"
#include "audio/jitter/JitterSettings.h"

using jitter_rules::blendBestDelay;
using jitter_rules::choosePrefetch;
using jitter_rules::DelayVerdict;
using jitter_rules::fillLevel;
using jitter_rules::judgeDelay;
using jitter_rules::maxFrames;
using jitter_rules::PrefetchChoice;
using jitter_rules::totalDelayMs;

TEST(JitterRules, ChannelWordsAreTakenOnlyWithinTheirRanges) {
  struct MaxLength {
    uint32_t word, lowLostMs, lowDelayMs;
  };
  // The upper 16 bits are the low-delay length and the lower 16 the low-loss one: 0x0FA0 is 4000
  // and 0x0BB8 is 3000. The halves are judged separately, 1000 to 4000 ms for low delay and 1500
  // to 5000 for low loss, and a half outside its range leaves the default of 1200 or 3000.
  const MaxLength maxLengths[] = {
      {0x0FA00BB8, 3000, 4000},  // both taken
      {0x05DC1770, 3000, 1500},  // 6000 ms is too long for the low-loss buffer
      {0x032004B0, 3000, 1200},  // the default word changes neither
      {0x03E805DC, 1500, 1000},  // both lower bounds
      {0x0FA11389, 3000, 1200},  // just past both upper bounds
  };
  for (const MaxLength& test : maxLengths) {
    JitterSettings settings;
    settings.applyMaxLength(test.word);
    EXPECT_EQ(settings.lowLostMaxMs, test.lowLostMs) << std::hex << test.word;
    EXPECT_EQ(settings.lowDelayMaxMs, test.lowDelayMs) << std::hex << test.word;
  }

  // The low seven bits count: 228 is 128 + 100 and gives 100, while 255 gives 127, which is above
  // 100 and so leaves 80 in place.
  const std::pair<uint32_t, uint32_t> proportions[] = {{101, 80}, {228, 100}, {100, 100}, {0, 0}, {127 + 128, 80}};
  for (const auto& [value, percent] : proportions) {
    JitterSettings settings;
    settings.applyClearProportion(value);
    EXPECT_EQ(settings.clearProportion, percent) << value;
  }

  const std::pair<uint32_t, uint32_t> intervals[] = {{200, 1000}, {999, 1000}, {1000, 1000}, {7000, 7000}};
  for (const auto& [value, ms] : intervals) {
    JitterSettings settings;
    settings.applyDiscreteInterval(value);
    EXPECT_EQ(settings.discreteIntervalMs, ms) << value;
  }

  const JitterLowLost word = JitterLowLost::decode(JitterLowLost::kDefaultWord);
  EXPECT_EQ(word.calc, 100u);
  EXPECT_EQ(word.count, 2u);
  EXPECT_EQ(word.limitMs, 600u);
}

TEST(JitterRules, CapacityFollowsTheModeAndTheFrameDuration) {
  // Mode 1 divides the last argument, 3000 / 20 = 150, and mode 0 the one before it, 1200 / 20 =
  // 60.
  EXPECT_EQ(maxFrames(1, 20, 1200, 3000), 150u);
  EXPECT_EQ(maxFrames(0, 20, 1200, 3000), 60u);
  EXPECT_EQ(maxFrames(1, 0, 1200, 3000), 3000u / 46) << "a low-loss frame is taken to last 46 ms";
  EXPECT_EQ(maxFrames(0, 0, 1200, 3000), 1200u / 20) << "a low-delay frame 20 ms";
  EXPECT_EQ(maxFrames(2, 20, 1200, 3000), 0u);
}

TEST(JitterRules, DelayControlAddsForLateFramesUpToItsCeilingAndShrinksOnlyAboveTheLimit) {
  struct Case {
    uint32_t totalMs;
    int32_t minSlackMs;
    uint32_t limitMs;
    uint32_t addFrames;
    bool discard;
  };
  // Slack below zero is lateness. The frames added are the lateness, capped by the room up to 800
  // ms, divided by the frame duration, plus one, so that even 1 ms late gives 1 / 20 + 1 = 1
  // frame. A total of 700 with 200 ms late leaves room for 100, hence 6 frames.
  const Case cases[] = {
      {700, -200, 600, 100 / 20 + 1, false},  // the add is capped at 800 - 700
      {300, -200, 600, 200 / 20 + 1, false},
      {300, -1, 600, 1, false},    // one or two late frames ask for a frame
      {800, -200, 600, 0, false},  // at the ceiling nothing is added, and late frames keep it
      {650, 0, 600, 0, true},      // no late frame, above the limit: one frame goes
      {600, 0, 600, 0, false},     // at the limit it stays
      {401, 5, 100, 0, true},      // a limit below 400 counts as 400
      {400, 5, 100, 0, false},
  };
  for (const Case& test : cases) {
    const DelayVerdict verdict = judgeDelay(test.totalMs, test.minSlackMs, test.limitMs, 20);
    EXPECT_EQ(verdict.addFrames, test.addFrames) << test.totalMs << " " << test.minSlackMs;
    EXPECT_EQ(verdict.discardOne, test.discard) << test.totalMs << " " << test.minSlackMs;
  }
  // An engine that reports a negative delay takes the total to nothing, not to 49 days.
  EXPECT_EQ(totalDelayMs(100, -300), 0u);
  EXPECT_EQ(totalDelayMs(100, -30), 70u);
}

TEST(JitterRules, FillLevelIsCappedByTimeWhenTheFrameDurationIsKnown) {
  // 150 frames: 105 and 75, but 2000 / 20 = 100 and 1500 / 20 = 75.
  EXPECT_EQ(fillLevel(100, 150, 20), 2u);
  EXPECT_EQ(fillLevel(99, 150, 20), 1u);
  EXPECT_EQ(fillLevel(75, 150, 20), 1u);
  EXPECT_EQ(fillLevel(74, 150, 20), 0u);
  // With no duration the time caps fall away and 70 percent of 150, which is 105, marks level 2.
  EXPECT_EQ(fillLevel(104, 150, 0), 1u);
  EXPECT_EQ(fillLevel(105, 150, 0), 2u);
}

TEST(JitterRules, PrefetchChoiceAndBestDelayBlend) {
  struct Case {
    uint32_t saved = 0, bestMs = 0, frameMs = 0, perPacket = 0;
    PrefetchChoice expected;
  };
  // A saved count wins, then the best delay divided by the frame duration, 400 / 20 = 20. Failing
  // both, it is the larger of 200 ms worth of frames and three packets' worth: with 20 ms frames,
  // 2 per packet give 10 against 6, and 4 per packet give 10 against 12.
  const Case cases[] = {
      {7, 400, 20, 2, {7, PrefetchReason::kConfigured, 0}},
      {0, 400, 20, 2, {20, PrefetchReason::kBestDelay, 400}},
      {0, 0, 20, 2, {10, PrefetchReason::kDefaultTimeDelay, 0}},
      {0, 0, 20, 4, {12, PrefetchReason::kDefaultMultiple, 200}},
      {0, 0, 46, 1, {4, PrefetchReason::kDefaultTimeDelay, 0}},  // 200 / 46 without a frame duration
      {0, 0, 46, 2, {6, PrefetchReason::kDefaultMultiple, 200}},
  };
  for (const Case& test : cases) {
    const PrefetchChoice choice = choosePrefetch(test.saved, test.bestMs, test.frameMs, test.perPacket);
    EXPECT_EQ(choice.count, test.expected.count) << test.saved << " " << test.bestMs << " " << test.perPacket;
    EXPECT_EQ(choice.reason, test.expected.reason);
    EXPECT_EQ(choice.extra, test.expected.extra);
  }
  EXPECT_EQ(choosePrefetch(0, 10, 20, 1).count, 1u) << "a count of 0 would never end the prefetch";

  EXPECT_EQ(blendBestDelay(0, 300), 300u);
  // A third of 300 plus two thirds of 120 is 100 + 80; with 0 as the first figure, as above, the
  // second is taken whole.
  EXPECT_EQ(blendBestDelay(300, 120), 180u);
}
