#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "medialink/AudioLinkComp.h"
#include "medialink/AudioLinkCompOperation.h"
#include "medialink/AudioLinkRoleFlags.h"
#include "medialink/policy/AudioLinkPolicyUnitSingleDoubleSwitch.h"
#include "platform/tamrin/IProtoPacket.h"
#include "protocol/ProxyList.h"
#include "tests/medialink/LinkRig.h"

namespace {

namespace ps = protocol::session;
using linktest::PolicyRig;
using Policy = AudioLinkPolicyUnitSingleDoubleSwitch;

/// What a request made of the policy: nothing, the slave's UDP mode set anew, or the slave made master.
enum class Move { kNone, kSlaveMode, kSlaveToMaster };

// A master and a slave, both logged in on both transports; the slave's UDP link carries voice or not.
class SingleDoubleSwitchPolicyTest : public PolicyRig {
 protected:
  SingleDoubleSwitchPolicyTest() : policy(*manager, policySite) {}

  void open(bool doubleVoice) {
    addProxy(kProxyA);
    addProxy(kProxyB);
    openMasterAndSlave(doubleVoice, master, slave);
  }

  void setLoss(const AudioLinkComp& comp, double slow, double fast, uint32_t samples = Policy::kMinSamples) {
    policySite.lossRates[comp.getLinkId()] =
        LinkLossEntry{.samples = samples, .slowAverage = slow, .fastAverage = fast};
  }

  Move run(uint32_t uri, const tav::Marshallable& body) {
    const PacketPtr request = makePacket(hostPool, uri, body);
    std::unique_ptr<AudioLinkCompOperation> next;
    const bool goOn = policy.execute(next, *request);
    EXPECT_EQ(goOn, next != nullptr);
    if (dynamic_cast<AudioLinkSwitchSlaveToSlaveOperation*>(next.get()) != nullptr) return Move::kSlaveMode;
    if (dynamic_cast<AudioLinkSwitchSlaveToMasterOperation*>(next.get()) != nullptr) return Move::kSlaveToMaster;
    return Move::kNone;
  }
  Move lossCheck() { return run(ps::KLossRateCheckURI, FakeEmptyMessage{}); }
  template <class Command>
  Move command(bool on) {
    Command record;
    record.on = on;
    return run(Command::kUri, record);
  }

  /// Whether a slave made now logs in its UDP link as a slave: single voice.
  bool slavesSingle() const { return manager->roleFlags().isSlave(AudioLinkRole::kSlave, Transport::kUdp); }

  Policy policy;
  AudioLinkComp *master = nullptr, *slave = nullptr;
};

// With double voice the check compares the two links' slow averages with each other and with the slow threshold.
TEST_F(SingleDoubleSwitchPolicyTest, DoubleVoiceGoesBackToSingleOrToTheSlaveByTheSlowAverages) {
  struct Case {
    double masterSlow, slaveSlow;
    Move expected;
  };
  const double low = Policy::threshold(Policy::kSlowFactor, LinkPolicySite::kDefaultSlowWeight);
  const Case cases[] = {
      {1.0, 2.0, Move::kSlaveMode},  // the master loses least, and little: back to single
      {0.0, 0.0, Move::kSlaveMode},  // neither loses, the common case: a tie keeps the master
      {1.0, 1.0, Move::kSlaveMode},
      {3.0, 1.0, Move::kSlaveToMaster},  // the slave loses less, and little: it becomes the master
      {3.0, 3.0, Move::kNone},           // both lose much
      {low, low, Move::kNone},           // at the threshold is not below it
      {3.0, low, Move::kNone},
  };
  open(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.masterSlow) + " against " + std::to_string(c.slaveSlow));
    setLoss(*master, c.masterSlow, 0.0);
    setLoss(*slave, c.slaveSlow, 0.0);
    EXPECT_EQ(lossCheck(), c.expected);
  }
  // Averages over fewer samples than four do not count.
  setLoss(*master, 1.0, 0.0, Policy::kMinSamples - 1);
  EXPECT_EQ(lossCheck(), Move::kNone);
}

// With single voice a master whose fast average reaches the fast threshold asks for double voice, on the first of
// every three such checks in a row; a check with less loss does not break the count.
TEST_F(SingleDoubleSwitchPolicyTest, SingleVoiceSwitchesOnTheFirstOfEveryThreeHighLossChecks) {
  open(false);
  const double high = Policy::threshold(Policy::kFastFactor, LinkPolicySite::kDefaultFastWeight);
  std::vector<Move> moves;
  for (const double fast : {high, high, 0.0, high, high, high}) {
    setLoss(*master, 0.0, fast);
    moves.push_back(lossCheck());
    // The slave logs in single again once the temporary switch ends.
    std::unique_ptr<AudioLinkCompOperation> next;
    EXPECT_FALSE(policy.onOperationDone(next, AudioLinkOperationResult{}));
    EXPECT_TRUE(slavesSingle());
  }
  EXPECT_EQ(moves, (std::vector<Move>{Move::kSlaveMode, Move::kNone, Move::kNone, Move::kNone, Move::kSlaveMode,
                                      Move::kNone}));
}

// The server's commands hold the slave's mode until the same command is released; a release of the other one, or
// a refused grant, changes nothing. A transport type that is not 0 stops the checks but not the commands.
TEST_F(SingleDoubleSwitchPolicyTest, CommandsHoldTheModeUntilTheirOwnRelease) {
  open(false);
  ps::PApplyMediaDoubleRes refused;
  EXPECT_EQ(run(ps::PApplyMediaDoubleRes::kUri, refused), Move::kNone);
  EXPECT_TRUE(slavesSingle());

  EXPECT_EQ(command<ps::PDoubleVoice>(true), Move::kSlaveMode);
  EXPECT_FALSE(slavesSingle());
  EXPECT_EQ(command<ps::PForceSingleVoice>(false), Move::kNone);
  EXPECT_FALSE(slavesSingle());
  EXPECT_EQ(command<ps::PDoubleVoice>(false), Move::kNone);
  EXPECT_TRUE(slavesSingle());

  policySite.transType = 1;
  setLoss(*master, 0.0, 100.0);
  EXPECT_EQ(lossCheck(), Move::kNone);
  EXPECT_EQ(command<ps::PDoubleVoice>(true), Move::kSlaveMode);
}

}  // namespace
