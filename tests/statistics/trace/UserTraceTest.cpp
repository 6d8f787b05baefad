/*
 * Runs UserTraceCore against a fake channel, a manual clock and a folder of its own. Tests add to
 * the core's live counters, pass a minute, and then look at the kept records, the texts given to
 * the channel, the log and the records file. Abnormal minutes become records that flush writes to
 * the file and the next core's init reads back, so several tests run two cores in turn on one
 * folder. Trace texts depend on the setting and on whether the fake channel accepts them; one that
 * was refused waits for a later login or minute.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "UserTraceRig.h"
#include "foundation/AudioEventMessage.h"
#include "foundation/SignalMsg.h"
#include "platform/qvutility/ufile.h"
#include "platform/tav/Marshallable.h"
#include "statistics/trace/AbnormalRecordFile.h"
#include "statistics/trace/UserTraceCore.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFolder.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;
using usertrace_test::FakeChannel;

constexpr uint32_t kSid = 4321;
constexpr uint32_t kMinuteMs = 60'000;

class UserTraceTest : public testing::Test {
 protected:
  UserTraceTest() { m_channel.folder = m_folder.path(); }

  // The path that the core reads in init and writes in flush. Tests also fill it directly to stage
  // old, damaged or foreign content.
  std::filesystem::path file() const { return m_folder.path() / "VoxtraException.trace"; }

  /// One minute in which the engine threw away a quarter of what it played: abnormal.
  static void countDiscardingMinute(MediaProtoTracking& live) {
    // Added to the totals, not assigned: the core works with the difference since the last minute,
    // so each call yields the same 300/300/100/25 again, however often it is repeated.
    live.recvStat.recvVoicePkts += 300;
    live.recvStat.sendToAudioFrames += 300;
    live.recvStat.playedFrames += 100;
    live.recvStat.discardFrames += 25;
  }
  /// One minute of plenty of voice: normal.
  static void countGoodMinute(MediaProtoTracking& live) {
    live.recvStat.recvVoicePkts += 600;
    live.recvStat.sendToAudioFrames += 600;
    live.recvStat.playedFrames += 600;
  }

  void passMinute(UserTraceCore& trace) {
    // The clock moves first, so the minute's record is stamped with the end of the minute and its
    // duration includes it.
    m_clock.advance(kMinuteMs);
    trace.onMinute();
  }

  rig::ManualClock m_clock;
  test::LogCapture m_log;
  test::TestFolder m_folder{"usertrace"};
  FakeChannel m_channel;
};

TEST_F(UserTraceTest, AnAbnormalMinuteSurvivesIntoTheNextChannel) {
  {
    UserTraceCore first(m_channel);
    first.init(kSid);
    // No file exists yet on the first run, which costs a log line and nothing else.
    EXPECT_THAT(m_log.with("AudioUserTrace::initAbnormalRecords, Failed to open file "), SizeIs(1));

    // Links and context are set before the abnormal minute, since the record saved in that minute
    // has to carry them.
    m_channel.links.masterIp = 0x0100007F;
    m_channel.context = {.rtt = 120, .isDoubleLink = true, .isMultiResend = true, .proxyIpDNS = u"10.1.2.3"};
    countGoodMinute(first.getMediaProtoTracking());
    passMinute(first);
    countDiscardingMinute(first.getMediaProtoTracking());
    passMinute(first);

    EXPECT_EQ(m_channel.emittedReceived, (std::vector<uint32_t>{600, 300})) << "each minute goes on, judged or not";
    EXPECT_THAT(m_log.with("Abnormal: lost/discarded/played frames are0/25/100"), SizeIs(1));
    EXPECT_THAT(m_log.with("One abnormal record is saved"), SizeIs(1));
    first.flush();
    EXPECT_THAT(m_log.with("1 abnormal records are successfully written to "), SizeIs(1));
    // Flush hands the records over to the file and empties the list.
    EXPECT_THAT(first.records(), IsEmpty());
  }

  // Cleared so that the counts of log lines below belong to the second core alone.
  m_log.clear();
  UserTraceCore next(m_channel);
  next.init(kSid);
  EXPECT_THAT(m_log.with("1 abnormal records are read from file "), SizeIs(1));
  ASSERT_THAT(next.records(), SizeIs(1));
  const protocol::session::AbnormalRecord& record = next.records().front();
  // The good minute and the abnormal one have both passed: 2 x 60 seconds.
  EXPECT_EQ(record.timestamp, rig::ManualClock::kStartSeconds + 120);
  EXPECT_EQ(record.sid, kSid);
  EXPECT_EQ(record.abnormalTimes, 1u);
  EXPECT_EQ(record.duration, 120u) << "the first record counts from the start of the trace";
  EXPECT_EQ(record.rtt, 120u);
  EXPECT_TRUE(record.isDoubleLink);
  // Left out of the context above, so it holds its default; the two flags around it show that the
  // three are not mixed up in the file.
  EXPECT_FALSE(record.isCompactAudio);
  EXPECT_TRUE(record.isMultiResend);
  EXPECT_EQ(record.proxyIpDNS, u"10.1.2.3");
  EXPECT_EQ(record.mediaLinkStat.masterIp, 0x0100007Fu);
  EXPECT_EQ(record.tracking.recvStat.recvVoicePkts, 300u) << "the minute's own counts, not the totals";
  EXPECT_EQ(record.tracking.recvStat.discardFrames, 25u);

  // The old record stays in front of this session's, and a second push counts from the first.
  countDiscardingMinute(next.getMediaProtoTracking());
  passMinute(next);
  ASSERT_THAT(next.records(), SizeIs(2));
  EXPECT_EQ(next.records().front().timestamp, record.timestamp);
  next.flush();
  AbnormalRecords again;
  // Parsed straight from the file, without a third core, to show that flush wrote the old record
  // together with the new one.
  ASSERT_EQ(AbnormalRecordFile::parse(*QvUtility::ufile::ReadFileData(file()), again),
            AbnormalRecordFile::Content::kRead);
  EXPECT_THAT(again, SizeIs(2));
}

TEST_F(UserTraceTest, TheFortyFirstAbnormalMinuteDropsTheOldest) {
  UserTraceCore trace(m_channel);
  trace.init(kSid);
  for (int minute = 0; minute < 41; ++minute) {
    countDiscardingMinute(trace.getMediaProtoTracking());
    passMinute(trace);
  }
  ASSERT_THAT(trace.records(), SizeIs(40));
  // The record of the first minute was stamped start + 60, so the second one, at start + 120, is
  // now in front.
  EXPECT_EQ(trace.records().front().timestamp, rig::ManualClock::kStartSeconds + 120) << "the first one is gone";
  // A later record's duration runs from the record before it, here one minute earlier.
  EXPECT_EQ(trace.records().back().duration, 60u);

  trace.flush();
  AbnormalRecords stored;
  ASSERT_EQ(AbnormalRecordFile::parse(*QvUtility::ufile::ReadFileData(file()), stored),
            AbnormalRecordFile::Content::kRead);
  EXPECT_THAT(stored, SizeIs(40));
}

TEST_F(UserTraceTest, MoreRecordsThanItKeepsFromTheFileGiveWayOneByOne) {
  AbnormalRecords many(60);
  // The sid numbers the records by position, so the check below can tell which one gave way.
  for (size_t i = 0; i < many.size(); ++i) many[i].sid = static_cast<uint32_t>(i);
  ASSERT_TRUE(AbnormalRecordFile::write(m_folder.path(), many));

  UserTraceCore trace(m_channel);
  trace.init(kSid);
  countDiscardingMinute(trace.getMediaProtoTracking());
  passMinute(trace);
  // Loading does not trim the list to 40. A new record removes just one from the front, so 60 - 1
  // + 1 stays 60, and sid 0 is the one that went.
  ASSERT_THAT(trace.records(), SizeIs(60));
  EXPECT_EQ(trace.records().front().sid, 1u);
  EXPECT_EQ(trace.records().back().sid, kSid);
}

// What a damaged or foreign file holds is read over with a log line; the session starts without records, and the
// file stays as it is unless an abnormal minute follows.
TEST_F(UserTraceTest, AFileThatIsNoListOfRecordsCostsALogLine) {
  protocol::session::AbnormalRecord record;
  record.sid = 9;
  const std::string one = record.pack_to_string();
  std::string randomBytes(3000, '\0');
  // A fixed seed keeps the bytes, and so the outcome, the same on each run.
  std::mt19937 random(7);
  for (char& byte : randomBytes) byte = static_cast<char>(random());
  // The first two bytes are the record count, low byte first. A count of 5 passes the size check,
  // so the failure has to come from unpacking the records.
  randomBytes[0] = 5;
  randomBytes[1] = 0;

  // The count bytes 0x90 0x01 make 0x0190 = 400. Lengths are given to std::string where the
  // literal could hold a zero byte, which would otherwise end it early. In the cut case the first
  // record is whole, yet it is not kept either.
  const struct {
    const char* what;
    std::string bytes;
    const char* logged;
  } cases[] = {
      {"empty", "", "AudioUserTrace::initAbnormalRecords, not enough size of content"},
      {"one byte", std::string(1, '\x01'), "AudioUserTrace::initAbnormalRecords, not enough size of content"},
      {"count of 400", std::string("\x90\x01", 2) + one, "The records count(400) read from local file is too big."},
      {"count of 65535", std::string("\xFF\xFF", 2), "The records count(65535) read from local file is too big."},
      {"cut in the second record", std::string("\x02\x00", 2) + one + one.substr(0, one.size() - 1),
       "Error unpacking the content during reading abnormal records from file "},
      {"random", randomBytes, "Error unpacking the content during reading abnormal records from file "},
  };
  for (const auto& damaged : cases) {
    SCOPED_TRACE(damaged.what);
    // Each case overwrites the file left by the case before, so the order of the cases does not
    // matter.
    ASSERT_TRUE(QvUtility::ufile::WriteFileData(file(), damaged.bytes));
    m_log.clear();
    UserTraceCore trace(m_channel);
    trace.init(kSid);
    EXPECT_THAT(m_log.with(damaged.logged), SizeIs(1));
    EXPECT_THAT(trace.records(), IsEmpty());

    trace.flush();
    EXPECT_THAT(m_log.with("No abnormal records to write to local file"), SizeIs(1));
    // With nothing to write, flush leaves the file's bytes alone and does not replace them with an
    // empty list.
    EXPECT_EQ(QvUtility::ufile::ReadFileData(file()), damaged.bytes);
  }
}

TEST_F(UserTraceTest, BytesAfterTheLastRecordAreIgnored) {
  protocol::session::AbnormalRecord record;
  record.sid = 9;
  // The count of 1 decides where reading stops, so the four bytes after the record are not taken
  // for another one.
  ASSERT_TRUE(QvUtility::ufile::WriteFileData(file(), std::string("\x01\x00", 2) + record.pack_to_string() + "tail"));
  UserTraceCore trace(m_channel);
  trace.init(kSid);
  ASSERT_THAT(trace.records(), SizeIs(1));
  EXPECT_EQ(trace.records().front().sid, 9u);
}

TEST_F(UserTraceTest, ARecordOfAnOlderLayoutSurvivesItsRewrite) {
  protocol::session::AbnormalRecord older, later;
  // The type tells the reader which layout follows, so it must agree with the bytes cut out below.
  older.tracking.recvStat.type = 1;  // its counters end after the engine's answers
  older.tracking.recvStat.recvVoicePkts = 5;
  later.sid = 9;
  // The older layout's counters as it wrote them: its form is the full one without the last ten u32.
  std::string olderBytes = older.pack_to_string();
  // The number of bytes behind the receive counters in the packed record, found by searching for
  // their packed form. The counters end at size - tail, so the erase below starts 40 bytes before
  // that point and removes their last ten u32.
  const size_t tail = olderBytes.size() - olderBytes.find(older.tracking.recvStat.pack_to_string()) -
                      older.tracking.recvStat.pack_to_string().size();
  olderBytes.erase(olderBytes.size() - tail - 10 * sizeof(uint32_t), 10 * sizeof(uint32_t));
  // The newer record comes second on purpose: if the older one were read with the wrong length,
  // the second would start at the wrong byte.
  ASSERT_TRUE(
      QvUtility::ufile::WriteFileData(file(), std::string("\x02\x00", 2) + olderBytes + later.pack_to_string()));

  UserTraceCore trace(m_channel);
  trace.init(kSid);
  ASSERT_THAT(trace.records(), SizeIs(2));
  countDiscardingMinute(trace.getMediaProtoTracking());
  passMinute(trace);
  trace.flush();

  UserTraceCore next(m_channel);
  next.init(kSid);
  // Two records from the old file and one new one. The rewrite has to store the older record in a
  // form that matches its type, or those behind it would not read.
  ASSERT_THAT(next.records(), SizeIs(3)) << "the rewritten file reads whole";
  EXPECT_EQ(next.records()[0].tracking.recvStat.recvVoicePkts, 5u);
  EXPECT_EQ(next.records()[1].sid, 9u);
}

TEST_F(UserTraceTest, AFolderThatCannotBeWrittenCostsALogLine) {
  // The folder's place is taken by a file, so neither the folder nor the records can be made.
  ASSERT_TRUE(QvUtility::ufile::WriteFileData(m_folder.path() / "taken", "not a folder"));
  m_channel.folder = m_folder.path() / "taken";
  UserTraceCore trace(m_channel);
  trace.init(kSid);
  countDiscardingMinute(trace.getMediaProtoTracking());
  passMinute(trace);

  trace.flush();
  const std::vector<std::string> failed = m_log.with("Failed to write abnormal records to ");
  ASSERT_THAT(failed, SizeIs(1));
  EXPECT_THAT(failed.front(), HasSubstr("VoxtraException.trace with errno:"));
  // The error number has to be the one of the failed write; a 0 would mean that it was lost before
  // logging.
  EXPECT_THAT(failed.front(), testing::Not(HasSubstr("errno:0")));
  EXPECT_EQ(QvUtility::ufile::ReadFileData(m_folder.path() / "taken"), "not a folder");
}

TEST_F(UserTraceTest, TheUserTraceSendsItsTextsOnlyWhileItIsOn) {
  UserTraceCore trace(m_channel);
  trace.init(kSid);
  countGoodMinute(trace.getMediaProtoTracking());
  passMinute(trace);
  // A login while the trace is off does not use up this proxy's first login; the same address
  // still brings its text after switching on.
  trace.onMasterConnected(0x0100007F);
  EXPECT_THAT(m_channel.traces, IsEmpty()) << "off: minutes and logins stay in the log";

  // Switching on sends what is kept at once, and takes the minute so far.
  countDiscardingMinute(trace.getMediaProtoTracking());
  trace.setUserTrace(5);
  EXPECT_THAT(m_log.with("[audiosdk] User trace is set to  5,  Sending all trace info"), SizeIs(1));
  ASSERT_THAT(m_channel.traces, SizeIs(1));
  const protocol::session::PClientMediaTraceInfo& all = m_channel.traces.back();
  EXPECT_EQ(all.uid, 77u);
  EXPECT_EQ(all.type, 1u);
  // The good minute left no record, so this one comes from the counts added just before switching:
  // the partial minute is judged as well.
  EXPECT_THAT(all.text, testing::StartsWith("AbnormalRecords:[AbnormalRecord:{timestamp:"));
  EXPECT_THAT(all.text, HasSubstr("]<br/>CurrentSessionTraceInfo:{POnGetMediaProxyInfo:"));
  // Just the 300 since the last minute, not the total of 900.
  EXPECT_THAT(all.text, HasSubstr("AudioTracking:{recvVoicePkts:300,"));
  EXPECT_EQ(all.text.find('\n'), std::string::npos);
  EXPECT_THAT(m_channel.emittedReceived, SizeIs(1)) << "the minute taken on switching is not reported";
  EXPECT_THAT(m_log.with("All trace infos are sent:"), SizeIs(1));

  trace.setUserTrace(5);
  EXPECT_THAT(m_channel.traces, SizeIs(1)) << "the same value again does nothing";

  // Each proxy's first login while the trace is on brings the session's proxy lists.
  trace.onMasterConnected(0x0100007F);
  trace.onMasterConnected(0x0100007F);
  trace.onMasterConnected(0x0200007F);
  ASSERT_THAT(m_channel.traces, SizeIs(3));
  EXPECT_THAT(m_channel.traces[1].text, testing::StartsWith("CurrentSessionTraceInfo:{POnGetMediaProxyInfo:"));

  passMinute(trace);
  ASSERT_THAT(m_channel.traces, SizeIs(4));
  // Switching on already took the counts, and nothing has been added since, so this minute starts
  // from 0.
  EXPECT_THAT(m_channel.traces.back().text, testing::StartsWith("AudioTracking:{recvVoicePkts:0,"));

  trace.setUserTrace(0);
  EXPECT_THAT(m_log.with("[audiosdk] User trace is disabled"), SizeIs(1));
  passMinute(trace);
  trace.onMasterConnected(0x0300007F);
  EXPECT_THAT(m_channel.traces, SizeIs(4));

  // The jitter buffer's counter traces go out whatever the setting.
  AudioEventMessage_FuncCallCouters counters;
  counters.kind = CallFlowKind::kDiscard;
  counters.durationMs = 1500;
  // Given out of order and with a zero count to show both rules of the text: entries are sorted by
  // their first number, and those with a count of 0 are left out, giving (7:1),(12:3).
  counters.counts = {{12, 3}, {40, 0}, {7, 1}};
  trace.onCallFlowCounters(counters);
  ASSERT_THAT(m_channel.traces, SizeIs(5));
  EXPECT_EQ(m_channel.traces.back().text,
            "JitterBufferDiscardCallFlowCounters {Duration:1500,lineCounters:[(7:1),(12:3),]<br/>");
  EXPECT_THAT(m_log.with("[audiosdk] Sent counter trace info, JitterBufferDiscardCallFlowCounters {"), SizeIs(1));

  counters.kind = static_cast<CallFlowKind>(2);
  trace.onCallFlowCounters(counters);
  EXPECT_THAT(m_channel.traces, SizeIs(5)) << "a kind without a name is dropped";
}

TEST_F(UserTraceTest, WhatNoLinkTookWaitsForTheMasterLogin) {
  UserTraceCore trace(m_channel);
  trace.init(kSid);
  countDiscardingMinute(trace.getMediaProtoTracking());
  passMinute(trace);

  // The setting comes before the master holds its slot: the text with the kept record waits, and so does the
  // proxy's session text.
  m_channel.masterLoggedIn = false;
  trace.setUserTrace(1);
  trace.onMasterConnected(0x0100007F);
  EXPECT_THAT(m_channel.traces, IsEmpty());
  EXPECT_THAT(m_log.with("All trace infos wait for a master link:"), SizeIs(1));

  m_channel.masterLoggedIn = true;
  // The same address as in the refused login: since its session text did not get out, the login
  // still counts as this proxy's first. The waiting text goes ahead of it.
  trace.onMasterConnected(0x0100007F);
  ASSERT_THAT(m_channel.traces, SizeIs(2));
  EXPECT_THAT(m_channel.traces[0].text, testing::StartsWith("AbnormalRecords:[AbnormalRecord:{timestamp:"));
  EXPECT_THAT(m_channel.traces[1].text, testing::StartsWith("CurrentSessionTraceInfo:"));
  trace.onMasterConnected(0x0100007F);
  passMinute(trace);
  ASSERT_THAT(m_channel.traces, SizeIs(3)) << "each goes once; then the minute";
  EXPECT_THAT(m_channel.traces[2].text, testing::StartsWith("AudioTracking:"));

  // Without a master login the next minute carries it, in front of its own text; switching off drops it.
  for (const uint32_t off : {0U, 1U}) {
    m_channel.traces.clear();
    m_channel.masterLoggedIn = false;
    // The trace is already on here, so it is switched off first; a changed value is what triggers
    // the full text, which then finds no link and waits.
    trace.setUserTrace(0);
    trace.setUserTrace(2);
    // Switching off before a link is back must discard the waiting text, so the minute that
    // follows sends nothing.
    if (off == 1) trace.setUserTrace(0);
    m_channel.masterLoggedIn = true;
    passMinute(trace);
    if (off == 1) {
      EXPECT_THAT(m_channel.traces, IsEmpty());
    } else {
      ASSERT_THAT(m_channel.traces, SizeIs(2));
      EXPECT_THAT(m_channel.traces[0].text, testing::StartsWith("AbnormalRecords:[AbnormalRecord:{timestamp:"));
      EXPECT_THAT(m_channel.traces[1].text, testing::StartsWith("AudioTracking:"));
    }
  }
}

TEST_F(UserTraceTest, TheMinuteTakesTheJitterBandsAndTheDownLinkSums) {
  UserTraceCore trace(m_channel);
  trace.init(kSid);
  // Switched on before the samples, because switching takes the minute so far and would otherwise
  // carry them off in its own text.
  trace.setUserTrace(1);
  // Two samples for each band, placed on its edges: 99 falls in the first and 100 in the second.
  // Their sum is 2397, and 2397 / 8 gives an average of 299 with the fraction dropped.
  for (uint32_t jitter : {0u, 99u, 100u, 199u, 200u, 399u, 400u, 1000u}) trace.onJitterSample(jitter);
  // The first argument is the server's sent count and the second the received one, so the two
  // calls sum to 10 + 5 = 15 sent and 8 + 4 = 12 received.
  trace.onUdpDownLink(10, 8);
  trace.onUdpDownLink(5, 4);
  passMinute(trace);
  EXPECT_THAT(m_channel.traces.back().text,
              HasSubstr(",udpDownLinkRecv:12,udpDownSvrSent:15,addToAudioEngineRet:[0,0,0,0,0,0,0,0],<br/>"));
  EXPECT_THAT(m_channel.traces.back().text,
              HasSubstr("JitterBufferLenStat:{lessThan100Count:2,lessThan200Count:2,lessThan400Count:2,"
                        "above400Count:2,avg:299}"));

  trace.onJitterSample(50);
  passMinute(trace);
  EXPECT_THAT(m_channel.traces.back().text,
              HasSubstr("JitterBufferLenStat:{lessThan100Count:1,lessThan200Count:0,lessThan400Count:0,"
                        "above400Count:0,avg:50}"))
      << "each minute's bands start over";
  // The down link sums start over with each minute too.
  EXPECT_THAT(m_channel.traces.back().text, HasSubstr(",udpDownLinkRecv:0,udpDownSvrSent:0,"));
}

TEST_F(UserTraceTest, TheSessionTextShowsTheLastListsReceived) {
  UserTraceCore trace(m_channel);
  trace.init(kSid);

  AudioEventMessage_SignalMsg lists;
  // The uri decides which of the message's fields are used, so each message below fills in just
  // the ones that belong to its kind.
  lists.uri = protocol::session::POnGetMediaProxyInfo::kUri;
  lists.time = 1111;
  protocol::session::IpInfo withPorts, withoutPorts;
  // The lowest byte is the first part of the address: 0x0100007F is shown as 127.0.0.1.
  withPorts.ip = 0x0100007F;
  // Two TCP ports, of which the text shows the first, 8000; the proxy without ports is shown as
  // 0:0.
  withPorts.tcpPorts = {8000, 8001};
  withPorts.udpPorts = {9000};
  withoutPorts.ip = 0x0200007F;
  lists.proxyInfo.list = {withPorts, withoutPorts};
  trace.onSignalMsg(lists);
  AudioEventMessage_SignalMsg update;
  update.uri = protocol::session::PSessionProxyUpdate3::kUri;
  update.time = 2222;
  update.droppedProxyIp = 0x0300007F;
  trace.onSignalMsg(update);
  AudioEventMessage_SignalMsg all;
  all.uri = protocol::session::PGetAllMediaProxyInfoRes::kUri;
  all.time = 3333;
  all.allProxiesCount = 17;
  trace.onSignalMsg(all);
  AudioEventMessage_SignalMsg other;
  // A uri that the trace does not follow. Its time, 4444, must not appear in the text.
  other.uri = 12345;
  other.time = 4444;
  trace.onSignalMsg(other);

  trace.setUserTrace(1);
  // Switching on sent the full text first; this login adds the session text alone, which is the
  // one compared below.
  trace.onMasterConnected(0x0100007F);
  ASSERT_THAT(m_channel.traces, SizeIs(2));
  // The whole text is compared, down to its spaces and commas. Lists that never arrived are shown
  // empty with a time of 0.
  EXPECT_EQ(m_channel.traces.back().text,
            "CurrentSessionTraceInfo:{POnGetMediaProxyInfo:{IP/TCP_Port/UDP_Port:[127.0.0.1:8000:9000,127.0.0.2:0:0]}"
            "<br/>,lastMediaProxyInfoTime:1111,lastRmedMPIpByPSessionProxyUpdate3:127.0.0.3,"
            "lastPSessionProxyUpdate3Time:2222,<br/>PAdjustMediaProxyInfo:{IP/TCP_Port/UDP_Port:[]}<br/>,"
            "lastAdjustMediaProxyInfoTime:0 ,<br/>PForceConnectMediaProxy:{IP/TCP_Port/UDP_Port:[]}<br/>,"
            "lastForceConnectMediaProxyTime:0,PGetAllMediaProxyInfoResSize:17,lastAllMediaProxyInfoResTime:3333}<br/>");
}

}  // namespace
