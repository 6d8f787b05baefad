/*
 * Checks three steps of a user trace's minute: taking the difference between running totals,
 * judging that difference, and shaping trace text for the server. The judge is run over a table of
 * counts placed on both sides of its limits, with the log lines checked as well as the verdicts.
 * The difference is taken from live counters that wrap as u32, and the text is checked for its
 * line breaks and its greatest length.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "UserTraceRig.h"
#include "statistics/trace/AbnormalMinute.h"
#include "statistics/trace/TrackingMinute.h"
#include "statistics/trace/UserTraceText.h"
#include "tests/support/LogCapture.h"

namespace {

using Verdict = AbnormalMinute::Verdict;

// The rows are filled by position, so a new field or a changed order here shifts the meaning of
// each row in the table.
struct MinuteCase {
  const char* what;
  uint32_t received, toAudio, played, discarded;
  uint32_t toVideo, fromVideo;
  uint32_t udpSent, udpAnswered, tcpSent, tcpAnswered;
  Verdict verdict;
};

TEST(AbnormalMinuteTest, JudgesAMinuteByItsCounts) {
  // Neighbouring rows differ by as little as one count to pin a limit: 25 of 100 discarded is
  // abnormal, 24 is not; 150 of 300 video frames back is normal, 149 is not. UDP tolerates two
  // unanswered pings, TCP does not. In the wrap row the difference is 1, hence normal.
  const MinuteCase cases[] = {
      {"a quarter discarded", 300, 300, 100, 25, 0, 0, 0, 0, 0, 0, Verdict::kFramesDiscarded},
      {"less than a quarter", 300, 300, 100, 24, 0, 0, 0, 0, 0, 0, Verdict::kNormal},
      {"too few frames to judge", 300, 200, 100, 90, 0, 0, 0, 0, 0, 0, Verdict::kNormal},
      {"too few packets to judge", 200, 300, 100, 90, 0, 0, 0, 0, 0, 0, Verdict::kNormal},
      {"half the video frames back", 300, 300, 300, 0, 300, 150, 0, 0, 0, 0, Verdict::kNormal},
      {"less than half back", 300, 300, 300, 0, 300, 149, 0, 0, 0, 0, Verdict::kVideoFramesLost},
      {"more back than played", 300, 300, 300, 0, 300, 311, 0, 0, 0, 0, Verdict::kVideoFramesLost},
      {"two UDP pings unanswered", 100, 0, 0, 0, 0, 0, 10, 8, 0, 0, Verdict::kNormal},
      {"three UDP pings unanswered", 100, 0, 0, 0, 0, 0, 10, 7, 0, 0, Verdict::kConnectionTrouble},
      {"two TCP pings unanswered", 100, 0, 0, 0, 0, 0, 0, 0, 5, 3, Verdict::kConnectionTrouble},
      {"plenty of voice", 500, 0, 0, 0, 0, 0, 10, 0, 5, 0, Verdict::kNormal},
      {"counts at the wrap", 0, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFE, 0, 0, Verdict::kNormal},
  };
  // One capture serves the whole table, so the log checks after the loop count lines from all rows
  // together.
  test::LogCapture log;
  for (const MinuteCase& c : cases) {
    SCOPED_TRACE(c.what);
    MediaProtoTracking minute;
    minute.recvStat.recvVoicePkts = c.received;
    minute.recvStat.sendToAudioFrames = c.toAudio;
    minute.recvStat.playedFrames = c.played;
    minute.recvStat.discardFrames = c.discarded;
    minute.recvStat.sendToVideoFrames = c.toVideo;
    minute.recvStat.recvFromVideoFrames = c.fromVideo;
    minute.pingStat.sendUDPPingCount = c.udpSent;
    minute.pingStat.recvUDPPingResCount = c.udpAnswered;
    minute.pingStat.sendTCPPingCount = c.tcpSent;
    minute.pingStat.recvTCPPingResCount = c.tcpAnswered;
    EXPECT_EQ(AbnormalMinute::judge(minute), c.verdict);
  }
  EXPECT_THAT(log.with("Abnormal: sendToVideo/recvFromVideo/sendToAudio frames are 300/149/300"), testing::SizeIs(1));
  // Two rows end in this verdict: three UDP pings unanswered, and two TCP pings unanswered.
  EXPECT_THAT(log.with("AudioUserTrace::checkAbnormal: Abnormal: connections have problem"), testing::SizeIs(2));
}

TEST(TrackingMinuteTest, AMinuteIsTheDifferenceSinceTheLastOne) {
  MediaProtoTracking live;
  TrackingMinute minutes;
  live.recvStat.recvVoicePkts = 0xFFFFFFF0;
  live.pingStat.sendUDPPingCount = 4;
  live.textChatStat.recvTextCount = 2;
  live.recvStat.jitterDiscardStat = {1, 2, 3, 4};
  // Nothing was taken before, so the first minute is the whole total.
  EXPECT_EQ(minutes.take(live).recvStat.recvVoicePkts, 0xFFFFFFF0u);

  live.recvStat.recvVoicePkts = 0x10;  // wrapped
  live.pingStat.sendUDPPingCount = 10;
  TrackingMinute::addJitterSample(live.jitterBufferLenStat, 150);
  const MediaProtoTracking minute = minutes.take(live);
  // 0x10 - 0xFFFFFFF0 is 0x20 in u32 arithmetic, so a wrapped counter needs no special case.
  EXPECT_EQ(minute.recvStat.recvVoicePkts, 0x20u);
  EXPECT_EQ(minute.pingStat.sendUDPPingCount, 6u);
  // The total stayed at 2, so this minute has none.
  EXPECT_EQ(minute.textChatStat.recvTextCount, 0u);
  EXPECT_EQ(minute.recvStat.jitterDiscardStat[0], 0u) << "no count, so not carried";
  // The type is carried over as it is; a difference of two equal types would be 0.
  EXPECT_EQ(minute.recvStat.type, 3u);
  EXPECT_EQ(minute.jitterBufferLenStat.lessThan200Count, 1u);
  EXPECT_EQ(minute.jitterBufferLenStat.avg, 150u);
  // The bands are reset in the live counters instead of being subtracted, so take changes its
  // argument and has to be called once per minute.
  EXPECT_EQ(live.jitterBufferLenStat.sampleCount, 0u) << "the live bands start over";
}

TEST(UserTraceTextTest, LineEndsBecomeBreaksAndTheTextFitsItsField) {
  const struct {
    std::string text, sent;
  } cases[] = {
      {"a\nb", "a<br/>b"},        {"a\n\nb", "a<br/>b"}, {"a\n\n\nb", "a<br/><br/>b"},
      {"\n\n\n\n", "<br/><br/>"}, {"plain", "plain"},    {"", ""},
  };
  // Line ends are taken in pairs: each pair gives one break and an odd one left over gives
  // another, so 3 ends make 2 breaks and 4 ends also make 2.
  for (const auto& c : cases) EXPECT_EQ(UserTraceText::forServer(c.text), c.sent) << c.text;

  EXPECT_EQ(UserTraceText::forServer(std::string(70000, 'x')), std::string(65535, 'x'));
  const std::string breaks = UserTraceText::forServer(std::string(40000, '\n'));
  // 40000 ends make 20000 breaks of 5 characters, 100000 in all. The limit of 65535 then leaves
  // exactly 13107 whole breaks.
  EXPECT_EQ(breaks.size(), 65535u) << "cut after the breaks are put in";
  EXPECT_EQ(breaks.substr(0, 10), "<br/><br/>");
}

}  // namespace
