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

}  // namespace
