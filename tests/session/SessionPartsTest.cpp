#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/qvbase/Databases.h"
#include "platform/tamrin/ProtoA2U.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "session/BroadcastThrottle.h"
#include "session/ChannelTables.h"
#include "session/FieldNames.h"
#include "session/MediaParamCopy.h"
#include "session/SpeakerTable.h"
#include "session/VideoPublisherList.h"
#include "tests/support/LogCapture.h"

namespace fn = fieldnames;

namespace {

TEST(BroadcastRoles, EachMaskBitLetsItsRolesThrough) {
  struct Case {
    int32_t role;
    uint8_t mask;
    bool accepted;
  };
  const Case cases[] = {
      {400, 0x00, true},  {7, 0x01, true},   {25, 0x10, true},   {26, 0x10, false},  {88, 0x08, true},
      {66, 0x08, true},   {67, 0x08, false}, {100, 0x04, true},  {101, 0x04, false}, {150, 0x02, true},
      {149, 0x02, false}, {-1, 0x10, true},  {150, 0x1C, false}, {0, 0x00, false},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(isBroadcastRoleAccepted(each.role, each.mask), each.accepted) << each.role << " " << int{each.mask};
  }
}

TEST(BroadcastThrottle, OneNoticePerUserInTenMinutesAndQuietUsersAreForgotten) {
  BroadcastThrottle throttle;
  EXPECT_TRUE(throttle.admit(7, 1000));
  EXPECT_FALSE(throttle.admit(7, 1600));  // 600 seconds is still inside
  EXPECT_TRUE(throttle.admit(7, 1601));
  EXPECT_TRUE(throttle.admit(8, 1601));
  // Long after, a purge leaves only the user just heard.
  EXPECT_TRUE(throttle.admit(9, 5000));
  EXPECT_EQ(throttle.size(), 1U);
}

TEST(MediaParamCopy, AccumulatesAndKeepsOnlyKnownTransportStyles) {
  MediaParamCopy copy;
  copy.merge({{0x1003, 5}, {0x180, 2}});
  copy.merge({{0x1003, 6}});
  EXPECT_EQ(copy.get(0x1003), 6U);
  EXPECT_EQ(copy.get(0x180), 2U);
  copy.merge({{0x180, 7}});
  EXPECT_EQ(copy.find(0x180), 0U);
  EXPECT_FALSE(copy.find(0x13c).has_value());
}

TEST(SpeakerTable, OnlyANewFirstSequenceCounts) {
  SpeakerTable speakers;
  EXPECT_FALSE(speakers.update(5, 0));  // unknown speakers count as 0
  EXPECT_TRUE(speakers.update(5, 40));
  EXPECT_FALSE(speakers.update(5, 40));
  EXPECT_TRUE(speakers.update(5, 80));
}

TEST(VideoPublisherList, OtherPublishersAreThoseBesideTheOwnUser) {
  VideoPublisherList list;
  EXPECT_FALSE(list.hasOther(10));
  list.set({10});
  EXPECT_FALSE(list.hasOther(10));
  EXPECT_TRUE(list.contains(10));
  list.set({11});
  EXPECT_TRUE(list.hasOther(10));
  list.set({10, 10});
  EXPECT_TRUE(list.hasOther(10));
}

// A channel's tables as a host fills them.
class ChannelTablesTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kSid = 91001, kUid = 91002, kPid = 91003;

  void SetUp() override {
    const auto session = Data::openDatabase(kSid);
    session->createTable(fn::tblUinfo)
        ->setRow(kUid, Data::Row().setU32(fn::dwRole, 150).setBool(fn::bVipLiangNumber, true));
    session->createTable(fn::tblUinfo)->setRow(7, Data::Row().setBool(fn::bIsIgnoreVoice, true).setU32(fn::dwRole, 1));
    session->createTable(fn::tblChannelData)
        ->setRow(kPid, Data::Row().setU8(fn::btCodecRate, 0).setU32(fn::dwPid, kSid).setU8(fn::btMediaTransType, 1));
    const auto channel = session->createFieldSet(fn::fldChannelData);
    channel->setU8(fn::fldBtCodecRate, 4);
    channel->setInt(fn::bHugeChannel, 1);
    const auto login = Data::openDatabase(kUid);
    const auto user = login->createFieldSet(fn::tblLoginUInfo);
    user->beginUpdate();
    user->setU32(fn::dwUid, kUid);
    user->setString(fn::strNick, u"nick");
    user->setU32(fn::dwIspType, 2);
    user->setString(fn::strPasswd, u"pass-word-9");
    user->setBlob(fn::blobCookie, "");
    user->setBlob(fn::blobTicket, "ticket-8");
    user->endUpdate();
  }

  void TearDown() override {
    Data::closeDatabase(kSid);
    Data::closeDatabase(kUid);
  }
};

TEST_F(ChannelTablesTest, AnswersFromTheFilledTables) {
  ChannelTables tables;
  tables.open(kSid, kUid);
  EXPECT_TRUE(tables.isIgnoreVoice(7));
  EXPECT_FALSE(tables.isIgnoreVoice(kUid));
  EXPECT_FALSE(tables.isIgnoreText(12345));
  EXPECT_EQ(tables.getRole(kUid), 150U);
  EXPECT_TRUE(tables.isVipLiangNumber(kUid));
  EXPECT_FALSE(tables.isVipLiangNumber(7));  // other fields, but not that one
  EXPECT_EQ(tables.getCodecRate(kPid), 4U);  // the sub-channel leaves it to the channel
  EXPECT_EQ(tables.getTableMediaTransType(kPid), 1U);
  EXPECT_EQ(tables.getParentChannelId(kPid), kSid);
  EXPECT_TRUE(tables.isHugeChannel());
  EXPECT_FALSE(tables.isGetMediaProxyFromLinkd());
  EXPECT_EQ(tables.getSGroupId(), 0U);
  EXPECT_TRUE(tables.saveMPRecorderAddr(0x0100007F, 5000));
}

TEST_F(ChannelTablesTest, TheChannelsCodecRateFollowsItsFieldSetUpdateByUpdate) {
  ChannelTables tables;
  tables.open(kSid, kUid);
  const auto channel = Data::queryDatabase(kSid)->getFieldSet(fn::fldChannelData);
  channel->setU8(fn::fldBtCodecRate, 8);
  EXPECT_EQ(tables.getVoiceSettings(kPid).codecRate, 8U);
  channel->beginUpdate();
  channel->setU8(fn::fldBtCodecRate, 3);
  EXPECT_EQ(tables.getCodecRate(kPid), 8U);  // an update reaches readers when it ends
  channel->endUpdate();
  EXPECT_EQ(tables.getCodecRate(kPid), 3U);
  // The channel's own row, once it names a rate, comes first; the style rides with it.
  Data::queryDatabase(kSid)
      ->getTable(fn::tblChannelData)
      ->setRow(kPid, Data::Row().setU8(fn::btCodecRate, 1).setU8(fn::btStyle, 2));
  EXPECT_EQ(tables.getVoiceSettings(kPid).codecRate, 1U);
  EXPECT_EQ(tables.getVoiceSettings(kPid).style, 2U);
  tables.close();
  channel->setU8(fn::fldBtCodecRate, 5);  // tells nobody
}

TEST_F(ChannelTablesTest, CopiesTheUserAndKeepsACookieThatCameEmpty) {
  ChannelTables tables;
  tables.open(kSid, kUid);
  ProtoUInfo info;
  info.setCookie("earlier");
  tables.loadUInfo(info);
  EXPECT_EQ(info.getUid(), kUid);
  EXPECT_EQ(info.getNick(), "nick");
  EXPECT_EQ(info.getIspType(), 2U);
  EXPECT_EQ(info.getCookie(), "earlier");
  EXPECT_EQ(info.getTicket(), "ticket-8");
}

TEST_F(ChannelTablesTest, LogsItsLinesAsTheyStandAndNoSecret) {
  Data::openDatabase(kSid)->createTable(fn::tblSessLinks)->setRow(1, Data::Row().setU32(fn::dwIp, 0x0100007F));
  const test::LogCapture log;
  ChannelTables tables;
  tables.open(kSid, kUid);
  ProtoUInfo info;
  info.setCookie("cookie-7");
  tables.loadUInfo(info);
  EXPECT_EQ(info.getPassword(), "pass-word-9");
  tables.getParentChannelId(kPid);
  std::vector<SignalProxyInfo> proxies;
  tables.getSignalInfo(proxies);
  tables.saveMPRecorderAddr(0x0100007F, 5000);
  tables.close();
  tables.open(0xFFFF0001, kUid);

  EXPECT_TRUE(log.has(u"[audiosdk] AudioDataCenter::loadUInfo, empty cookie.", "Voxtrum"));
  EXPECT_TRUE(log.has(u"[audiosdk] AudioDataCenter::loadUInfo, isp/area= 2, 0", "Voxtrum"));
  EXPECT_TRUE(log.has(u"[audiosdk] VoxtraDataCenter::getParentChannelId, subId/parentId  91003,  , 91001", "Voxtrum"));
  EXPECT_TRUE(log.has(u"[audiosdk] SIGNAL PROXY:  127.0.0.1", "Voxtrum"));
  EXPECT_TRUE(log.has(u"query session database failed sid = 4294901761", "Morvane"));
  EXPECT_FALSE(log.mentions(u"pass-word-9"));
  EXPECT_FALSE(log.mentions(u"ticket-8"));
  EXPECT_FALSE(log.mentions(u"cookie-7"));
}

TEST(ChannelTables, WithoutDatabasesEveryAnswerIsNeutral) {
  ChannelTables tables;
  tables.open(0xFFFF0001, 0xFFFF0002);
  EXPECT_FALSE(tables.isIgnoreVoice(1));
  EXPECT_EQ(tables.getRole(1), 0U);
  EXPECT_EQ(tables.getCodecRate(1), 0xFFFFFFFFU);
  EXPECT_EQ(tables.getSGroupId(), 0xFFFFFFFFU);
  EXPECT_EQ(tables.getClientVersion(), "");
  EXPECT_FALSE(tables.saveMPRecorderAddr(1, 2));
  std::vector<std::pair<uint32_t, uint32_t>> ips;
  tables.getLoginIpList(ips);
  EXPECT_TRUE(ips.empty());
  ProtoUInfo info;
  tables.loadUInfo(info);
  EXPECT_EQ(info.getUid(), 0U);
}

}  // namespace
