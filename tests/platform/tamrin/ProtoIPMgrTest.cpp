/*
 * Exercises ProtoIPMgr, which owns address entries and hands out those not in use, and
 * ProtoIPInfo, a single entry. The tests fill the list through add, keep the raw pointers that
 * append returns, and compare them with what the lookups give back. The in-use mark is changed
 * through the list, so that the entry and the used list stay in step.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/os/Network.h"
#include "platform/tamrin/ProtoIPMgr.h"

namespace {

class ProtoIPMgrTest : public ::testing::Test {
 protected:
  ProtoIPInfo* add(uint32_t last, bool usable = true) {
    return list.append(std::make_unique<ProtoIPInfo>(usable, os::ipv4(10, 0, 0, last), std::vector<uint16_t>{80}));
  }
  ProtoIPMgr list{1, 2};
};

TEST_F(ProtoIPMgrTest, HandsOutEntriesNotInUseInListOrder) {
  ProtoIPInfo* first = add(1);
  ProtoIPInfo* unusable = add(2, false);
  ProtoIPInfo* third = add(3);
  EXPECT_EQ(list.getUnused(true, 23), first);
  list.setUsed(first, true);
  EXPECT_EQ(list.getUnused(true, 23), third);
  // The flag has to match: false picks the entry that is not usable, rather than lifting the
  // condition.
  EXPECT_EQ(list.getUnused(false, 23), unusable);
  // First is in use, second is unusable and third lies past the limit of 2, so nothing is left.
  EXPECT_EQ(list.getUnused(true, 2), nullptr);  // only the first two looked at
  list.setUsed(third, true);
  // A limit of 0 does not mean that no entry is looked at: the same call finds first again once it
  // is free.
  EXPECT_EQ(list.getUnused(true, 0), nullptr);
  list.setUsed(first, false);
  EXPECT_EQ(list.getUnused(true, 0), first);
}

TEST_F(ProtoIPMgrTest, UsedListFollowsTheEntriesAndForgetsRemovedOnes) {
  ProtoIPInfo* first = add(1);
  ProtoIPInfo* second = add(2);
  list.setUsed(first, true);
  list.setUsed(first, true);  // listed once
  list.setUsed(second, true);
  EXPECT_EQ(list.getUsedList(), (std::vector<ProtoIPInfo*>{first, second}));
  list.remove(first);
  EXPECT_EQ(list.getUsedList(), (std::vector<ProtoIPInfo*>{second}));
  EXPECT_EQ(list.getCount(), 1u);
  EXPECT_EQ(list.find(os::ipv4(10, 0, 0, 1), false), nullptr);
  EXPECT_EQ(list.find(os::ipv4(10, 0, 0, 2), true), nullptr);  // in use
  EXPECT_EQ(list.find(os::ipv4(10, 0, 0, 2), false), second);

  ProtoIPInfo stranger(true, 1, {});
  list.setUsed(&stranger, true);  // not the list's: left alone
  EXPECT_FALSE(stranger.getUsed());
  EXPECT_EQ(list.getUsedList().size(), 1u);
}

TEST(ProtoIPInfo, CountsRetriesAndDescribesItself) {
  ProtoIPInfo entry(true, os::ipv4(192, 168, 1, 2), {8080, 443});
  entry.incRetryTimes();
  entry.incRetryTimes();
  EXPECT_EQ(entry.getRetryTimes(), 2u);
  EXPECT_EQ(entry.toString(), "ip:192.168.1.2 tcp:[8080,443] used:0 retry:2 group:0 area:0");
  entry.clearRetryTimes();
  EXPECT_EQ(entry.getRetryTimes(), 0u);
  EXPECT_FALSE(entry.hasExtInfo());
}

}  // namespace
