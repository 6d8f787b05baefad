#include <gtest/gtest.h>

#include <mutex>

#include "platform/tamrin/ProtoA2U.h"
#include "platform/tamrin/ProtoCritSection.h"
#include "platform/tamrin/ProtoStatData.h"
#include "platform/tamrin/ProtoTime.h"
#include "rig/ManualClock.h"

namespace {

TEST(ProtoA2U, WideTextTravelsAsUtf8) {
  const std::u16string wide = u"h\u00e9 \u4f60\u597d \U0001F600";
  const std::string narrow = ProtoA2U::app2net(wide);
  EXPECT_EQ(narrow, "h\xc3\xa9 \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80");
  EXPECT_EQ(ProtoA2U::net2app(narrow), wide);
}

TEST(ProtoA2U, BrokenBytesBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"stray continuation", "a\x80z", u"a\ufffdz"},      {"cut sequence at the end", "a\xe4\xbd", u"a\ufffd"},
      {"cut sequence before ASCII", "\xe4z", u"\ufffdz"}, {"overlong slash", "\xc0\xaf", u"\ufffd\ufffd"},
      {"encoded surrogate", "\xed\xa0\x80", u"\ufffd"},   {"lone wide surrogate", "", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(ProtoA2U::net2app(c.bytes), c.text) << c.name;
  EXPECT_EQ(ProtoA2U::app2net(std::u16string(1, u'\xd800')), "\xef\xbf\xbd");
}

TEST(ProtoStatData, RemembersWhenEachChannelReachedEachStage) {
  rig::ManualClock clock;
  ProtoStatData& store = *ProtoStatData::getInstance();
  EXPECT_FALSE(store.has(77, ProtoStatData::kTcpLoginStarted));
  store.probeTime(77, ProtoStatData::kTcpLoginStarted);
  clock.advance(250);
  store.probeTime(77, ProtoStatData::kTcpLoginAccepted);
  EXPECT_TRUE(store.has(77, 11));
  EXPECT_FALSE(store.has(78, 11));
  EXPECT_EQ(*store.timeOf(77, 12) - *store.timeOf(77, 11), 250u);
  EXPECT_EQ(*store.timeOf(77, 12), ProtoTime::currentSystemTime());
}

// More channels than the answers that are kept at hand, asked again and again: each answer stays its own.
TEST(ProtoStatData, AnswersStayRightAcrossManyChannelsAskedRepeatedly) {
  rig::ManualClock clock;
  ProtoStatData& store = *ProtoStatData::getInstance();
  constexpr uint32_t kFirstSid = 5000, kChannels = 64;
  for (uint32_t sid = kFirstSid; sid < kFirstSid + kChannels; sid += 2) store.probeTime(sid, 13);
  for (int round = 0; round < 3; ++round) {
    for (uint32_t sid = kFirstSid; sid < kFirstSid + kChannels; ++sid) {
      EXPECT_EQ(store.has(sid, 13), sid % 2 == 0) << sid;
      EXPECT_FALSE(store.has(sid, 14)) << sid;
    }
  }
  // The very first channel and stage numbers too.
  EXPECT_FALSE(store.has(0, 0));
  store.probeTime(0, 0);
  EXPECT_TRUE(store.has(0, 0));
  EXPECT_TRUE(store.has(0, 0));
}

TEST(ProtoCritSection, ItsHolderMayTakeItAgain) {
  ProtoCritSection lock("Test::lock");
  std::lock_guard outer(lock);
  std::lock_guard inner(lock);
  EXPECT_EQ(lock.name(), "Test::lock");
}

}  // namespace
