/*
 * Feeds sequence numbers straight into an AudioNormalResend and compares what a FakeResendChannel
 * recorded: single resend calls and request events. Originals carry even numbers, so gaps are
 * counted in steps of 2. A table of arrival lists covers gaps on the plain path, and separate
 * tests cover the quality path, a speaker's restart at lower numbers and the separation of
 * speakers. Taking a list from the channel empties it, so a later check in the same test sees just
 * what came since.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/receive/AudioNormalResend.h"
#include "rig/ManualClock.h"
#include "tests/audio/receive/ResendFakes.h"
#include "tests/support/LogCapture.h"

namespace {

using resendtest::FakeResendChannel;
using resendtest::Request;
using resendtest::Resend;

constexpr uint32_t kUid = 42;
constexpr uint32_t kPlain = AudioEventMessage_RequestResend_O::kId;

struct GapCase {
  std::string name;
  std::vector<uint32_t> arrivals;
  std::vector<uint32_t> asked;    // in order
  std::vector<Request> requests;  // events raised
};

void PrintTo(const GapCase& gap, std::ostream* out) { *out << gap.name; }

class NormalResendGaps : public testing::TestWithParam<GapCase> {};

TEST_P(NormalResendGaps, AsksForEachMissedPacketOfAShortGap) {
  rig::ManualClock clock;
  FakeResendChannel channel;
  AudioNormalResend policy(channel);
  for (const uint32_t seq : GetParam().arrivals) policy.onVoice(kUid, seq);

  std::vector<Resend> expected;
  for (const uint32_t seq : GetParam().asked) expected.push_back({kUid, seq, false});
  EXPECT_EQ(channel.takeResends(), expected);
  EXPECT_EQ(channel.takeRequests(), GetParam().requests);
}

// `seq` is the last packet before the gap, not the first one missed. For arrivals 100 and 106 that
// is 100, with a count of (106 - 100) / 2 - 1 = 2.
Request plain(uint32_t seq, uint32_t count) { return {kPlain, kUid, seq, count, ResendSource::kNormal}; }

// Both ends are included: evens(102, 108) gives 102, 104, 106, 108. With an even `first`, `last`
// must stay below 0xFFFFFFFE, or `seq` wraps to 0 and the loop never ends.
std::vector<uint32_t> evens(uint32_t first, uint32_t last) {
  std::vector<uint32_t> out;
  for (uint32_t seq = first; seq <= last; seq += 2) out.push_back(seq);
  return out;
}

// The limit lies between 20 and 21 missing packets: 100 to 142 leaves 20 and is asked for, 100 to
// 144 leaves 21 and is not. After the wide gap 144 is still taken as the last packet, which is why
// 148 asks for 146 alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalResendGaps,
    testing::Values(
        GapCase{"FirstPacketOnlyLearnsTheSpeaker", {500}, {}, {}},
        GapCase{"NextInLineAsksNothing", {100, 102, 104}, {}, {}},
        GapCase{"TwoMissing", {100, 106}, {102, 104}, {plain(100, 2)}},
        GapCase{"TwentyMissingIsStillAsked", {100, 142}, evens(102, 140), {plain(100, 20)}},
        GapCase{"TwentyOneMissingIsGivenUpButFollowed", {100, 144, 148}, {146}, {plain(144, 1)}},
        GapCase{"LateAndResentPacketsAskNothing", {100, 110, 104, 106, 111, 112}, evens(102, 108), {plain(100, 4)}},
        // A resent copy carries the odd number after its original and stands for it.
        GapCase{"ResentCopyCountsAsItsOriginal", {40, 41, 46}, {42, 44}, {plain(40, 2)}},
        GapCase{"OddFirstPacketDoesNotUnderflow", {41, 42, 43, 44}, {}, {}},
        GapCase{
            "GapJustBelowTheWrap", {0xFFFFFFF0, 0xFFFFFFFE}, evens(0xFFFFFFF2, 0xFFFFFFFC), {plain(0xFFFFFFF0, 6)}}),
    [](const testing::TestParamInfo<GapCase>& gap) { return gap.param.name; });

// Same gap rule as on the plain path, but the resend goes out with the quality flag and the event
// is the other message type, told apart by its kId.
TEST(NormalResend, SplitPacketsAreAskedForOnTheQualityPath) {
  rig::ManualClock clock;
  FakeResendChannel channel;
  AudioNormalResend policy(channel);
  const std::vector<uint32_t> frames{7, 8};
  policy.onQualityVoice(kUid, 10, frames);
  policy.onQualityVoice(kUid, 14, frames);
  EXPECT_EQ(channel.takeResends(), (std::vector<Resend>{{kUid, 12, true}}));
  EXPECT_EQ(channel.takeRequests(),
            (std::vector<Request>{{AudioEventMessage_RequestResend::kId, kUid, 10, 1, ResendSource::kNormal}}));
}

TEST(NormalResend, TenPacketsFarBelowRestartTheSpeaker) {
  rig::ManualClock clock;
  test::LogCapture log;
  FakeResendChannel channel;
  AudioNormalResend policy(channel);
  policy.onVoice(kUid, 5000);
  for (int i = 0; i < 9; ++i) policy.onVoice(kUid, 100);
  policy.onVoice(kUid, 5004);  // nine changed nothing, and a packet above brings the count back to 0
  EXPECT_EQ(channel.takeResends(), (std::vector<Resend>{{kUid, 5002, false}}));

  // The ten low packets need not share a number. The tenth one's number becomes the new last, so
  // 3004 then misses 3002.
  for (int i = 0; i < 9; ++i) policy.onVoice(kUid, 100);
  policy.onVoice(kUid, 3000);  // the tenth since the packet above
  policy.onVoice(kUid, 3004);
  EXPECT_EQ(channel.takeResends(), (std::vector<Resend>{{kUid, 3002, false}}));
  EXPECT_EQ(log.with("reset seq from"),
            (std::vector<std::string>{"AudioNormalResend::onPacket: reset seq from 5004 to 3000"}));
}

TEST(NormalResend, UpToAThousandBelowIsLateAndFurtherCountsTowardARestart) {
  // Ten packets exactly 1000 below the last are late copies and change nothing; ten 1002 below restart the speaker
  // there.
  struct Case {
    uint32_t below;
    uint32_t lastAfter;
  };
  for (const Case c : {Case{1000, 5000}, Case{1002, 3998}}) {
    SCOPED_TRACE(testing::Message() << c.below << " below");
    rig::ManualClock clock;
    FakeResendChannel channel;
    AudioNormalResend policy(channel);
    policy.onVoice(kUid, 5000);
    for (int i = 0; i < 10; ++i) policy.onVoice(kUid, 5000 - c.below);
    // Four above the expected last packet leaves one number missing: 5004 asks for 5002, and 4002
    // asks for 4000. Had the second case not restarted, 4002 would lie below 5000 and ask for
    // nothing.
    policy.onVoice(kUid, c.lastAfter + 4);
    EXPECT_EQ(channel.takeResends(), (std::vector<Resend>{{kUid, c.lastAfter + 2, false}}));
  }
}

TEST(NormalResend, SpeakersAreTrackedApartAndCanBeForgotten) {
  rig::ManualClock clock;
  FakeResendChannel channel;
  AudioNormalResend policy(channel);
  policy.onVoice(1, 100);
  policy.onVoice(2, 900);
  policy.onVoice(1, 104);
  policy.removeUser(2);
  // Were 900 still remembered, 910 would ask for 902 to 908, a gap well within the limit.
  policy.onVoice(2, 910);  // learnt afresh
  EXPECT_EQ(channel.takeResends(), (std::vector<Resend>{{1, 102, false}}));
}

}  // namespace
