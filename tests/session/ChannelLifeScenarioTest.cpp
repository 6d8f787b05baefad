#include <gtest/gtest.h>

#include <memory>

#include "audiosdk/IVoxtra.h"
#include "audiosdk/IVoxtraMgr.h"
#include "audiosdk/PropertyBlocks.h"
#include "audiosdk/SessionEvent.h"
#include "audiosdk/Voxtra.h"
#include "platform/tamrin/ProtoPacketPool.h"
#include "platform/tamrin/ProtoTaskThread.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "rig/Engine.h"
#include "rig/Host.h"
#include "rig/ManualClock.h"
#include "tests/session/ChannelOnHost.h"
#include "tests/support/SelfReleasingSocket.h"

namespace ps = protocol::session;

namespace {

// A channel on the rig's host, under the manual clock, that a test releases at a chosen point of its life.
class ChannelLifeScenarioTest : public ChannelOnHost {
 protected:
  static constexpr uint32_t kSid = 4100, kUid = 4200, kPid = 4300;

  ChannelLifeScenarioTest()
      : ChannelOnHost({.sid = kSid, .uid = kUid, .pid = kPid}, "secret-cookie", "secret-password") {}
};

TEST_F(ChannelLifeScenarioTest, ReleasedNeverInitialised) {
  ASSERT_EQ(getVoxtra(kSid)->getVoxtraCount(), 1U);
  releaseVoxtra(kSid);
}

TEST_F(ChannelLifeScenarioTest, ReleasedWhenJoinedWithTasksQueued) {
  protocol::audiosdk::IVoxtra& channel = open();
  join(channel);
  join(channel);  // a second join leaves one timer
  m_clock.advance(15000);
  releaseVoxtra(kSid);
  m_clock.advance(60000);  // what the host's thread still holds touches nothing
}

TEST_F(ChannelLifeScenarioTest, ReleasedMidVoiceAfterAnEngineGivenBeforeInit) {
  protocol::audiosdk::IVoxtra& channel = *getVoxtra(kSid)->getVoxtra(kSid);
  rig::Engine engine(channel);
  channel.setAudioEngine(&engine);
  channel.initVoxtra(&m_host);
  join(channel);
  for (int frame = 0; frame < 50; ++frame) engine.speak(1, 30);
  channel.setAudioEngine(nullptr);
  releaseVoxtra(kSid);
}

TEST_F(ChannelLifeScenarioTest, ClosedTwiceThenReleased) {
  protocol::audiosdk::IVoxtra& channel = open();
  join(channel);
  ps::SessionEventClose close;
  channel.onSessionEvent(&close);
  channel.onSessionEvent(&close);
  void* block = nullptr;
  channel.getProperty(ps::VoiceProperty::kId, &block);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<ps::VoiceProperty*>(block)->masterIp, u"Unknown");
  channel.getProperty(2, &block);
  EXPECT_EQ(block, nullptr);
  releaseVoxtra(kSid);
}

// A link that its proxy ends lets its socket go from that socket's own callback. When that was the last socket, the
// network's thread cannot be joined there and then; the last channel's release joins it, since a host may unload the
// library right after.
TEST_F(ChannelLifeScenarioTest, TheLastReleaseJoinsTheNetworkThreadThatTheLastSocketLetGo) {
  ASSERT_EQ(getVoxtra(kSid)->getVoxtraCount(), 1U);
  test::SelfReleasingSocket socket;
  ASSERT_TRUE(socket.waitUntilGone());
  releaseVoxtra(kSid);
  EXPECT_TRUE(socket.callbackFreed());
}

TEST_F(ChannelLifeScenarioTest, RebindMovesTheChannelAndKeepsTheDisplacedOneAlive) {
  protocol::audiosdk::IVoxtraMgr* manager = getVoxtra(5);
  protocol::audiosdk::IVoxtra* alias = manager->getVoxtra(5);
  protocol::audiosdk::IVoxtra* other = manager->getVoxtra(100);
  alias->rebind(100, 5);
  EXPECT_EQ(manager->getVoxtra(100), alias);
  EXPECT_EQ(manager->getVoxtraCount(), 1U);
  EXPECT_EQ(other->getUriCount(), 0);  // displaced, still there for a host that holds it
  alias->rebind(101, 6);               // an alias that names no channel changes nothing
  EXPECT_EQ(manager->getVoxtraCount(), 1U);
  EXPECT_EQ(manager->getVoxtra(100), alias);
  releaseVoxtra(5);  // nothing is stored under the alias any more
  EXPECT_EQ(getVoxtra(100)->getVoxtraCount(), 1U);
  releaseVoxtra(100);
}

}  // namespace
