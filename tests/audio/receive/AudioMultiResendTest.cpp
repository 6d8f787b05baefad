/*
 * Drives the batched resend policy on a manual clock, with fakes for the channel it sends through
 * and the engine it consults. Original packets have even seqs and a resent copy has its original's
 * seq plus one, so neighbouring packets are 2 apart. A gap is asked for at once; later rounds ask
 * again for what is still missed and wanted, and for speakers gone quiet. Taking NAKs or requests
 * empties the fake, so tests do it to drop what came before the step they check.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio/receive/AudioMultiResend.h"
#include "rig/ManualClock.h"
#include "tests/audio/receive/ResendFakes.h"

namespace {

using resendtest::FakeArrivalEngine;
using resendtest::FakeResendChannel;
using resendtest::multiParams;
using resendtest::Request;
using resendtest::segmentsOf;
using resendtest::SentNak;
using Segments = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t kUid = 42;
// Requests for packets reported through onVoice carry this id, and those through onQualityVoice
// the next one.
constexpr uint32_t kPlain = AudioEventMessage_RequestResend_O::kId;
constexpr uint32_t kQuality = AudioEventMessage_RequestResend::kId;

/// A batched policy on the test's clock, rounds every 100 ms, quiet speakers asked for between 200 and 400 ms.
class MultiResend : public testing::Test {
 protected:
  // The three numbers are the jitter buffer length, the time between rounds and the silence after
  // which a speaker counts as quiet, in ms.
  MultiResend() { policy.setParams(multiParams(true, 300, 100, 200)); }

  /// The NAKs of the round that runs `ms` from now, one copy each.
  std::vector<SentNak> roundAfter(uint32_t ms) {
    clock.advance(ms);
    return distinct(channel.takeNaks());
  }

  /// One entry per NAK: its copies are the same record.
  static std::vector<SentNak> distinct(std::vector<SentNak> copies) {
    std::vector<SentNak> out;
    for (SentNak& copy : copies) {
      // Copies of one NAK follow each other and share its counter, so comparing with the last one
      // kept is enough.
      if (out.empty() || out.back().nak.counter != copy.nak.counter) out.push_back(std::move(copy));
    }
    return out;
  }

  // The clock comes first and the policy last: the policy is built on the channel and the engine,
  // and members are destroyed in reverse order, so it goes before what it uses.
  rig::ManualClock clock;
  FakeResendChannel channel;
  FakeArrivalEngine engine;
  AudioMultiResend policy{channel, &engine};
};

TEST_F(MultiResend, AGapIsAskedForAtOnceWithOneSegment) {
  policy.onVoice(kUid, 100);
  policy.onVoice(kUid, 106);

  const std::vector<SentNak> copies = channel.takeNaks();
  ASSERT_EQ(copies.size(), 2u);  // two packets missed: two copies
  const auto& nak = copies[0].nak;
  EXPECT_EQ(nak.counter, 1u);
  EXPECT_EQ(nak.ownUid, FakeResendChannel::kOwnUid);
  ASSERT_EQ(nak.users.size(), 1u);
  // All ones stand here in a NAK sent at once; the rounds checked further down put the newest seq
  // heard in this field.
  EXPECT_EQ(nak.users.at(kUid).lastSeq, 0xFFFFFFFFu);
  // Both ends belong to the segment: between 100 and 106 the even seqs 102 and 104 are missing.
  EXPECT_EQ(segmentsOf(nak.users.at(kUid)), (Segments{{102, 104}}));
  EXPECT_EQ(copies[1].nak.users.at(kUid).segments.size(), 1u);
  EXPECT_EQ(channel.takeRequests(), (std::vector<Request>{{kPlain, kUid, 102, 2, ResendSource::kMulti}}));
  EXPECT_EQ(channel.takeNotices(), (std::vector<uint32_t>{kUid}));
}

TEST_F(MultiResend, ANakAtOnceGoesTwiceAndAThirdTimeFromThreeMissed) {
  struct Case {
    uint32_t missed, copies;
  };
  uint32_t last = 100;
  for (const Case c : {Case{1, 2}, Case{2, 2}, Case{3, 3}}) {
    SCOPED_TRACE(testing::Message() << c.missed << " missed");
    policy.onVoice(kUid, last);
    // With c.missed packets left out the next seq is 2 * (missed + 1) further on: one missed takes
    // 100 to 104, two take 104 to 110.
    last += 2 * (c.missed + 1);
    policy.onVoice(kUid, last);
    EXPECT_EQ(channel.takeNaks().size(), c.copies);
  }
}

TEST_F(MultiResend, OfALongGapOnlyTheNewestFortyAreAsked) {
  policy.onVoice(kUid, 100);
  policy.onVoice(kUid, 300);
  const std::vector<SentNak> copies = channel.takeNaks();
  ASSERT_EQ(copies.size(), 3u);
  // 102 to 298 would be 99 packets; the newest forty begin at 298 - 2 * 39 = 220.
  EXPECT_EQ(segmentsOf(copies[0].nak.users.at(kUid)), (Segments{{220, 298}}));
  EXPECT_EQ(channel.takeRequests(), (std::vector<Request>{{kPlain, kUid, 220, 40, ResendSource::kMulti}}));
}

TEST_F(MultiResend, AResentCopyCountsAsItsOriginal) {
  policy.onVoice(kUid, 40);
  policy.onVoice(kUid, 41);  // a resent copy of 40: no gap, and no underflow into a long one
  EXPECT_TRUE(channel.takeNaks().empty());
  policy.onVoice(kUid, 46);
  EXPECT_EQ(segmentsOf(channel.takeNaks().at(0).nak.users.at(kUid)), (Segments{{42, 44}}));

  policy.onVoice(kUid, 43);              // the copy of 42 arrives: only 44 is still missed
  EXPECT_TRUE(roundAfter(100).empty());  // the first round only marks what it has seen
  const std::vector<SentNak> round = roundAfter(100);
  ASSERT_EQ(round.size(), 1u);
  EXPECT_EQ(round[0].nak.users.at(kUid).lastSeq, 46u);
  EXPECT_EQ(segmentsOf(round[0].nak.users.at(kUid)), (Segments{{44, 44}}));
}

TEST_F(MultiResend, RoundsAskAgainForWhatIsStillMissedUntilTheEngineGivesUp) {
  policy.onVoice(kUid, 100);
  policy.onVoice(kUid, 106);  // misses 102 and 104
  policy.onVoice(kUid, 112);  // misses 108 and 110
  channel.takeNaks();
  channel.takeRequests();

  EXPECT_TRUE(roundAfter(100).empty());
  std::vector<SentNak> round = roundAfter(100);
  ASSERT_EQ(round.size(), 1u);
  EXPECT_EQ(segmentsOf(round[0].nak.users.at(kUid)), (Segments{{102, 104}, {108, 110}}));
  // The counter goes up per NAK and not per copy, so the two gaps used 1 and 2 whatever number of
  // copies went out.
  EXPECT_EQ(round[0].nak.counter, 3u);  // after the two sent at once
  EXPECT_EQ(channel.takeRequests(), (std::vector<Request>{{kPlain, kUid, 102, 2, ResendSource::kMulti},
                                                          {kPlain, kUid, 108, 2, ResendSource::kMulti}}));

  // The engine no longer wants 102 and 104; 110 it wants but 108 is asked first and still wanted.
  engine.wanted = [](const FakeArrivalEngine::Question& q) { return q.seq >= 108; };
  // Drops the questions of the round before, so the list compared below is that of one round.
  engine.questions.clear();
  round = roundAfter(100);
  ASSERT_EQ(round.size(), 1u);
  EXPECT_EQ(segmentsOf(round[0].nak.users.at(kUid)), (Segments{{108, 110}}));
  EXPECT_EQ(engine.questions,
            (std::vector<FakeArrivalEngine::Question>{{false, kUid, 102}, {false, kUid, 104}, {false, kUid, 108}}));
}

TEST_F(MultiResend, AQuietSpeakerIsAskedForWithinTheJitterWindowOnly) {
  policy.onVoice(kUid, 100);
  std::vector<uint64_t> asked;
  // Six rounds run on to 600 ms, past both ends of the window: at 100 the silence is still too
  // short, and at 500 and 600 it is too long.
  for (int round = 0; round < 6; ++round) {
    for (const SentNak& sent : roundAfter(100)) {
      EXPECT_EQ(sent.nak.users.at(kUid).lastSeq, 100u);
      EXPECT_TRUE(sent.nak.users.at(kUid).segments.empty());
      asked.push_back(clock.elapsedMs());
    }
  }
  EXPECT_EQ(asked, (std::vector<uint64_t>{200, 300, 400}));
  EXPECT_TRUE(channel.takeRequests().empty());  // a quiet speaker's entry asks no range
}

TEST_F(MultiResend, SplitPacketsAskTheEngineByFrame) {
  const std::vector<uint32_t> frames{70, 71, 72};
  policy.onQualityVoice(kUid, 10, frames);
  policy.onQualityVoice(kUid, 14, frames);
  EXPECT_EQ(channel.takeRequests(), (std::vector<Request>{{kQuality, kUid, 12, 1, ResendSource::kMulti}}));
  // Two rounds pass here: the first marks the missed packet and the second puts the question to
  // the engine.
  roundAfter(200);
  // Here true marks a question by frame number. No frame of the missed packet 12 has been seen, so
  // the number comes from the packets that did arrive, 72 being the last in their list.
  EXPECT_EQ(engine.questions.back(), (FakeArrivalEngine::Question{true, kUid, 72}));
}

TEST_F(MultiResend, ASpeakerChangingFormStartsAfresh) {
  const std::vector<uint32_t> frames{5};
  policy.onVoice(kUid, 100);
  policy.onQualityVoice(kUid, 104, frames);  // forgets the speaker
  policy.onQualityVoice(kUid, 110, frames);  // learns it anew
  policy.onQualityVoice(kUid, 114, frames);
  // Had the speaker been kept through the change, 102, 106 and 108 would have been asked for as
  // well.
  EXPECT_EQ(channel.takeRequests(), (std::vector<Request>{{kQuality, kUid, 112, 1, ResendSource::kMulti}}));
}

TEST_F(MultiResend, ASegmentMayStartAtTwo) {
  // Seq 0 is a real first packet. If it were taken for nothing heard yet, 6 would be learnt afresh
  // and there would be no gap.
  policy.onVoice(kUid, 0);
  policy.onVoice(kUid, 6);
  channel.takeNaks();
  roundAfter(100);
  const std::vector<SentNak> round = roundAfter(100);
  ASSERT_EQ(round.size(), 1u);
  EXPECT_EQ(segmentsOf(round[0].nak.users.at(kUid)), (Segments{{2, 4}}));
}

TEST_F(MultiResend, KeepsTheNewestHundredMissedPackets) {
  policy.onVoice(kUid, 0);
  policy.onVoice(kUid, 82);   // 2 .. 80
  policy.onVoice(kUid, 164);  // 84 .. 162
  policy.onVoice(kUid, 246);  // 166 .. 244: the oldest twenty go
  channel.takeNaks();
  roundAfter(100);
  // The copies are taken directly because roundAfter would fold the three into one, and their
  // number is checked too.
  const std::vector<SentNak> copies = (clock.advance(100), channel.takeNaks());
  ASSERT_EQ(copies.size(), 3u);
  // Three gaps of 40 make 120 missed packets. Dropping the oldest twenty, 2 to 40, leaves the
  // first segment starting at 42.
  EXPECT_EQ(segmentsOf(copies[0].nak.users.at(kUid)), (Segments{{42, 80}, {84, 162}, {166, 244}}));
}

TEST_F(MultiResend, SpeakersSilentForAMinuteAreForgotten) {
  policy.onVoice(1, 100);
  policy.onVoice(1, 104);  // 102 stays missed while the engine wants it
  uint64_t lastAsked = 0;
  for (int round = 0; round < 1300; ++round) {
    if (!roundAfter(100).empty()) lastAsked = clock.elapsedMs();
  }
  // Swept once a minute: kept at the first sweep, silent for too long at the second.
  EXPECT_EQ(lastAsked, 119'900u);
  policy.onVoice(1, 110);  // learnt afresh: no gap
  EXPECT_TRUE(channel.takeNaks().empty());
}

TEST_F(MultiResend, ForgetsOnResetAndOnRemoval) {
  policy.onVoice(1, 100);
  policy.onVoice(2, 100);
  // Speaker 1 is forgotten by removal and speaker 2 by the reset; in both cases the 110 that
  // follows is a first packet, where otherwise 102 to 108 would be asked for.
  policy.removeUser(1);
  policy.onVoice(1, 110);
  policy.reset();
  policy.onVoice(2, 110);
  EXPECT_TRUE(channel.takeNaks().empty());
}

TEST_F(MultiResend, PacingFollowsTheParameters) {
  // jitterBufferLen 300 gives a window up to 400 ms, interval 0 rounds of 100 ms, no-data 0 a window from 200 ms.
  policy.setParams(multiParams(true, 300, 0, 0));
  policy.onVoice(kUid, 100);
  std::vector<uint64_t> asked;
  for (int round = 0; round < 5; ++round) {
    if (!roundAfter(100).empty()) asked.push_back(clock.elapsedMs());
  }
  EXPECT_EQ(asked, (std::vector<uint64_t>{200, 300, 400}));

  policy.setParams(multiParams(true, 1000, 50, 100));
  // 102 directly follows 100, so there is no gap; it starts the silence anew from the time noted
  // as start.
  policy.onVoice(kUid, 102);
  asked.clear();
  const uint64_t start = clock.elapsedMs();
  for (int round = 0; round < 24; ++round) {
    if (!roundAfter(50).empty()) asked.push_back(clock.elapsedMs() - start);
  }
  EXPECT_EQ(asked.front(), 100u);
  EXPECT_EQ(asked.back(), 1000u);
  // From 100 to 1000 ms in steps of 50, both ends included. A length of 1000 is used as it is,
  // while the 300 above was raised to 400.
  EXPECT_EQ(asked.size(), 19u);
}

TEST_F(MultiResend, StopJoinsTheRoundsAndParametersStartThemAgain) {
  policy.onVoice(kUid, 100);
  policy.stop();
  clock.advance(1000);
  EXPECT_TRUE(channel.takeNaks().empty());

  policy.setParams(multiParams(true, 300, 100, 200));
  policy.onVoice(kUid, 100);  // the stop forgot every speaker
  // Rounds run at 100 and 200 ms, and the speaker is quiet for long enough at the second, so one
  // NAK goes out.
  EXPECT_EQ(roundAfter(200).size(), 1u);
}

TEST_F(MultiResend, WithoutAnEngineNothingIsGivenUp) {
  policy.setAudioEngine(nullptr);
  policy.onVoice(kUid, 100);
  policy.onVoice(kUid, 104);
  channel.takeNaks();
  for (int round = 0; round < 10; ++round) {
    const std::vector<SentNak> sent = roundAfter(100);
    // Round 0 just marks the missed packet. The later ones ask each time, also beyond 400 ms,
    // since that window limits quiet speakers and not known gaps.
    if (round > 0) {
      ASSERT_EQ(sent.size(), 1u);
    }
  }
  EXPECT_TRUE(engine.questions.empty());
}

}  // namespace
