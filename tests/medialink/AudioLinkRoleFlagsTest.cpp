/*
 * Checks how a per-role bit mask decides whether a link acts as slave or master on each transport.
 * A set bit means slave and a clear one master, with TCP in bit 0 and UDP in bit 1. The tests read
 * the starting masks, change single bits, then compare masks with a fake comp that has a fixed
 * mode per transport.
 */
#include <gtest/gtest.h>

#include <vector>

#include "medialink/AudioLinkRoleFlags.h"

namespace {

using Mask = AudioLinkRoleFlags::Mask;

TEST(AudioLinkRoleFlags, StartsWithMasterSlaveAndAMasterInTheMaking) {
  const AudioLinkRoleFlags flags;
  struct Case {
    AudioLinkRole role;
    Mask mask;
    bool tcpSlave, udpSlave;
  };
  for (const Case& c : std::vector<Case>{{AudioLinkRole::kMaster, 0, false, false},
                                         {AudioLinkRole::kSlave, 3, true, true},
                                         {AudioLinkRole::kTempMaster, 1, true, false},
                                         {AudioLinkRole::kUnknown, 3, true, true},
                                         {AudioLinkRole::kClosed, 3, true, true}}) {
    SCOPED_TRACE(static_cast<uint32_t>(c.role));
    EXPECT_EQ(flags.getMask(c.role), c.mask);
    EXPECT_EQ(flags.isSlave(c.role, Transport::kTcp), c.tcpSlave);
    EXPECT_EQ(flags.isSlave(c.role, Transport::kUdp), c.udpSlave);
  }
}

TEST(AudioLinkRoleFlags, TheSlavesUdpBitSwitchesBetweenSingleAndDoubleVoice) {
  AudioLinkRoleFlags flags;
  // Clearing bit 1 takes the mask from 3 to 1, so UDP turns master while TCP stays slave.
  flags.setBit(AudioLinkRole::kSlave, Transport::kUdp, false);
  EXPECT_EQ(flags.getMask(AudioLinkRole::kSlave), 1);
  EXPECT_TRUE(flags.isSlave(AudioLinkRole::kSlave, Transport::kTcp));
  EXPECT_FALSE(flags.isSlave(AudioLinkRole::kSlave, Transport::kUdp));
  flags.setBit(AudioLinkRole::kSlave, Transport::kUdp, true);
  EXPECT_EQ(flags.getMask(AudioLinkRole::kSlave), 3);

  flags.setBit(AudioLinkRole::kMaster, Transport::kTcp, true);
  EXPECT_EQ(flags.getMask(AudioLinkRole::kMaster), 1);
  EXPECT_EQ(flags.getMask(AudioLinkRole::kTempMaster), 1);  // untouched

  // Roles without a mask stay slave on every transport, whatever is asked of them.
  flags.setBit(AudioLinkRole::kUnknown, Transport::kTcp, false);
  EXPECT_TRUE(flags.testBits(AudioLinkRole::kUnknown, 1));
  EXPECT_TRUE(flags.testBits(AudioLinkRole::kClosed, 0));
  // The master's mask is 1 by now, so bit value 2 is absent.
  EXPECT_FALSE(flags.testBits(AudioLinkRole::kMaster, 2));
}

struct FakeComp {
  bool tcpMaster = true, udpMaster = false;
  bool isInMode(Transport transport, bool slave) const {
    // A transport matches when its master flag is the opposite of the slave mode asked for.
    return (transport == Transport::kTcp ? tcpMaster : udpMaster) == !slave;
  }
};

TEST(AudioLinkRoleFlags, ACompIsInTheModeThatAMaskGivesEachTransport) {
  EXPECT_TRUE(hasBit(2, 3));
  EXPECT_FALSE(hasBit(2, 1));
  FakeComp comp;  // master on TCP, slave on UDP: what a master in the making is
  const Mask tempMaster = AudioLinkRoleFlags().getMask(AudioLinkRole::kTempMaster);
  // Mask 1 wants slave on TCP and master on UDP, the reverse of this comp, so both transports
  // fail.
  EXPECT_FALSE(isCompInMode(comp, Transport::kTcp, tempMaster));
  EXPECT_FALSE(isCompInMode(comp, Transport::kUdp, tempMaster));
  EXPECT_TRUE(isCompInMode(comp, Transport::kTcp, AudioLinkRoleFlags::kUdpBit));
  EXPECT_TRUE(isCompInMode(comp, Transport::kUdp, AudioLinkRoleFlags::kUdpBit));
}

}  // namespace
