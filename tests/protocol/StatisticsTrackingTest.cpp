#include "protocol/StatisticsTracking.h"

#include <sstream>

#include "tests/protocol/WireBytes.h"

namespace protocol::session {
namespace {

using wire::expectWire;
using wire::str16;
using wire::u32;
using wire::u8;

// Each counter holds 100 plus its place on the wire, so the expected bytes are a plain count upwards.
PRecvAudioPktProcessStat numberedReceiveStat() {
  PRecvAudioPktProcessStat stat;
  stat.type = 3;
  stat.sid = 102;
  stat.uid = 103;
  stat.version = "v4";
  stat.sendToAudioPkts = 105;
  stat.decodeErr = 106;
  stat.sendToAudioFrames = 107;
  stat.sendToVideoPkts = 108;
  stat.sendToVideoFrames = 109;
  stat.recvFromVideoPkts = 110;
  stat.recvFromVideoFrames = 111;
  stat.recvVoicePkts = 112;
  stat.codecNoneVoices = 113;
  stat.videoCodecErrVoices = 114;
  for (uint32_t i = 0; i < 8; ++i) stat.addToAudioEngineRet[i] = 115 + i;
  stat.playedVoices = 123;
  stat.lostVoices = 124;
  stat.playedFrames = 125;
  stat.discardFrames = 126;
  stat.lostFrames = 127;
  stat.askResendPkts = 128;
  stat.jitterDiscardStat = {129, 130, 131, 132};
  return stat;
}

std::string countingUp(uint32_t from, uint32_t to) {
  std::string bytes;
  for (uint32_t value = from; value <= to; ++value) bytes += u32(value);
  return bytes;
}

const std::string kNumberedReceiveStat = u8(3) + u32(102) + u32(103) + str16("v4") + countingUp(105, 132);

TEST(StatisticsTracking, ReceiveCountersGoInTheirWireOrder) {
  EXPECT_EQ(PRecvAudioPktProcessStat::kUri, 17677u);
  expectWire(numberedReceiveStat(), kNumberedReceiveStat);
}

TEST(StatisticsTracking, ANewReceiveBlockIsOfTheLatestLayout) {
  EXPECT_EQ(PRecvAudioPktProcessStat().pack_to_string(),
            u8(3) + u32(0) + u32(0) + str16("") + std::string(size_t{28} * 4, 0));
}

TEST(StatisticsTracking, AnOlderLayoutLeavesTheLaterCountersAlone) {
  struct Case {
    uint8_t type;
    uint32_t lastRead;  // 100 plus the place of the last field the layout has
  };
  for (const Case& layout : {Case{1, 122}, Case{2, 128}}) {
    SCOPED_TRACE(int{layout.type});
    PRecvAudioPktProcessStat stat;
    stat.lostFrames = 9;
    stat.jitterDiscardStat = {8, 8, 8, 8};
    const std::string bytes = u8(layout.type) + u32(102) + u32(103) + str16("v4") + countingUp(105, layout.lastRead);
    tav::Unpack unpack(bytes);
    stat.unmarshal(unpack);
    EXPECT_TRUE(unpack.empty());
    EXPECT_EQ(stat.addToAudioEngineRet[7], 122u);
    EXPECT_EQ(stat.lostFrames, layout.type == 1 ? 9u : 127u);
    EXPECT_EQ(stat.jitterDiscardStat[0], 8u);
  }
}

MediaProtoTracking numberedTracking() {
  MediaProtoTracking tracking;
  tracking.frameArriveCount = 1;
  tracking.sendToMPPkts = 2;
  tracking.recvStat = numberedReceiveStat();
  tracking.pingStat = MediaLinkPingStat::of(41, 42, 43, 44);
  tracking.textChatStat = TextChatStat::of(51, 52, 53, 54);
  tracking.udpDownLinkRecv = 61;
  tracking.udpDownSvrSent = 62;
  tracking.jitterBufferLenStat.lessThan100Count = 72;
  tracking.jitterBufferLenStat.lessThan200Count = 73;
  tracking.jitterBufferLenStat.lessThan400Count = 74;
  tracking.jitterBufferLenStat.above400Count = 75;
  tracking.jitterBufferLenStat.avg = 71;
  tracking.jitterBufferLenStat.sampleCount = 76;
  tracking.jitterBufferLenStat.sampleSum = 77;
  return tracking;
}

TEST(StatisticsTracking, BlockPutsTheReceiveCountersAfterTheSendCounts) {
  // The jitter average leads its bands, and the running sum and count stay at home.
  const std::string bytes = u32(1) + u32(2) + kNumberedReceiveStat + countingUp(41, 44) + countingUp(51, 54) + u32(61) +
                            u32(62) + countingUp(71, 75);
  expectWire(numberedTracking(), bytes);
}

TEST(StatisticsTracking, DifferenceCountsWhatHappenedBetween) {
  MediaProtoTracking earlier = numberedTracking();
  earlier.sendToMPPkts = 0xFFFFFFF0;  // the count wrapped since
  MediaProtoTracking later = numberedTracking();
  later.frameArriveCount = 11;
  later.sendToMPPkts = 5;
  later.recvStat.recvVoicePkts = 500;
  later.recvStat.addToAudioEngineRet[3] = 119;
  later.recvStat.askResendPkts = 130;
  later.pingStat.recvUDPPingResCount = 50;
  later.textChatStat.recvBroardcastTextCount = 55;
  later.udpDownSvrSent = 70;

  // Each count is the difference, the wrapped one too; what is no count is as in a new block, whatever both sides
  // held.
  MediaProtoTracking expected;
  expected.frameArriveCount = 10;
  expected.sendToMPPkts = 21;
  expected.recvStat.recvVoicePkts = 388;
  expected.recvStat.addToAudioEngineRet[3] = 1;
  expected.recvStat.askResendPkts = 2;
  expected.pingStat.recvUDPPingResCount = 6;
  expected.textChatStat.recvBroardcastTextCount = 1;
  expected.udpDownSvrSent = 8;
  EXPECT_EQ(wire::hex((later - earlier).pack_to_string()), wire::hex(expected.pack_to_string()));

  EXPECT_EQ((later - later).pack_to_string(), MediaProtoTracking().pack_to_string());
}

TEST(StatisticsTracking, TextNamesEveryCounterItShows) {
  std::ostringstream text;
  text << numberedTracking();
  EXPECT_EQ(text.str(),
            "AudioTracking:{recvVoicePkts:112,askResendPkts:128,decodeErr:106,sendToMPPkts:2,sendToAudioPkts:105,"
            "sendToAudioFrames:107,sendToVideoPkts:108,sendToVideoFrames:109,recvFromVideoPkts:110,"
            "recvFromVideoFrames:111,playedVoices:123,lostVoices:124,\nplayedFrames:125,discardFrames:126,"
            "lostFrames:127,udpDownLinkRecv:61,udpDownSvrSent:62,addToAudioEngineRet:[115,116,117,118,119,120,121,"
            "122],\n"
            "MediaLinkPingStat:{sendTCPPingCount:41,recvTCPPingResCount:42,sendUDPPingCount:43,recvUDPPingResCount:44}"
            "\n"
            "TextChatStat:{sendTextCount:51,recvTextCount:52,sendBroardcastTextCount:53,recvBroardcastTextCount:54}\n"
            "JitterBufferLenStat:{lessThan100Count:72,lessThan200Count:73,lessThan400Count:74,above400Count:75,"
            "avg:71}\n"
            "}\n");
}

}  // namespace
}  // namespace protocol::session
