#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "audio/AudioHandler.h"
#include "audiosdk/IVoxtra.h"
#include "audiosdk/IVoxtraMgr.h"
#include "audiosdk/SessionEvent.h"
#include "audiosdk/Voxtra.h"
#include "platform/tamrin/ProtoPacketPool.h"
#include "platform/tamrin/ProtoTaskThread.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "platform/tav/Errors.h"
#include "platform/tav/Pack.h"
#include "rig/Host.h"
#include "rig/ManualClock.h"
#include "session/Voxtra.h"
#include "tests/session/ChannelOnHost.h"
#include "tests/support/LogCapture.h"

namespace ps = protocol::session;

namespace {

class SessionObjectScenarioTest : public ChannelOnHost {
 protected:
  static constexpr uint32_t kSid = 4700, kUid = 4800, kPid = 4900;
  static constexpr uint32_t kReportUri = 42 << 8 | 13;

  SessionObjectScenarioTest()
      : ChannelOnHost({.sid = kSid,
                       .uid = kUid,
                       .pid = kPid,
                       .password = "stored-password",
                       .cookie = "stored-cookie",
                       .ticket = "stored-ticket"},
                      "joined-cookie", "joined-password") {}
};

TEST_F(SessionObjectScenarioTest, VoiceChatIsOnlyCountedAndVoiceStopsWhileNotAllowed) {
  protocol::audiosdk::IVoxtra& channel = open();
  join(channel);
  EXPECT_EQ(channel.sendVoiceChat("voice", 1, 7), 0);
  ps::SessionEventCanSendVoice forbid;
  forbid.canSend = 0;
  channel.onSessionEvent(&forbid);
  EXPECT_EQ(channel.sendVoice(0, "frame", 1, 0, 0, 0), 0);
  EXPECT_EQ(channel.sendVoiceChat("voice", 1, 8), 0);
  releaseVoxtra(kSid);
}

TEST_F(SessionObjectScenarioTest, AReportThatCannotBePackedIsLoggedAndTheNextGoesOut) {
  struct Report final : tav::Marshallable {
    bool packs = true;
    void marshal(tav::Pack& pack) const override {
      if (!packs) throw tav::PackError("text too long");
      pack.push_uint32(7);
    }
    void unmarshal(const tav::Unpack& /*unpack*/) override {}
  };
  const test::LogCapture log;
  auto& channel = static_cast<Voxtra&>(open());
  join(channel);
  m_clock.settle();
  const size_t before = m_host.requests().size();
  Report report;
  report.packs = false;
  channel.getAudioHandler()->sendToHost(kReportUri, report);
  EXPECT_EQ(m_host.requests().size(), before);
  EXPECT_EQ(log.count("could not pack record of uri"), 1U);
  report.packs = true;
  channel.getAudioHandler()->sendToHost(kReportUri, report);
  EXPECT_EQ(m_host.requests().size(), before + 1);
  releaseVoxtra(kSid);
}

TEST_F(SessionObjectScenarioTest, ManagerAndChannelLogTheirTextsAsTheyStand) {
  const test::LogCapture log;
  protocol::audiosdk::IVoxtra& channel = open();
  protocol::audiosdk::IVoxtraMgr* manager = getVoxtra(kSid);
  manager->getVoxtraCount();
  ps::SessionEventCanSendVoice allow;
  channel.onSessionEvent(&allow);
  channel.rebind(kSid + 1, kSid);
  releaseVoxtra(kSid + 1);

  EXPECT_TRUE(log.has(u"[audiosdk] VoxtraMgr::getInstance, enter. sid =  4700"));
  EXPECT_TRUE(log.has(u"[audiosdk] VoxtraMgr::addModlue exit, session already exist, sid= 4700"));
  EXPECT_TRUE(log.has(u"[audiosdk] VoxtraMgr::getVoxtraCount, count =  1"));
  EXPECT_TRUE(log.has(u"[audiosdk] $$Set can send voice: 1"));
  EXPECT_TRUE(log.has(u"[audiosdk] VoxtraMgr::rebind enter, sid =  4701,  asid = , 4700"));
  EXPECT_TRUE(log.has(u"[audiosdk] Voxtra::~Voxtra enter, sid= 4700"));
  EXPECT_TRUE(log.has(u"[audiosdk] CAudioJitterBuffer::clearJitters4Sid, sid =  4700"));
  EXPECT_TRUE(log.has(u"[audiosdk] VoxtraMgr::release, exit."));
}

TEST_F(SessionObjectScenarioTest, NoSecretReachesTheLogInAChannelsLife) {
  const test::LogCapture log;
  protocol::audiosdk::IVoxtra& channel = open();
  join(channel);
  m_clock.advance(15000);
  ps::SessionEventClose close;
  channel.onSessionEvent(&close);
  releaseVoxtra(kSid);
  m_clock.advance(15000);
  for (const std::u16string_view secret :
       {u"stored-password", u"stored-cookie", u"stored-ticket", u"joined-cookie", u"joined-password"}) {
    EXPECT_FALSE(log.mentions(secret)) << std::string(secret.begin(), secret.end());
  }
}

}  // namespace
