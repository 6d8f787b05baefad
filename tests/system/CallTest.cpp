#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "audio/CodecFraming.h"
#include "platform/tamrin/Framing.h"
#include "protocol/Voice.h"
#include "tests/audio/fec/ReferenceParity.h"
#include "tests/support/CallRig.h"

namespace calltest {
namespace {

/// Frames played intact, of those said.
double playedShare(const rig::SpeakerPlayout& playout, uint32_t said) {
  return static_cast<double>(playout.played - playout.corrupt) / said;
}

TEST_F(CallRig, EveryFrameArrivesIntactAndInOrder) {
  start();
  talk(200);
  listen(1000);
  expectEveryFrame(heard(), 200);
}

std::string strategyName(Strategy strategy) {
  switch (strategy) {
    case Strategy::kTraditional:
      return "Traditional";
    case Strategy::kContinuous:
      return "Continuous";
    case Strategy::kInterleave:
      return "Interleave";
  }
  return "Unknown";
}

class StrategyCall : public CallRig, public ::testing::WithParamInterface<Strategy> {};

TEST_P(StrategyCall, CarriesEveryFrame) {
  ChannelSettings settings;
  settings.strategy = GetParam();
  start(settings);
  talk(160);
  listen(1000);
  expectEveryFrame(heard(), 160);
}

INSTANTIATE_TEST_SUITE_P(EachStrategy, StrategyCall,
                         ::testing::Values(Strategy::kTraditional, Strategy::kContinuous, Strategy::kInterleave),
                         [](const ::testing::TestParamInfo<Strategy>& param) { return strategyName(param.param); });

/// A quality codec's frames in either header form. The traditional strategy's whole packets reach the engine with the
/// headers in, so the engine has to tell the form from the bytes; split packets are taken apart by the channel.
struct QualityCase {
  Strategy strategy;
  bool shortFrameHeader;
};

class QualityCodecCall : public CallRig, public ::testing::WithParamInterface<QualityCase> {};

TEST_P(QualityCodecCall, CarriesEveryFrame) {
  constexpr uint32_t kQualityCodec = 1;
  ChannelSettings settings;
  settings.strategy = GetParam().strategy;
  settings.shortFrameHeader = GetParam().shortFrameHeader;
  start(settings);
  talk(160, kQualityCodec);
  listen(1000);
  expectEveryFrame(heard(), 160);
}

INSTANTIATE_TEST_SUITE_P(
    EachHeaderForm, QualityCodecCall,
    ::testing::Values(QualityCase{Strategy::kTraditional, false}, QualityCase{Strategy::kTraditional, true},
                      QualityCase{Strategy::kContinuous, false}, QualityCase{Strategy::kContinuous, true}),
    [](const ::testing::TestParamInfo<QualityCase>& param) {
      return strategyName(param.param.strategy) + (param.param.shortFrameHeader ? "ShortHeader" : "Adts");
    });

struct FramesPerPacket {
  Strategy strategy;
  uint8_t framesPerPacket;
};

class SplitPacketCall : public CallRig, public ::testing::WithParamInterface<FramesPerPacket> {};

// A frame's offset in a split packet has four bits: with more frames per packet than they number, the packets are cut
// shorter, and every frame still plays as itself.
TEST_P(SplitPacketCall, EveryFramePlaysUnderItsOwnNumber) {
  ChannelSettings settings;
  settings.strategy = GetParam().strategy;
  settings.framesPerPacket = GetParam().framesPerPacket;
  start(settings);
  talk(248);
  speaker->channel->stopVoice(true);
  listen(3000);
  expectEveryFrame(heard(), 248);
}

INSTANTIATE_TEST_SUITE_P(PastTheFrameByte, SplitPacketCall,
                         ::testing::Values(FramesPerPacket{Strategy::kInterleave, 7},
                                           FramesPerPacket{Strategy::kInterleave, 8},
                                           FramesPerPacket{Strategy::kContinuous, 15}),
                         [](const ::testing::TestParamInfo<FramesPerPacket>& param) {
                           return strategyName(param.param.strategy) + std::to_string(param.param.framesPerPacket);
                         });

/// A codec with no frames per packet: the whole talk waits for the flush at its end.
struct HeldTalkCase {
  Strategy strategy;
  uint32_t prefetchCount;  ///< The server's, 0 for none.
  uint32_t played;         ///< The newest frames that play.
};

class HeldTalkCall : public CallRig, public ::testing::WithParamInterface<HeldTalkCase> {};

// The flush sends the talk as one burst of packets made at one instant, so every frame reaches the listener under its
// own number and with one packet time. Its jitter buffer holds at most 3 s: each time it fills, it clears down to its
// newest 120 frames, and 128 of the 248 are left. Unless the server sets a prefetch count, the buffer takes its count
// from the frames of the first packet time, once a frame with another time comes; here none does, the buffer never
// starts, and the engine starts it over at the stop notice. Nothing of such a talk plays then.
TEST_P(HeldTalkCall, ReachesTheListenerAsOneBurst) {
  constexpr uint32_t kSaid = 248;
  struct Arrivals final : rig::IFrameWatch {
    void onSpoken(uint32_t /*speaker*/, uint32_t /*frame*/) override {}
    void onArrived(uint32_t /*speaker*/, uint32_t frame, uint32_t packetTime) override {
      ++times[frame];
      packetTimes.insert(packetTime);
    }
    void onPlayed(uint32_t /*speaker*/, uint32_t /*frame*/, bool /*good*/) override {}
    std::map<uint32_t, uint32_t> times;
    std::set<uint32_t> packetTimes;
  } arrivals;
  ChannelSettings settings;
  settings.strategy = GetParam().strategy;
  settings.framesPerPacket = 0;
  settings.prefetchCount = GetParam().prefetchCount;
  start(settings);
  listener->engine->setWatch(&arrivals);
  talk(kSaid);
  EXPECT_TRUE(arrivals.times.empty());
  speaker->channel->stopVoice(true);
  listen(3000);
  listener->engine->setWatch(nullptr);

  ASSERT_EQ(arrivals.times.size(), kSaid);
  EXPECT_EQ(arrivals.times.begin()->first, 1U);
  EXPECT_EQ(arrivals.times.rbegin()->first, kSaid);
  for (const auto& [frame, times] : arrivals.times) EXPECT_EQ(times, 1U) << "frame " << frame;
  EXPECT_EQ(arrivals.packetTimes.size(), 1U);
  const rig::SpeakerPlayout playout = heard();
  EXPECT_EQ(playout.played, GetParam().played);
  EXPECT_EQ(playout.corrupt, 0U);
  EXPECT_EQ(playout.outOfOrder, 0U);
  if (GetParam().played != 0) {
    EXPECT_EQ(playout.lastFrame, kSaid);
  }
}

INSTANTIATE_TEST_SUITE_P(
    NoFramesPerPacket, HeldTalkCall,
    ::testing::Values(HeldTalkCase{Strategy::kContinuous, 0, 0}, HeldTalkCase{Strategy::kInterleave, 0, 0},
                      HeldTalkCase{Strategy::kContinuous, 8, 128}, HeldTalkCase{Strategy::kInterleave, 8, 128}),
    [](const ::testing::TestParamInfo<HeldTalkCase>& param) {
      return strategyName(param.param.strategy) + (param.param.prefetchCount != 0 ? "ServerPrefetch" : "");
    });

// A change of codec flushes the held talk as the same burst, and the new codec's packets follow with times of their
// own: the buffer then takes its count from the burst, far more frames than it can hold, and must still play on.
TEST_F(CallRig, AHeldTalkFlushedByACodecChangeLeavesTheListenerPlaying) {
  constexpr uint32_t kQualityCodec = 1;
  ChannelSettings settings;
  settings.framesPerPacket = 0;
  start(settings);
  talk(100);
  talk(200, kQualityCodec);
  speaker->channel->stopVoice(true);
  listen(3000);
  const rig::SpeakerPlayout playout = heard();
  // All but the odd frame that the delay control discards to bring the long wait back down.
  EXPECT_GE(playout.played, 290U);
  EXPECT_EQ(playout.corrupt, 0U);
  EXPECT_EQ(playout.outOfOrder, 0U);
  EXPECT_EQ(playout.lastFrame, 300U);
}

/// Four frames of the two-byte codec fill a packet in both strategies; a split frame takes one byte more.
struct PayloadCase {
  Strategy strategy;
  uint32_t frameSize;
  bool fits;
};

class PayloadLimitCall : public CallRig, public ::testing::WithParamInterface<PayloadCase> {};

TEST_P(PayloadLimitCall, APacketOverNineHundredBytesIsNeverSent) {
  ChannelSettings settings;
  settings.strategy = GetParam().strategy;
  start(settings);
  talk(40, kCodec, GetParam().frameSize);
  listen(1000);
  if (GetParam().fits) {
    expectEveryFrame(heard(), 40);
  } else {
    EXPECT_EQ(heard().played, 0U);
  }
}

INSTANTIATE_TEST_SUITE_P(LargestFrames, PayloadLimitCall,
                         ::testing::Values(PayloadCase{Strategy::kTraditional, 223, true},
                                           PayloadCase{Strategy::kTraditional, 224, false},
                                           PayloadCase{Strategy::kContinuous, 222, true},
                                           PayloadCase{Strategy::kContinuous, 223, false}),
                         [](const ::testing::TestParamInfo<PayloadCase>& param) {
                           return strategyName(param.param.strategy) + std::to_string(param.param.frameSize);
                         });

TEST_F(CallRig, ParityAndResendsCarryMostFramesThroughLoss) {
  ChannelSettings settings;
  settings.parityRows = 2;
  settings.parityCols = 2;
  settings.multiResend = true;
  start(settings);
  rig::MemoryNetwork::Path lossy;
  lossy.loss = 0.2;
  network.setDefaultPath(lossy);
  talk(500);
  listen(2000);
  const rig::SpeakerPlayout playout = heard();
  EXPECT_EQ(playout.corrupt, 0U);
  EXPECT_EQ(playout.outOfOrder, 0U);
  EXPECT_GE(playedShare(playout, 500), 0.9) << playout.played << " played";
  const rig::MemoryNetwork::Stats stats = network.stats();
  EXPECT_GT(stats.datagramsLost, stats.datagramsSent / 10);
  // The listener's report of what its parity rebuilt goes out as it is released, and reaches its host.
  release(*listener);
  EXPECT_GT(listener->host.parityRebuilt(), 0U);
}

TEST_F(CallRig, EveryCompletedLineOfTheSpeakersPacketsGetsItsParity) {
  // What a proxy reads off the wire, and works out as the parity must be: a member is a voice packet without its
  // length and result code, its u32 URI and record; a parity covers a row or a column once all its packets went,
  // whether its matrix fills or not, and is tagged with its last packet's seq. A split talk numbers from 1002, index
  // 501, so the first 2 x 2 matrix lacks its position 0, and the nine packets end two into the third.
  ChannelSettings settings;
  settings.parityRows = 2;
  settings.parityCols = 2;
  start(settings);
  talk(9 * settings.framesPerPacket);
  listen(500);

  std::map<uint32_t, std::string> members;
  struct Parity {
    ps::PVoiceFecData::Kind kind;
    uint32_t tag;
    std::string bytes;
  };
  std::vector<Parity> parities;
  for (const auto& proxy : proxies) {
    for (const rig::ProxyArrival& arrival : proxy->received()) {
      if (!arrival.overUdp || arrival.uid != kSpeakerUid) continue;
      if (arrival.uri == ps::PChatVoice::kUriUpEx) {
        ps::PChatVoice voice;
        ProtoHelper::unpack(arrival.body, voice);
        std::string member(sizeof arrival.uri, '\0');
        for (size_t i = 0; i < member.size(); ++i) member[i] = static_cast<char>(arrival.uri >> (8 * i));
        members.emplace(voice.seq, member + arrival.body);
      } else if (arrival.uri == ps::PVoiceFecData::kUri) {
        ps::PVoiceFecData data;
        ProtoHelper::unpack(arrival.body, data);
        EXPECT_EQ(data.uid, kSpeakerUid);
        EXPECT_EQ(data.pid, kPid);
        EXPECT_FALSE(data.reset);
        parities.push_back({data.kind, data.tag, std::string(data.parity.view())});
      }
    }
  }
  ASSERT_FALSE(members.empty());
  EXPECT_EQ(members.begin()->first, 1002U);
  EXPECT_EQ(members.rbegin()->first, 1018U);

  using Kind = ps::PVoiceFecData::Kind;
  const struct {
    Kind kind;
    uint32_t tag;
    std::vector<uint32_t> seqs;
  } expected[] = {{Kind::kRow, 1006, {1004, 1006}}, {Kind::kColumn, 1006, {1002, 1006}},
                  {Kind::kRow, 1010, {1008, 1010}}, {Kind::kColumn, 1012, {1008, 1012}},
                  {Kind::kRow, 1014, {1012, 1014}}, {Kind::kColumn, 1014, {1010, 1014}},
                  {Kind::kRow, 1018, {1016, 1018}}};
  ASSERT_EQ(parities.size(), std::size(expected));
  for (size_t i = 0; i < parities.size(); ++i) {
    SCOPED_TRACE(expected[i].tag);
    EXPECT_EQ(parities[i].kind, expected[i].kind);
    EXPECT_EQ(parities[i].tag, expected[i].tag);
    std::vector<std::string> line;
    for (uint32_t seq : expected[i].seqs) line.push_back(members.at(seq));
    EXPECT_EQ(parities[i].bytes, referenceParity(line));
  }
}

TEST_F(CallRig, ATraditionalCallUnderParityPlaysEachPacketOnceThroughItsStop) {
  // Whole packets play as they come, so one handed over twice would play twice. The listener's parity queue opens
  // with the first row's parity, after that row's packets came.
  ChannelSettings settings;
  settings.strategy = Strategy::kTraditional;
  settings.parityRows = 2;
  settings.parityCols = 2;
  settings.multiResend = true;
  start(settings);
  talk(200);
  listen(500);
  speaker->channel->stopVoice(true);
  listen(1500);
  const rig::SpeakerPlayout playout = heard();
  EXPECT_EQ(playout.packets, 50U);
  expectEveryFrame(playout, 200);
}

TEST_F(CallRig, ATraditionalCallUnderLossPlaysNoPacketTwice) {
  // Under loss a packet may be rebuilt by parity and then come again as its resent copy, or twice as two copies.
  // Whole packets play as the engine takes them, so a second one would play every frame again. A lost packet that
  // only its resend brings may still play after later ones: that is the traditional mode's order.
  struct Replays final : rig::IFrameWatch {
    void onSpoken(uint32_t /*speaker*/, uint32_t /*frame*/) override {}
    void onArrived(uint32_t /*speaker*/, uint32_t /*frame*/, uint32_t /*packetTime*/) override {}
    void onPlayed(uint32_t /*speaker*/, uint32_t frame, bool /*good*/) override {
      if (!played.insert(frame).second) ++twice;
    }
    std::set<uint32_t> played;
    uint32_t twice = 0;
  } replays;
  ChannelSettings settings;
  settings.strategy = Strategy::kTraditional;
  settings.parityRows = 2;
  settings.parityCols = 2;
  settings.multiResend = true;
  start(settings);
  listener->engine->setWatch(&replays);
  rig::MemoryNetwork::Path lossy;
  lossy.loss = 0.2;
  network.setDefaultPath(lossy);
  talk(400);
  speaker->channel->stopVoice(true);
  listen(2000);
  listener->engine->setWatch(nullptr);
  const rig::SpeakerPlayout playout = heard();
  EXPECT_EQ(replays.twice, 0U);
  EXPECT_EQ(playout.played, replays.played.size());
  EXPECT_EQ(playout.played, playout.packets * 4);
  EXPECT_GE(playedShare(playout, 400), 0.9) << playout.played << " played";
  EXPECT_EQ(playout.corrupt, 0U);
  EXPECT_LT(playout.outOfOrder, playout.played / 10);
  release(*listener);
  EXPECT_GT(listener->host.parityRebuilt(), 0U);
}

TEST_F(CallRig, SlaveTakesOverWhenTheMasterDies) {
  start();
  talk(250);
  proxies.front()->kill();
  talk(250);
  listen(2000);
  const rig::SpeakerPlayout playout = heard();
  EXPECT_EQ(playout.corrupt, 0U);
  EXPECT_EQ(playout.outOfOrder, 0U);
  EXPECT_EQ(playout.lastFrame, 500U);
  EXPECT_GE(playedShare(playout, 500), 0.8) << playout.played << " played";
  // Both users now log in to the proxy that was the slave as master.
  uint32_t masters = 0;
  proxies.back()->forEachClient([&](rig::ProxyClient& client) {
    if (client.master && client.tcpLoggedIn) ++masters;
  });
  EXPECT_EQ(masters, 2U);
}

TEST_F(CallRig, VoiceGoesOverTcpWhenUdpIsBlocked) {
  network.setDatagramRule([](os::Endpoint, os::Endpoint, std::string_view) { return std::optional<uint32_t>{}; });
  start();
  talk(200);
  listen(1000);
  const rig::SpeakerPlayout playout = heard();
  EXPECT_EQ(playout.played, 200U);
  EXPECT_EQ(playout.corrupt, 0U);
  EXPECT_EQ(playout.outOfOrder, 0U);
  EXPECT_GT(network.stats().streamBytesDelivered, 200U * kFrameSize);
}

TEST_F(CallRig, TheTailOfAnUtterancePlaysBeforeItsStop) {
  start();
  talk(50);
  speaker->channel->stopVoice(true);
  listen(1000);
  const rig::SpeakerPlayout playout = heard();
  EXPECT_EQ(playout.played, 50U);
  EXPECT_EQ(playout.corrupt, 0U);
  EXPECT_EQ(playout.lastFrame, 50U);
}

TEST_F(CallRig, AFrameTooShortForItsNumbersCountsAsCorrupt) {
  start();
  // A plain voice packet from the proxy whose one frame is three bytes long, behind its two-byte length.
  ps::VoiceChat chat;
  chat.codecType = kCodec;
  std::string frame(codec::frameHeaderLen(kCodec, false), '\0');
  ASSERT_TRUE(
      codec::writeFrameHeader(std::span(reinterpret_cast<uint8_t*>(frame.data()), frame.size()), kCodec, 3, false));
  chat.data = frame + "abc";
  ps::PChatVoice voice;
  voice.seq = 2;
  voice.uid = kSpeakerUid;
  voice.pid = kPid;
  voice.payload = ProtoHelper::ProtoToString(0, chat).substr(framing::kSignalHeaderSize);
  const std::string packet = ProtoHelper::ProtoToString(ps::PChatVoice::kUriDown, voice);
  for (const auto& proxy : proxies) {
    proxy->forEachClient([&](rig::ProxyClient& client) {
      if (client.uid == kListenerUid && client.master) client.send(packet);
    });
  }
  listen(200);
  const rig::SpeakerPlayout playout = heard();
  EXPECT_EQ(playout.played, 1U);
  EXPECT_EQ(playout.corrupt, 1U);
  EXPECT_EQ(playout.outOfOrder, 0U);
}

}  // namespace
}  // namespace calltest
