#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "medialink/policy/AudioLinkPolicyUnitMasterSlave.h"
#include "medialink/policy/AudioLinkPolicyUnitSingleDoubleSwitch.h"

namespace {

// The server's wait request moved by a spread of 0 to 10 seconds around it, capped at a minute.
TEST(MasterSlaveWaitTest, ServerWaitIsSpreadAndCapped) {
  struct Case {
    uint16_t waitSeconds;
    uint32_t spread;
    uint32_t expectedMs;
  };
  const Case cases[] = {
      {20, 10, 25000},                                    // 20 + 10 - 5
      {20, 0, 15000},    {2, 0, 0},                       // below zero is no wait, not the longest one
      {2, 3, 0},         {2, 10, 7000}, {58, 10, 60000},  // capped
      {65535, 5, 60000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AudioLinkPolicyUnitMasterSlave::serverWaitMs(c.waitSeconds, c.spread), c.expectedMs)
        << c.waitSeconds << "s, spread " << c.spread;
  }
  // The spread takes tenths of the draw's range; the top of it alone gives 10.
  const std::pair<uint32_t, uint32_t> spreads[] = {{0, 0},     {3276, 0},  {3277, 1},  {29490, 8},
                                                   {29491, 9}, {32766, 9}, {32767, 10}};
  for (const auto& [draw, spread] : spreads) {
    EXPECT_EQ(AudioLinkPolicyUnitMasterSlave::spreadOf(draw), spread) << "draw " << draw;
  }
}

// The values the two averages reach from 0 after four samples of their factor's loss.
TEST(SingleDoubleThresholdTest, ThresholdsFollowTheReportsWeights) {
  EXPECT_NEAR(AudioLinkPolicyUnitSingleDoubleSwitch::threshold(1, 0.7), 2.2797, 1e-9);
  EXPECT_NEAR(AudioLinkPolicyUnitSingleDoubleSwitch::threshold(5, 0.3), 14.8785, 1e-9);
}

}  // namespace
