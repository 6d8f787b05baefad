/*
 * Checks the periodic audio report and the no-audio notice against hand-built bytes, including the
 * report's shorter form without link state.
 */
#include "protocol/StatisticsQuality.h"

#include "tests/protocol/WireBytes.h"

namespace protocol::session {
namespace {

using wire::expectWire;
using wire::str16;
using wire::u32;

TEST(StatisticsQuality, PeriodReportEndsWithTheLinkState) {
  PAudioStatPer15M report;
  report.uid = 0x11;
  report.sid = 0x12;
  report.version = "q";
  report.noAudioStat = {0x21, 0x22};
  report.voiceKindStat = {0x31};
  // Given as 2 then 1, the entries go out by key, 1 first.
  report.linkState = {{2, 0x42}, {1, 0x41}};
  const std::string counts = u32(0x11) + u32(0x12) + str16("q") + u32(2) + u32(0x21) + u32(0x22) + u32(1) + u32(0x31);
  // The last argument marks where the older form ends, just before the link state.
  expectWire(report, counts + u32(2) + u32(1) + u32(0x41) + u32(2) + u32(0x42), counts.size());

  // An older sender stops before it.
  PAudioStatPer15M older;
  older.unmarshal(tav::Unpack(counts));
  EXPECT_EQ(older.voiceKindStat, std::vector<uint32_t>{0x31});
  EXPECT_TRUE(older.linkState.empty());
  // One entry is announced and its key is there, but its value is missing. A link state that has
  // begun must be complete.
  const std::string cut = counts + u32(1) + u32(1);
  EXPECT_THROW(older.unmarshal(tav::Unpack(cut)), tav::UnpackError);
}

TEST(StatisticsQuality, NoAudioNoticeNamesTheSpeakerAndItsProxy) {
  expectWire(PIReceiveNoAudio::of(0u, 0x21u, 0x31u, 0x32u, 0x0100007Fu),
             u32(0) + u32(0x21) + u32(0x31) + u32(0x32) + u32(0x0100007F));
}

}  // namespace
}  // namespace protocol::session
