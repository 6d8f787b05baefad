#include "protocol/StatisticsUserTrace.h"

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "tests/protocol/WireBytes.h"

namespace protocol::session {
namespace {

using wire::expectWire;
using wire::str16;
using wire::u16;
using wire::u32;
using wire::u64;
using wire::u8;

class StatisticsUserTrace : public testing::Test {
 protected:
  // The record's text gives local time.
  static void SetUpTestSuite() {
#ifdef _WIN32
    _putenv_s("TZ", "UTC");
    _tzset();
#else
    setenv("TZ", "UTC", 1);  // NOLINT(concurrency-mt-unsafe): before any test of the suite starts a thread
    tzset();
#endif
  }

  static AbnormalRecord sampleRecord() {
    AbnormalRecord record;
    record.timestamp = 1700000000;  // Tue Nov 14 22:13:20 2023
    record.sid = 0x21;
    record.abnormalTimes = 0x22;
    record.duration = 0x23;
    record.rtt = 0x24;
    record.isDoubleLink = true;
    record.isCompactAudio = false;
    record.isMultiResend = true;
    PAudioMediaLinkStat& links = record.mediaLinkStat;
    links.uid = 0x61;
    links.sid = 0x62;
    links.version = "m";
    links.masterIp = 0x0100007F;
    links.masterPort = 0x31;
    links.slaveIp = 0x0200007F;
    links.slavePort = 0x32;
    links.masterTCPConnectedTime = 0x33;
    links.masterUDPConnectedTime = 0x34;
    links.slaveTCPConnectedTime = 0x35;
    links.slaveUDPConnectedTime = 0x36;
    links.tcpConnectCounts = {{0x0100007F, 2}};
    links.udpConnectCounts = {{0x0100007F, 3}, {0x0200007F, 4}};
    record.tracking.frameArriveCount = 0x51;
    record.tracking.recvStat.version = "t";
    record.tracking.recvStat.recvVoicePkts = 0x52;
    record.tracking.jitterBufferLenStat.avg = 0x53;
    record.proxyIpDNS = u"pr\u00F6xy";
    return record;
  }
};

std::string zeroWords(size_t count) { return std::string(4 * count, '\0'); }

TEST_F(StatisticsUserTrace, RecordKeepsItsLinksAndMinuteInPlace) {
  const std::string links = u8(2) + u32(0x61) + u32(0x62) + str16("m") +                   // type, ids, version
                            u32(0x0100007F) + u32(0x31) + u32(0x0200007F) + u32(0x32) +    // master, slave
                            u32(0x33) + u32(0x34) + u32(0x35) + u32(0x36) +                // logged-in times
                            u32(1) + u32(0x0100007F) + u32(2) +                            // TCP connects
                            u32(2) + u32(0x0100007F) + u32(3) + u32(0x0200007F) + u32(4);  // UDP connects
  // The receive block: layout 3, no ids, its version, seven counters, then the received packets and the rest.
  const std::string receive = u8(3) + zeroWords(2) + str16("t") + zeroWords(7) + u32(0x52) + zeroWords(2 + 8 + 6 + 4);
  // Frames and packets sent, the receive block, pings, texts and the down link, then the jitter average first.
  const std::string tracking = u32(0x51) + zeroWords(1) + receive + zeroWords(4 + 4 + 2) + u32(0x53) + zeroWords(4);
  const std::string bytes = u64(1700000000) + u32(0x21) + u32(0x22) + u32(0x23) + u32(0x24) + u8(1) + u8(0) + u8(1) +
                            links + tracking + u32(10) + u16('p') + u16('r') + u16(0xF6) + u16('x') + u16('y');
  expectWire(sampleRecord(), bytes);
}

TEST_F(StatisticsUserTrace, EachFlagHasAByteOfItsOwn) {
  constexpr size_t kFlagsAt = 8 + 4 * 4;
  struct Case {
    bool doubleLink, compactAudio, multiResend;
  };
  for (const Case& c : {Case{true, false, false}, Case{false, true, false}, Case{false, false, true}}) {
    SCOPED_TRACE(testing::Message() << c.doubleLink << c.compactAudio << c.multiResend);
    AbnormalRecord record;
    record.isDoubleLink = c.doubleLink;
    record.isCompactAudio = c.compactAudio;
    record.isMultiResend = c.multiResend;
    std::string bytes = record.pack_to_string();
    EXPECT_EQ(bytes.substr(kFlagsAt, 3), u8(c.doubleLink) + u8(c.compactAudio) + u8(c.multiResend));

    // Any byte but 0 reads as set.
    for (size_t i = 0; i < 3; ++i) bytes[kFlagsAt + i] = static_cast<char>(bytes[kFlagsAt + i] * 7);
    const auto read = tav::unpacked<AbnormalRecord>(bytes);
    EXPECT_EQ(read.isDoubleLink, c.doubleLink);
    EXPECT_EQ(read.isCompactAudio, c.compactAudio);
    EXPECT_EQ(read.isMultiResend, c.multiResend);
  }
}

TEST_F(StatisticsUserTrace, RecordTextShowsTheTimeAndTheLinks) {
  std::ostringstream text;
  text << sampleRecord();
  std::ostringstream tracking;
  tracking << sampleRecord().tracking;
  EXPECT_EQ(text.str(),
            "AbnormalRecord:{timestamp:Tue Nov 14 22:13:20 2023\n,sid:33,abnormalTimes:34,Duration:35,isDoubleLink:1,"
            "isCompactAudio:0,isMultiResend:1, proxyIpDNS:pr\xC3\xB6xy,rtt:36,\n"
            "mediaLinkStat:{masterIp:127.0.0.1,masterPort:49,masterTCPConnectedTime:51,masterUDPConnectedTime:52, "
            "slaveIp:127.0.0.2,slavePort:50,slaveTCPConnectedTime:53,slaveUDPConnectedTime:54,"
            "IP/TCP_ConnectCount:[(127.0.0.1:2)],\nIP/UDP_ConnectCount:[(127.0.0.1:3),(127.0.0.2:4)]},\n"
            "MediaProtoTracking:" +
                tracking.str() + "}");
}

TEST_F(StatisticsUserTrace, ProxyAddressIsShownAsUtf8) {
  struct Case {
    std::u16string address;
    std::string shown;
  };
  const Case cases[] = {
      {u"10.0.0.1", "10.0.0.1"},
      {u"\u4EE3\u7406", "\xE4\xBB\xA3\xE7\x90\x86"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t{0xD800}) + u"x", "\xEF\xBF\xBDx"},  // a lone surrogate from a damaged file
  };
  for (const Case& c : cases) {
    AbnormalRecord record;
    record.proxyIpDNS = c.address;
    std::ostringstream text;
    text << record;
    EXPECT_NE(text.str().find(", proxyIpDNS:" + c.shown + ",rtt:"), std::string::npos) << text.str();
  }
}

TEST_F(StatisticsUserTrace, StampThatIsNoCalendarTimeIsWrittenAsItsNumber) {
  for (uint64_t stamp : {uint64_t{0xFFFFFFFFFFFFFFFF}, uint64_t{0x8000000000000000}, uint64_t{400000000000000}}) {
    AbnormalRecord record;
    record.timestamp = stamp;
    std::ostringstream text;
    text << record;
    EXPECT_EQ(text.str().rfind("AbnormalRecord:{timestamp:" + std::to_string(stamp) + ",sid:0,", 0), 0u) << text.str();
  }
}

TEST_F(StatisticsUserTrace, TraceTextFollowsTheUidAndItsType) {
  EXPECT_EQ(PClientMediaTraceInfo::kUri, 232962u);
  PClientMediaTraceInfo info;
  info.uid = 0x11;
  info.text = "a<br/>b";
  expectWire(info, u32(0x11) + u16(1) + str16("a<br/>b"));
}

}  // namespace
}  // namespace protocol::session
