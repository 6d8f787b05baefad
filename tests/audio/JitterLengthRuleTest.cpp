/*
 * Checks the choice of jitter length: first the inputs that rule a choice out, then the voice
 * kinds.
 */
#include "audio/JitterLengthRule.h"

#include <gtest/gtest.h>

namespace {

// Each row spoils one field of {300, false, true, 2}, which would otherwise give kConfigured.
TEST(JitterLengthRule, OwnVoiceNoLengthOrNoEngineOnlyReport) {
  EXPECT_EQ(chooseJitterLength({0, false, true, 2}), JitterChoice::kReportOnly);
  EXPECT_EQ(chooseJitterLength({300, true, true, 2}), JitterChoice::kReportOnly);
  EXPECT_EQ(chooseJitterLength({300, false, false, 2}), JitterChoice::kReportOnly);
}

TEST(JitterLengthRule, VoiceKindDecides) {
  // Kinds 3 to 5 repeat the choices of 0 to 2.
  const struct {
    uint32_t kind;
    JitterChoice choice;
  } cases[] = {{0, JitterChoice::kNone}, {1, JitterChoice::kDefault}, {2, JitterChoice::kConfigured},
               {3, JitterChoice::kNone}, {4, JitterChoice::kDefault}, {5, JitterChoice::kConfigured}};
  for (const auto& c : cases) EXPECT_EQ(chooseJitterLength({300, false, true, c.kind}), c.choice) << c.kind;
}

}  // namespace
