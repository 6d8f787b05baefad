#include "protocol/Link.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/protocol/WireBytes.h"

namespace protocol::session {
namespace {

using wire::fromHex;
using wire::packed;
using wire::spaced;
using wire::unpackedHex;

PLoginMediaProxy2 fullLogin() {
  PLoginMediaProxy2 login;
  static_cast<PLoginMediaProxy&>(login) = PLoginMediaProxy(0x14131211, 0x04030201, "ck", 0x34333231, 0x54535251);
  login.version = PLoginMediaProxy2::kCurrentVersion;
  login.clientVersion = "v1";
  login.ticket = "tkt";
  login.ispType = 0x64636261;
  login.areaType = 0x74737271;
  login.signalIps = {0x0100007f, 0x0200007f};
  login.signalIsps = {0x0b, 0x0c};
  login.signalAreas = {0x15, 0x16};
  login.sessionGroupId = 0x84838281;
  login.parentChannelId = 0x94939291;
  return login;
}

TEST(LinkRecords, UpRecordsPackTheirFieldsInOrder) {
  PMediaProxyPing ping;
  ping.uid = 0x04030201, ping.sid = 0x14131211, ping.time = 0x24232221, ping.loginStamp = 0x34333231;
  ping.flag = 0;  // a ping always says that the pid follows
  ping.pid = 0x44434241;

  PMediaProxyCheck check = PMediaProxyCheck::of(0x04030201u, 0x14131211u, 0x24232221u, 0x34333231u);
  PMediaProxyRealRtt2 rtt = PMediaProxyRealRtt2::of(0x04030201u, 0x14131211u, 150u, 42u);
  PLeaveMediaProxy leave;
  leave.uid = 0x04030201, leave.sid = 0x14131211, leave.loginStamp = 0x34333231;
  PLeaveMediaProxyUdp leaveUdp;
  static_cast<PLeaveMediaProxy&>(leaveUdp) = leave;

  PMediaProxyDetectPingRes answer(0x04030201, 0x14131211, 0x24232221, 0x34333231);
  answer.extras = {{0, "ok"}};

  const struct {
    const char* name;
    const tav::Marshallable& record;
    const char* bytes;
  } cases[] = {
      {"ping", ping, "01020304 11121314 21222324 31323334 01000000 41424344"},
      {"check", check, "01020304 11121314 21222324 31323334"},
      {"real rtt", rtt, "01020304 11121314 96000000 2a000000"},
      {"leave", leave, "01020304 11121314 31323334"},
      {"leave udp", leaveUdp, "01020304 11121314 31323334"},
      {"login", fullLogin(),
       "01020304 11121314 51525354 0200 636b 31323334"  // uid sid pid cookie loginStamp
       " 3f000000 0200 7631 0300 746b74"                // version clientVersion ticket
       " 61626364 71727374"                             // ispType areaType
       " 02000000 7f000001 7f000002"                    // signalIps
       " 02000000 0b000000 0c000000"                    // signalIsps
       " 02000000 15000000 16000000"                    // signalAreas
       " 81828384 91929394"},                           // sessionGroupId parentChannelId
      {"empty login", PLoginMediaProxy2(),
       "00000000 00000000 00000000 0000 00000000 01000000 0000 0000 00000000 00000000"
       " 00000000 00000000 00000000 00000000 00000000"},
      {"detect ping answer", answer, "01020304 11121314 21222324 31323334 01000000 00000000 0200 6f6b"},
      {"login answer with recorder", PLoginMediaProxyRes2::of(0x04030201u, 0x14131211u, uint16_t{0x1f5a}),
       "01020304 11121314 5a1f"},
  };
  for (const auto& c : cases) EXPECT_EQ(packed(c.record), spaced(c.bytes)) << c.name;
}

TEST(LinkRecords, AnswersReadTheProxysFields) {
  const auto pingRes = unpackedHex<PMediaProxyPingRes>("01020304 11121314 21222324");
  EXPECT_EQ(pingRes.time, 0x04030201u);
  EXPECT_EQ(pingRes.reserved1, 0x14131211u);
  EXPECT_EQ(pingRes.reserved2, 0x24232221u);

  const auto pingRes2 = unpackedHex<PMediaProxyPingRes2>("01020304 11121314 21222324 31323334");
  EXPECT_EQ(pingRes2.time, 0x04030201u);
  EXPECT_EQ(pingRes2.proxyTime, 0x34333231u);

  EXPECT_EQ(unpackedHex<PMediaProxyCheckRes>("01020304 11121314 21222324").time, 0x04030201u);
  EXPECT_EQ(unpackedHex<PLoginMediaProxyRes2>("01020304 11121314 5a1f").recorderPort, 0x1f5a);

  const auto detect = unpackedHex<PMediaProxyDetectPing>(
      "01020304 11121314 21222324 31323334  02000000  00000000 0100 61  05000000 0200 6262");
  EXPECT_EQ(detect.words, (std::array<uint32_t, 4>{0x04030201, 0x14131211, 0x24232221, 0x34333231}));
  EXPECT_EQ(detect.extras, (std::map<uint32_t, std::string>{{0, "a"}, {5, "bb"}}));
}

TEST(LinkRecords, PingReadsFlagAndPidOnlyWhenTheyAreThere) {
  const struct {
    const char* name;
    const char* bytes;
    uint32_t flag, pid;
  } cases[] = {
      {"stops after the login stamp", "01020304 11121314 21222324 31323334", 0, 0},
      {"flag 0, no pid", "01020304 11121314 21222324 31323334 00000000", 0, 0},
      {"flag 0 leaves what follows unread", "01020304 11121314 21222324 31323334 00000000 41424344", 0, 0},
      {"flag and pid", "01020304 11121314 21222324 31323334 01000000 41424344", 1, 0x44434241},
  };
  for (const auto& c : cases) {
    const auto ping = unpackedHex<PMediaProxyPing>(c.bytes);
    EXPECT_EQ(ping.uid, 0x04030201u) << c.name;
    EXPECT_EQ(ping.sid, 0x14131211u) << c.name;
    EXPECT_EQ(ping.time, 0x24232221u) << c.name;
    EXPECT_EQ(ping.loginStamp, 0x34333231u) << c.name;
    EXPECT_EQ(ping.flag, c.flag) << c.name;
    EXPECT_EQ(ping.pid, c.pid) << c.name;
  }
  EXPECT_THROW(unpackedHex<PMediaProxyPing>("01020304 11121314 21222324 31323334 01000000"), tav::UnpackError);
}

TEST(LinkRecords, AnswerCutShortIsAnUnpackError) {
  const struct {
    const char* name;
    std::function<void(std::string_view)> unpack;
    const char* bytes;
  } cases[] = {
      {"ping answer", [](auto b) { tav::unpacked<PMediaProxyPingRes>(b); }, "01020304 11121314 21222324"},
      {"ping answer 2", [](auto b) { tav::unpacked<PMediaProxyPingRes2>(b); }, "01020304 11121314 21222324 31323334"},
      {"login answer 2", [](auto b) { tav::unpacked<PLoginMediaProxyRes2>(b); }, "01020304 11121314 5a1f"},
      {"detect ping", [](auto b) { tav::unpacked<PMediaProxyDetectPing>(b); },
       "01020304 11121314 21222324 31323334 01000000 05000000 0200 6262"},
  };
  for (const auto& c : cases) {
    const std::string whole = fromHex(c.bytes);
    EXPECT_NO_THROW(c.unpack(whole)) << c.name;
    for (size_t size = 0; size < whole.size(); ++size)
      EXPECT_THROW(c.unpack(std::string_view(whole).substr(0, size)), tav::UnpackError) << c.name << " of " << size;
  }
}

}  // namespace
}  // namespace protocol::session
