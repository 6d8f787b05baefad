#include "audio/receive/HandedPackets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kSpeaker = 81001, kOther = 81002;

struct Arrival {
  uint32_t uid, seq, atMs;
  bool handed;
};

void expectArrivals(const std::vector<Arrival>& arrivals) {
  HandedPackets handed;
  for (const Arrival& arrival : arrivals) {
    EXPECT_EQ(handed.take(arrival.uid, arrival.seq, arrival.atMs), arrival.handed)
        << "uid " << arrival.uid << ", seq " << arrival.seq << " at " << arrival.atMs << " ms";
  }
}

TEST(HandedPackets, EachPacketGoesOnceWhicheverCopyComesFirst) {
  expectArrivals({
      {kSpeaker, 10, 0, true},
      {kSpeaker, 14, 40, true},
      {kSpeaker, 10, 50, false},  // a second copy
      {kSpeaker, 13, 60, true},   // the resent copy of 12, which never came
      {kSpeaker, 12, 70, false},  // and 12 itself, late
      {kSpeaker, 15, 80, false},  // a resent copy of 14
      {kOther, 14, 90, true},     // the same number from another speaker
      {kSpeaker, 16, 100, true},
  });
}

TEST(HandedPackets, ASpeakerThatNumbersAnewIsHeardFromItsFirstPacket) {
  expectArrivals({
      {kSpeaker, 0, 0, true},
      {kSpeaker, 100, 1000, true},
      // Far behind: a numbering begun again.
      {kSpeaker, 100 - 2 * (HandedPackets::kWindow + 1), 1020, true},
      // Within the window, but after a pause no copy of an old packet comes: the speaker joined again from 0.
      {kSpeaker, 0, 1020 + HandedPackets::kQuietMs + 1, true},
      {kSpeaker, 2, 1100 + HandedPackets::kQuietMs, true},
      {kSpeaker, 0, 1120 + HandedPackets::kQuietMs, false},
  });
}

TEST(HandedPackets, NumbersAndTheClockMayWrap) {
  expectArrivals({
      {kSpeaker, 0xFFFFFFFE, 0xFFFFFF00, true},
      {kSpeaker, 0, 0x20, true},
      {kSpeaker, 0xFFFFFFFE, 0x40, false},
  });
}

}  // namespace
