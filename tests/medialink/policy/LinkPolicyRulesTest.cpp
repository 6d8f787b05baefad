#include <gtest/gtest.h>

#include <cstdint>

#include "medialink/policy/AudioLinkPolicyUnitMasterSlave.h"
#include "medialink/policy/AudioLinkPolicyUnitSingleDoubleSwitch.h"

namespace {

// The server's wait request spread by a draw of 0 to 10 seconds around it, capped at a minute.
TEST(MasterSlaveWaitTest, ServerWaitIsSpreadAndCapped) {
  struct Case {
    uint16_t waitSeconds;
    uint32_t draw;
    uint32_t expectedMs;
  };
  const Case cases[] = {
      {20, 10, 25000},                                    // 20 + 10 - 5
      {20, 0, 15000},    {2, 0, 0},                       // below zero is no wait, not the longest one
      {2, 3, 0},         {2, 10, 7000}, {58, 10, 60000},  // capped
      {65535, 5, 60000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AudioLinkPolicyUnitMasterSlave::serverWaitMs(c.waitSeconds, c.draw), c.expectedMs)
        << c.waitSeconds << "s, draw " << c.draw;
  }
}

// The values the two averages reach from 0 after four samples of their factor's loss.
TEST(SingleDoubleThresholdTest, ThresholdsFollowTheReportsWeights) {
  EXPECT_NEAR(AudioLinkPolicyUnitSingleDoubleSwitch::threshold(1, 0.7), 2.2797, 1e-9);
  EXPECT_NEAR(AudioLinkPolicyUnitSingleDoubleSwitch::threshold(5, 0.3), 14.8785, 1e-9);
}

}  // namespace
