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
    record.mediaLinkStat.masterIp = 0x0100007F;
    record.mediaLinkStat.masterPort = 0x31;
    record.mediaLinkStat.slaveIp = 0x0200007F;
    record.mediaLinkStat.tcpConnectCounts = {{0x0100007F, 2}};
    record.mediaLinkStat.udpConnectCounts = {{0x0100007F, 3}, {0x0200007F, 4}};
    record.tracking.recvStat.recvVoicePkts = 0x41;
    record.proxyIpDNS = u"pr\u00F6xy";
    return record;
  }
};

TEST_F(StatisticsUserTrace, RecordKeepsItsLinksAndMinuteInPlace) {
  const AbnormalRecord record = sampleRecord();
  const std::string bytes = u64(1700000000) + u32(0x21) + u32(0x22) + u32(0x23) + u32(0x24) + u8(1) + u8(0) + u8(1) +
                            record.mediaLinkStat.pack_to_string() + record.tracking.pack_to_string() + u32(10) +
                            u16('p') + u16('r') + u16(0xF6) + u16('x') + u16('y');
  expectWire(record, bytes);
}

TEST_F(StatisticsUserTrace, RecordTextShowsTheTimeAndTheLinks) {
  std::ostringstream text;
  text << sampleRecord();
  std::ostringstream tracking;
  tracking << sampleRecord().tracking;
  EXPECT_EQ(text.str(),
            "AbnormalRecord:{timestamp:Tue Nov 14 22:13:20 2023\n,sid:33,abnormalTimes:34,Duration:35,isDoubleLink:1,"
            "isCompactAudio:0,isMultiResend:1, proxyIpDNS:pr\xC3\xB6xy,rtt:36,\n"
            "mediaLinkStat:{masterIp:127.0.0.1,masterPort:49,masterTCPConnectedTime:0,masterUDPConnectedTime:0, "
            "slaveIp:127.0.0.2,slavePort:0,slaveTCPConnectedTime:0,slaveUDPConnectedTime:0,"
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
