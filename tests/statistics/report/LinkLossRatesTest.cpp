#include <gtest/gtest.h>

#include <cmath>

#include "FakeStatChannel.h"
#include "statistics/report/LinkLossRates.h"

namespace {

using report_test::FakeStatChannel;

constexpr uint32_t kSpeaker = 9;
constexpr uint32_t kMaster = 100;
constexpr uint32_t kSlave = 200;

class LinkLossRatesFixture : public ::testing::Test {
 protected:
  LinkLossRatesFixture() { rates.subscribe(signals); }
  ~LinkLossRatesFixture() override { rates.unsubscribe(signals); }

  void receive(uint32_t link, uint32_t seq) {
    AudioEventMessage_ReceivePacket_O message;
    message.uid = kSpeaker;
    message.seq = seq;
    message.connId = link;
    signals.emit(message);
  }
  void play(uint32_t seq) {
    AudioEventMessage_PlayPacket message;
    message.uid = kSpeaker;
    message.seq = seq;
    signals.emit(message);
  }
  void lose() { signals.emit(AudioEventMessage_LossPacket{}); }

  /// One window of 48 events: 47 plays, each delivered by the master and only the first `slaveHas` by the slave,
  /// closed by `losses` losses at its end.
  void window(uint32_t slaveHas, uint32_t losses, uint32_t& seq) {
    for (uint32_t i = 0; i + losses < LinkLossRates::kWindowEvents; ++i, seq += 2) {
      receive(kMaster, seq);
      if (i < slaveHas) receive(kSlave, seq);
      play(seq);
    }
    for (uint32_t i = 0; i < losses; ++i) lose();
  }

  FakeStatChannel channel;
  AudioEventSignalTable signals;
  LinkLossRates rates{channel};
};

TEST_F(LinkLossRatesFixture, FirstWindowOpensHistoryAndLaterWindowsSmoothTheirLosses) {
  channel.single = false;
  channel.doubleMedia = true;
  uint32_t seq = 2;
  window(47, 1, seq);
  auto first = rates.getLinkLossRates();
  ASSERT_EQ(first.size(), 2U);
  EXPECT_EQ(first[kMaster].count, 1U);
  EXPECT_EQ(first[kSlave].count, 1U);
  EXPECT_DOUBLE_EQ(first[kSlave].slowRate, 0.0);
  EXPECT_EQ(channel.askedSwitch, 1U);

  // Second window: the master misses only the loss (1), the slave 37 plays besides it (38 -> log curve).
  window(10, 1, seq);
  auto second = rates.getLinkLossRates();
  EXPECT_EQ(second[kMaster].count, 2U);
  EXPECT_NEAR(second[kMaster].slowRate, 0.3, 1e-9);
  EXPECT_NEAR(second[kMaster].fastRate, 0.7, 1e-9);
  const double x = std::log(38.0 - 3.0 + 3.375) / std::log(1.5);
  EXPECT_NEAR(second[kSlave].slowRate, 0.3 * x, 1e-9);
  EXPECT_NEAR(second[kSlave].fastRate, 0.7 * x, 1e-9);
  EXPECT_EQ(channel.askedSwitch, 2U);

  // The slave's link goes: its history starts over.
  AudioEventMessage_LinkEvent gone;
  gone.linkId = kSlave;
  signals.emit(gone);
  EXPECT_FALSE(rates.getLinkLossRates().contains(kSlave));
}

TEST_F(LinkLossRatesFixture, ForcedSingleUpdatesRatesWithoutAskingAndNoUdpIgnoresEverything) {
  channel.transType = 1;
  uint32_t seq = 2;
  window(0, 1, seq);
  EXPECT_EQ(rates.getLinkLossRates().size(), 1U);
  EXPECT_EQ(channel.askedSwitch, 0U);

  channel.udpConnected = false;
  window(0, 1, seq);
  EXPECT_EQ(rates.getLinkLossRates()[kMaster].count, 1U);
}

TEST_F(LinkLossRatesFixture, ShortWindowIsDroppedOnTheEvenTick) {
  uint32_t seq = 2;
  for (int i = 0; i < 40; ++i, seq += 2) {
    receive(kMaster, seq);
    play(seq);
  }
  signals.emit(AudioEventMessage_TimeOut{.tick = 2});
  // Eight losses more would close a window of 48 had the first 40 plays stayed.
  for (int i = 0; i < 8; ++i) lose();
  EXPECT_TRUE(rates.getLinkLossRates().empty());
}

TEST(LinkLossRates, ALinkKeepsTheLast600NumbersOfASpeakerInPlainOrder) {
  struct Case {
    const char* what;
    uint32_t first, extra, played;
    bool missed;
  };
  // 600 numbers fill the list and one more comes; the window after the one that opens the history plays `played`,
  // which counts against the link only if its list lost it.
  constexpr uint32_t kTop = UINT32_MAX - 1;
  constexpr uint32_t kFirstOfTop = kTop - 2 * (LinkLossRates::kMaxSeqsPerSpeaker - 1);
  for (const Case c :
       {Case{"the 601st drops the lowest", 2, 1202, 2, true}, Case{"the others stay", 2, 1202, 4, false},
        Case{"a number past UINT32_MAX is below the full list and goes at once", kFirstOfTop, 0, 0, true},
        Case{"so the full list keeps its lowest", kFirstOfTop, 0, kFirstOfTop, false}}) {
    SCOPED_TRACE(c.what);
    FakeStatChannel channel;
    AudioEventSignalTable signals;
    LinkLossRates rates{channel};
    rates.subscribe(signals);
    const auto emit = [&](auto message) {
      message.uid = kSpeaker;
      signals.emit(message);
    };
    const auto receive = [&](uint32_t seq) {
      AudioEventMessage_ReceivePacket_O message;
      message.seq = seq;
      message.connId = kMaster;
      emit(message);
    };
    const auto play = [&](uint32_t seq) {
      AudioEventMessage_PlayPacket message;
      message.seq = seq;
      emit(message);
    };
    for (uint32_t n = 0; n < LinkLossRates::kMaxSeqsPerSpeaker; ++n) receive(c.first + 2 * n);
    receive(c.extra);
    // The other plays are of the highest number, which every list keeps.
    const uint32_t kept = c.first + 2 * (LinkLossRates::kMaxSeqsPerSpeaker - 1);
    for (uint32_t window = 0; window < 2; ++window) {
      for (uint32_t i = 0; i + 1 < LinkLossRates::kWindowEvents; ++i) play(window == 1 && i == 0 ? c.played : kept);
      emit(AudioEventMessage_LossPacket{});
    }
    // The window's one loss, and the missed packet if any, as the first window after the history opened.
    const double loss = c.missed ? 2 : 1;
    EXPECT_NEAR(rates.getLinkLossRates()[kMaster].slowRate, (1 - LinkLossRates::kSlowWeight) * loss, 1e-9);
    rates.unsubscribe(signals);
  }
}

}  // namespace
