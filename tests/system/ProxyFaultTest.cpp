#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "tests/support/CallRig.h"

namespace calltest {
namespace {

/// What the speaker's channel is to make of a proxy that went wrong.
enum class Fate {
  kKept,     ///< It stays master and every frame plays: bytes that come one at a time are no fault of the link.
  kDropped,  ///< Another proxy is master, and the speaker has no TCP link logged in to this one.
  /// Another proxy is master. This one, which the server lists again once it is given up, may be back as the slave:
  /// a check is answered by its header alone, and only that link's no-data watchdog ends it again.
  kDemoted,
};

/// One way for the speaker's master proxy to go wrong in the middle of a call.
struct ProxyFault {
  const char* name;
  std::atomic<bool> rig::ProxyFaults::*fault;
  Fate fate;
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
  if (GetParam().fate == Fate::kKept) {
    EXPECT_EQ(playout.played, kBefore + kGivingUp + kAfter);
    EXPECT_TRUE(speakerAt(faulty).master);
    return;
  }
  EXPECT_TRUE(speakerAt(other).master);
  EXPECT_FALSE(speakerAt(faulty).master);
  if (GetParam().fate == Fate::kDropped) {
    EXPECT_FALSE(speakerAt(faulty).tcpLoggedIn);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachFault, FaultyMasterProxy,
    ::testing::Values(ProxyFault{"SendsGarbage", &rig::ProxyFaults::sendGarbage, Fate::kDropped},
                      ProxyFault{"SendsCutPackets", &rig::ProxyFaults::cutPackets, Fate::kDemoted},
                      ProxyFault{"SendsOneByteAtATime", &rig::ProxyFaults::trickleTcp, Fate::kKept},
                      ProxyFault{"StopsReading", &rig::ProxyFaults::stopReading, Fate::kDropped}),
    [](const ::testing::TestParamInfo<ProxyFault>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace calltest
