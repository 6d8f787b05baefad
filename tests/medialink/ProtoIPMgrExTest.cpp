/*
 * Exercises the proxy list in memory: which order a sort mode gives, how entries are matched,
 * marked used, leased, purged and walked, and what is refused or logged. Most tests share the
 * fixture's list, fill it through a helper that names a proxy by its last octet, and read the
 * result back as octets. Reading by index is itself a step: it sorts a list whose order is stale,
 * so dirtiness has to be checked before the first read. Pointers from the list are borrowed; only
 * a share or a lease keeps an entry alive once it is removed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "medialink/ProtoIPMgrEx.h"
#include "platform/os/Network.h"
#include "platform/os/Text.h"
#include "platform/qvbase/Log.h"
#include "tests/support/LogCapture.h"

namespace {

using Ports = std::vector<uint16_t>;

// Modes for setSortMode. EachPolicyGetsItsOrder also passes 6, which matches none of these and
// leaves the order alone.
constexpr uint32_t kMasterSlave = 0, kBigChannel = 1, kForced = 2, kAdjust = 3;

uint32_t ipOf(uint32_t last) { return os::ipv4(10, 0, 0, last); }

class ProtoIPMgrExTest : public ::testing::Test {
 protected:
  // Adding the same IP and ports again returns the existing entry, so a test that needs a second
  // entry must vary one of them. The list keeps ownership of what is returned.
  ProtoIPInfoEx* add(uint32_t last, const Ports& tcp = {80}, const Ports& udp = {8000}) {
    return list.addOrFind(ipOf(last), tcp, udp);
  }
  /// The last octet of each entry, in list order after the sort that a stale order calls for.
  std::vector<uint32_t> order() {
    std::vector<uint32_t> lasts;
    // getAt returns null past the end, which stops the loop.
    for (uint32_t i = 0; ProtoIPInfoEx* entry = list.getAt(i); ++i) lasts.push_back(entry->getIP() >> 24);
    return lasts;
  }

  ProtoIPMgrEx list{1, 2};
};

TEST_F(ProtoIPMgrExTest, UnsetValuesSortLast) {
  ProtoIPInfoEx* entry = add(1);
  EXPECT_EQ(entry->getExt(ProxyExtKey::kRetryCount), 0u);
  EXPECT_EQ(entry->getExt(ProxyExtKey::kRtt), ProtoIPInfoEx::kUnset);
  EXPECT_EQ(entry->getExt(ProxyExtKey::kRank), 0u);
  EXPECT_EQ(entry->getExt(ProxyExtKey::kForcedOrder), ProtoIPInfoEx::kUnset);
  // A key outside the known ones reads 0 rather than kUnset.
  EXPECT_EQ(entry->getExt(static_cast<ProxyExtKey>(9)), 0u);
  entry->setExt(ProxyExtKey::kRtt, 5);
  // Erasing brings back the unset reading, not 0, which would look like the fastest round trip.
  entry->eraseExt(ProxyExtKey::kRtt);
  EXPECT_EQ(entry->getExt(ProxyExtKey::kRtt), ProtoIPInfoEx::kUnset);
  EXPECT_TRUE(entry->hasExtInfo());
  EXPECT_FALSE(entry->getFlag());
}

TEST_F(ProtoIPMgrExTest, EachPolicyGetsItsOrder) {
  struct Case {
    const char* name;
    uint32_t mode;
    ProxyExtKey key;
    std::vector<uint32_t> expected;  // entries 1, 2, 3 get the values 30, unset, 10
  };
  const std::vector<Case> cases{
      {"adjust by round trip", kAdjust, ProxyExtKey::kRtt, {3, 1, 2}},
      {"forced order", kForced, ProxyExtKey::kForcedOrder, {3, 1, 2}},
      {"master/slave by retries", kMasterSlave, ProxyExtKey::kRetryCount, {2, 3, 1}},  // unset retries read 0
      {"no policy keeps the order", 6, ProxyExtKey::kRtt, {1, 2, 3}},
  };
  // With round trips 30, unset and 10, the unset value is the largest, so the order is 3, 1, 2.
  // With retries the unset one reads 0 and comes first: 2, 3, 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProtoIPMgrEx sorted(1, 2);
    sorted.setSortMode(c.mode);
    sorted.setExt(sorted.addOrFind(ipOf(1), {80}, {}), c.key, 30);
    sorted.addOrFind(ipOf(2), {80}, {});
    sorted.setExt(sorted.addOrFind(ipOf(3), {80}, {}), c.key, 10);
    // Storing a value marks the order stale; the sort happens in the first getAt below. The mark
    // is cleared even under mode 6, where nothing moves.
    EXPECT_TRUE(sorted.isDirty());
    std::vector<uint32_t> lasts;
    for (uint32_t i = 0; ProtoIPInfoEx* entry = sorted.getAt(i); ++i) lasts.push_back(entry->getIP() >> 24);
    EXPECT_EQ(lasts, c.expected);
    EXPECT_FALSE(sorted.isDirty());
  }
}

// Round trip is compared first, then use, then rank. Entry 4 leads with 20 although unused; among
// the three at 50, entry 2 is in use and goes ahead, while 1 and 3 keep the order they were added
// in.
TEST_F(ProtoIPMgrExTest, BigChannelPutsProxiesInUseFirstAmongEqualRoundTrips) {
  list.setSortMode(kBigChannel);
  ProtoIPInfoEx* a = add(1);
  ProtoIPInfoEx* b = add(2);
  ProtoIPInfoEx* c = add(3);
  ProtoIPInfoEx* fast = add(4);
  for (ProtoIPInfoEx* entry : {a, b, c}) list.setExt(entry, ProxyExtKey::kRtt, 50);
  list.setExt(fast, ProxyExtKey::kRtt, 20);
  list.setUsed(b, true);
  EXPECT_EQ(order(), (std::vector<uint32_t>{4, 2, 1, 3}));

  // Two in use: the better rank first.
  list.setUsed(c, true);
  // A lower rank is better, so 3 beats 7. Entry 1 still comes last although its unset rank reads
  // 0, because use is compared before rank.
  list.setExt(b, ProxyExtKey::kRank, 7);
  list.setExt(c, ProxyExtKey::kRank, 3);
  EXPECT_EQ(order(), (std::vector<uint32_t>{4, 3, 2, 1}));
}

TEST_F(ProtoIPMgrExTest, ANewOrderWaitsForAStaleList) {
  ProtoIPInfoEx* slow = add(1);
  add(2);
  // With keepOrder the value is stored without marking the list stale. Changing the mode does not
  // mark it either, so neither step alone causes a sort.
  list.setExt(slow, ProxyExtKey::kRtt, 90, /*keepOrder=*/true);
  list.setSortMode(kAdjust);
  EXPECT_FALSE(list.isDirty());
  EXPECT_EQ(order(), (std::vector<uint32_t>{1, 2}));
  list.eraseExtAll(ProxyExtKey::kForcedOrder);
  EXPECT_EQ(order(), (std::vector<uint32_t>{1, 2}));  // 90 before unset

  // With no entries there is nothing to reorder, so the erase leaves the list not dirty.
  ProtoIPMgrEx empty(1, 2);
  empty.eraseExtAll(ProxyExtKey::kRtt);
  EXPECT_FALSE(empty.isDirty());
}

TEST_F(ProtoIPMgrExTest, AProxyIsKnownByItsIpAndPortSetsInAnyOrder) {
  ProtoIPInfoEx* entry = add(1, {80, 443}, {8000, 8001});
  EXPECT_EQ(add(1, {443, 80}, {8001, 8000}), entry);
  // Port sets must match whole: a superset, a subset or another IP each makes a new entry. With
  // the reordered repeat adding none, the count ends at four.
  EXPECT_NE(add(1, {80, 443, 8080}, {8000, 8001}), entry);
  EXPECT_NE(add(1, {80, 443}, {8000}), entry);
  EXPECT_NE(add(2, {80, 443}, {8000, 8001}), entry);
  EXPECT_EQ(list.getCount(), 4u);
  EXPECT_EQ(list.findByIpPorts(ipOf(1), {443, 80}, {8000, 8001}), entry);
  EXPECT_EQ(list.findByIpPorts(ipOf(9), {80}, {8000}), nullptr);

  // An equal entry from elsewhere finds the list's own.
  auto stranger = std::make_shared<ProtoIPInfoEx>(ipOf(1), Ports{443, 80}, Ports{8000, 8001});
  EXPECT_EQ(list.find(stranger.get()), entry);
  EXPECT_EQ(list.find(nullptr), nullptr);
}

TEST_F(ProtoIPMgrExTest, RetriesCountIntoTheMasterSlaveOrder) {
  list.setSortMode(kMasterSlave);
  ProtoIPInfoEx* failing = add(1);
  add(2);
  // A retry raises both the entry's own counter and the value the master/slave sort reads. Two
  // failures put entry 1 behind entry 2, which has none, and getUnusedEntry follows that order.
  list.incRetry(failing);
  list.incRetry(failing);
  EXPECT_EQ(failing->getRetryTimes(), 2u);
  EXPECT_EQ(failing->getExt(ProxyExtKey::kRetryCount), 2u);
  EXPECT_EQ(order(), (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(list.getUnusedEntry(23)->getIP(), ipOf(2));
}

TEST_F(ProtoIPMgrExTest, UsedEntriesAreNotHandedOutAndTheUsedListFollows) {
  ProtoIPInfoEx* first = add(1);
  ProtoIPInfoEx* second = add(2);
  list.setUsed(first, true);
  // Marking twice must not list the entry twice.
  list.setUsed(first, true);
  EXPECT_EQ(list.getUnusedEntry(23), second);
  EXPECT_EQ(list.getUsedList(), (std::vector<ProtoIPInfo*>{first}));

  // Through an equal entry from elsewhere.
  auto twin = std::make_shared<ProtoIPInfoEx>(ipOf(1), Ports{80}, Ports{8000});
  // The mark goes to the list's own entry, found by IP and ports, not to the object passed in.
  list.setUsed(twin.get(), false);
  EXPECT_FALSE(first->getUsed());
  EXPECT_TRUE(list.getUsedList().empty());

  auto unknown = std::make_shared<ProtoIPInfoEx>(ipOf(7), Ports{80}, Ports{8000});
  // An entry with no equal in the list is left unmarked, and the used list stays empty.
  list.setUsed(unknown.get(), true);
  EXPECT_FALSE(unknown->getUsed());
  EXPECT_TRUE(list.getUsedList().empty());

  list.setUsed(second, true);
  list.setUsed(first, true);
  // Null is the normal answer when everything is in use, so callers have to expect it.
  EXPECT_EQ(list.getUnusedEntry(23), nullptr);
}

TEST_F(ProtoIPMgrExTest, PurgesKeepWhatIsInUseOrFlaggedInOrder) {
  ProtoIPInfoEx* used = add(1);
  add(2);
  ProtoIPInfoEx* flagged = add(3);
  ProtoIPInfoEx* leased = add(4);
  add(5);
  list.setUsed(used, true);
  flagged->setFlag(true);
  const ProtoIPInfoEx::Lease lease(ProtoIPMgrEx::share(leased));
  // The qualified call goes straight to the base class. The lease alone must now keep entry 4
  // through both purges.
  leased->ProtoIPInfo::setUsed(false);  // even if someone clears the mark behind the list's back

  // Entries 2 and 5 are neither used, flagged nor leased, so they go. Entry 3 survives on its flag
  // alone and falls to purgeUnused once the flags are cleared.
  list.purgeUnflagged();
  EXPECT_EQ(order(), (std::vector<uint32_t>{1, 3, 4}));
  list.clearFlags();
  EXPECT_FALSE(flagged->getFlag());
  list.purgeUnused();
  EXPECT_EQ(order(), (std::vector<uint32_t>{1, 4}));
  // The lease keeps entry 4 in the list but does not put it in the used list.
  EXPECT_EQ(list.getUsedList(), (std::vector<ProtoIPInfo*>{used}));
}

// The holders of mended fault 4: a link's lease, an operation's or candidate list's share, the used list.
TEST_F(ProtoIPMgrExTest, RemovingEntriesLeavesNoHolderDangling) {
  ProtoIPInfoEx* entry = add(1, {80, 443});
  ProtoIPInfoEx* other = add(2);
  list.setUsed(entry, true);
  const ProxyEntryRef candidate = ProtoIPMgrEx::share(entry);
  ProtoIPInfoEx::Lease lease(ProtoIPMgrEx::share(entry));
  ASSERT_TRUE(candidate && lease);

  // Removal ends the list's hold and clears the used list, while the share and the lease keep the
  // object itself alive.
  list.remove(entry);
  EXPECT_EQ(list.getCount(), 1u);
  EXPECT_TRUE(list.getUsedList().empty());
  EXPECT_FALSE(candidate->isListed());
  EXPECT_TRUE(other->isListed());
  // Still whole for its holders, which may read and count on it.
  EXPECT_EQ(lease->getIP(), ipOf(1));
  EXPECT_EQ(lease->getPorts(), (Ports{80, 443}));
  list.incRetry(lease.get());
  EXPECT_EQ(candidate->getRetryTimes(), 1u);

  // The proxy comes back in a new list as a new entry, which nobody holds.
  ProtoIPInfoEx* again = add(1, {443, 80});
  EXPECT_NE(again, candidate.get());
  EXPECT_TRUE(again->isListed());

  // An entry that only the list held goes with its remove, and every equal one with it.
  add(3);
  // No pointer to entry 3 is kept, since nothing else holds it and the object may be gone after
  // this call.
  list.remove(list.findByIpPorts(ipOf(3), {80}, {8000}));
  // The detached candidate still equals the relisted entry, whose ports are the same in another
  // order, so passing it removes that one.
  list.remove(candidate.get());
  EXPECT_EQ(order(), (std::vector<uint32_t>{2}));
  list.remove(nullptr);
}

TEST_F(ProtoIPMgrExTest, AnEntryStaysInUseWhileALinkHoldsIt) {
  ProtoIPInfoEx* entry = add(1);
  // Held by pointer so that the moved-from lease can be destroyed before the one that took over
  // its hold.
  auto lease = std::make_unique<ProtoIPInfoEx::Lease>(ProtoIPMgrEx::share(entry));
  EXPECT_TRUE(entry->getUsed());
  EXPECT_TRUE(entry->isLeased());

  // A link to an equal, older entry lets go of it: the list's entry is still held.
  auto older = std::make_shared<ProtoIPInfoEx>(ipOf(1), Ports{80}, Ports{8000});
  // Clearing the mark through an equal entry does not free one that is still leased; otherwise the
  // purge would drop a proxy a link is using.
  list.setUsed(older.get(), false);
  EXPECT_TRUE(entry->getUsed());
  list.purgeUnused();
  EXPECT_EQ(list.getCount(), 1u);
  EXPECT_EQ(list.getUnusedEntry(23), nullptr);

  ProtoIPInfoEx::Lease moved = std::move(*lease);
  lease.reset();
  EXPECT_TRUE(entry->isLeased());
  // Assigning an empty lease releases the one held before.
  moved = ProtoIPInfoEx::Lease();
  EXPECT_FALSE(entry->isLeased());
  list.setUsed(entry, false);
  EXPECT_EQ(list.getUnusedEntry(23), entry);
}

TEST_F(ProtoIPMgrExTest, EntriesOutliveTheirListForTheirHolders) {
  // Declared outside the block so that it outlives the list destroyed there.
  ProtoIPInfoEx::Lease lease;
  {
    ProtoIPMgrEx channel(1, 2);
    lease = ProtoIPInfoEx::Lease(ProtoIPMgrEx::share(channel.addOrFind(ipOf(1), {80}, {8000})));
  }
  EXPECT_FALSE(lease->isListed());
  EXPECT_EQ(lease->getIP(), ipOf(1));
}

// The walk remembers which entries it has met, not a position. A plain index would skip entry 2
// after the first removal.
TEST_F(ProtoIPMgrExTest, AWalkMeetsEachEntryOnceWhateverLeavesTheList) {
  list.setSortMode(kForced);
  for (uint32_t k = 0; k < 4; ++k) list.setExt(add(k + 1), ProxyExtKey::kForcedOrder, k);
  ProtoIPMgrEx::Walk walk;
  ProtoIPInfoEx* first = walk.next(list);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getIP(), ipOf(1));
  EXPECT_EQ(walk.peek(list)->getIP(), ipOf(2));

  // The failed first proxy leaves the list: the walk goes on with the second, not the third.
  list.remove(first);
  EXPECT_EQ(walk.next(list)->getIP(), ipOf(2));
  // The order changes under the walk: what was passed stays passed.
  list.setExt(list.findByIpPorts(ipOf(4), {80}, {8000}), ProxyExtKey::kForcedOrder, 0);
  EXPECT_EQ(walk.next(list)->getIP(), ipOf(4));
  EXPECT_EQ(walk.next(list)->getIP(), ipOf(3));
  EXPECT_EQ(walk.next(list), nullptr);
  walk.restart();
  EXPECT_EQ(walk.peek(list)->getIP(), ipOf(4));
}

TEST_F(ProtoIPMgrExTest, PlainEntriesAndLookupsByIpAloneAreRefused) {
  // Several entries may share an IP and differ in ports, so an IP alone does not identify one.
  EXPECT_THROW(list.find(ipOf(1), false), std::logic_error);
  EXPECT_THROW(list.getGroup(ipOf(1), true), std::logic_error);

  ProtoIPInfo plain(true, ipOf(1), {80});
  EXPECT_THROW(list.find(&plain), std::logic_error);
  EXPECT_THROW(list.setUsed(&plain, true), std::logic_error);
  // share answers null for a plain entry, where find and setUsed throw.
  EXPECT_EQ(ProtoIPMgrEx::share(&plain), nullptr);

  add(1);
  // The base class's append accepts a plain entry, which is how the list comes to hold one the
  // sort and the purge must refuse.
  static_cast<ProtoIPMgr&>(list).append(std::make_shared<ProtoIPInfo>(true, ipOf(2), Ports{80}));
  try {
    list.sortEntries();
    FAIL() << "a plain entry was sorted";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "*it must pointer to a ProtoIPInfoEx object");
  }
  EXPECT_THROW(list.purgeUnused(), std::logic_error);
  EXPECT_EQ(list.getCount(), 2u);  // a refused purge changes nothing
}

/// Each line as "module|function|text".
std::vector<std::string> moduleLines(const test::LogCapture& log) {
  // Text is converted to UTF-8 so that it compares with ordinary string literals.
  std::vector<std::string> out;
  for (const test::CapturedLine& line : log.lines()) {
    out.push_back(line.module + "|" + line.function + "|" + os::toUtf8(line.text));
  }
  return out;
}

TEST_F(ProtoIPMgrExTest, RemoveAndSetUsedLogInTheLinkLibrarysName) {
  ProtoIPInfoEx* entry = add(1);
  // Capturing starts after the add, so that only the two calls below are compared.
  const test::LogCapture log;
  list.setUsed(entry, true);
  list.remove(entry);
  // Both lines show the state before the call takes effect: used:0 while marking, used:1 while
  // removing. The comparison is exact, so an extra line or a changed space fails it.
  EXPECT_EQ(moduleLines(log),
            (std::vector<std::string>{
                "Morvane|PLOG|[sess] ProtoIPMgr setUsed true, , ipInfo:, ip:10.0.0.1 tcp:[80] used:0 retry:0 "
                "group:0 area:0",
                "Morvane|PLOG|[sess] ProtoIPMgr remove  ip:10.0.0.1 tcp:[80] used:1 retry:0 group:0 area:0",
            }));
}

}  // namespace
