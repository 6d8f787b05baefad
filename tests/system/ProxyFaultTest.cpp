#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "tests/system/CallRig.h"

namespace calltest {
namespace {

/// One way for the speaker's master proxy to go wrong in the middle of a call.
struct ProxyFault {
  const char* name;
  std::atomic<bool> rig::ProxyFaults::*fault;
  /// Whether the channel is to give that proxy up; bytes that come one at a time are no fault of the link.
  bool givenUp;
};

class FaultyMasterProxy : public CallRig, public ::testing::WithParamInterface<ProxyFault> {
 protected:
  /// The proxy that the speaker has as master; it fails the test when there is none.
  uint32_t speakerMaster() {
    for (uint32_t ip : proxyIps) {
      if (speakerAt(ip).master) return ip;
    }
    ADD_FAILURE() << "the speaker has no master proxy";
    return proxyIps.front();
  }
};

TEST_P(FaultyMasterProxy, CostsAtMostThatLink) {
  // Long enough after the fault for a link that hears nothing to be given up, and then some.
  constexpr uint32_t kBefore = 200, kGivingUp = 10000, kAfter = 800;
  start();
  talk(kBefore);
  const uint32_t faulty = speakerMaster();
  const uint32_t other = faulty == proxyIps[0] ? proxyIps[1] : proxyIps[0];
  (proxyAt(faulty).faults().*GetParam().fault).store(true);
  talk(kGivingUp);
  const rig::SpeakerPlayout midway = heard();
  talk(kAfter);
  listen(2000);

  const rig::SpeakerPlayout playout = heard();
  EXPECT_EQ(playout.corrupt, 0U);
  EXPECT_EQ(playout.outOfOrder, 0U);
  EXPECT_EQ(playout.lastFrame, kBefore + kGivingUp + kAfter);
  // Once the link is given up nothing more is lost: the last stretch arrives whole.
  EXPECT_EQ(playout.played - midway.played, playout.lastFrame - midway.lastFrame);
  if (GetParam().givenUp) {
    EXPECT_TRUE(speakerAt(other).master);
    EXPECT_FALSE(speakerAt(faulty).tcpLoggedIn);
  } else {
    EXPECT_EQ(playout.played, kBefore + kGivingUp + kAfter);
    EXPECT_TRUE(speakerAt(faulty).master);
  }
}

INSTANTIATE_TEST_SUITE_P(EachFault, FaultyMasterProxy,
                         ::testing::Values(ProxyFault{"SendsGarbage", &rig::ProxyFaults::sendGarbage, true},
                                           ProxyFault{"SendsOneByteAtATime", &rig::ProxyFaults::trickleTcp, false},
                                           ProxyFault{"StopsReading", &rig::ProxyFaults::stopReading, true}),
                         [](const ::testing::TestParamInfo<ProxyFault>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace calltest
