#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "statistics/trace/SeqRing.h"

namespace {

// The ring is checked against the ordered map it stands in for, under the same operations, in the order that the
// books use them: a record found or made with the lowest key giving way when full, ranges dropped from the bottom,
// entries removed anywhere.

using Values = std::vector<uint32_t>;
using Model = std::map<uint32_t, Values>;

template <uint32_t Step>
void expectSame(const SeqRing<Values, Step>& ring, const Model& model) {
  ASSERT_EQ(ring.size(), model.size());
  size_t i = 0;
  for (const auto& [key, value] : model) {
    ASSERT_EQ(ring.keyAt(i), key) << "at " << i;
    ASSERT_EQ(ring.at(i), value) << "at " << i;
    ++i;
  }
}

/// Keys as a speaker's numbers come: mostly the next one, now and then one that is late, far below, repeated, or
/// past UINT32_MAX, and runs of old ones in order, as records made again for frames that settled.
class Keys {
 public:
  Keys(uint32_t seed, uint32_t start, uint32_t step) : m_random(seed), m_next(start), m_step(step) {}

  uint32_t next() {
    if (m_runLeft > 0) {
      --m_runLeft;
      return m_run += m_step;
    }
    const uint32_t roll = below(100);
    if (roll < 70) return m_next += m_step;
    if (roll < 80) return m_next - m_step * (1 + below(20));
    if (roll < 84) return m_next - m_step * (1 + below(400));
    if (roll < 88) return m_next;
    if (roll < 92) return any();
    if (roll < 96) {
      m_runLeft = below(200);
      return m_run = m_next - m_step * (1 + below(300));
    }
    return m_next += m_step * (1 + below(50));
  }
  uint32_t any() { return static_cast<uint32_t>(m_random()); }
  uint32_t below(uint32_t n) { return any() % n; }

 private:
  std::mt19937 m_random;
  uint32_t m_next, m_step;
  uint32_t m_run = 0, m_runLeft = 0;
};

template <uint32_t Step>
void runAgainstMap(uint32_t seed, uint32_t start, size_t cap) {
  SCOPED_TRACE(testing::Message() << "seed " << seed << ", start " << start << ", cap " << cap);
  SeqRing<Values, Step> ring;
  Model model;
  Keys keys(seed, start, Step);
  for (uint32_t n = 0; n < 20000; ++n) {
    const uint32_t roll = keys.below(100);
    if (roll < 80) {
      // Found or made, as a book's record is.
      const uint32_t key = keys.next();
      size_t at = ring.lowerBound(key);
      const auto expected = model.lower_bound(key);
      ASSERT_EQ(at == ring.size(), expected == model.end());
      if (expected != model.end()) {
        ASSERT_EQ(ring.keyAt(at), expected->first);
      }
      if (expected != model.end() && expected->first == key) {
        ring.at(at).push_back(n);
        expected->second.push_back(n);
        continue;
      }
      if (ring.size() >= cap) {
        ring.popFront();
        model.erase(model.begin());
        if (at > 0) --at;
      }
      Values& made = ring.insert(at, key);
      // A slot that served before comes back empty.
      ASSERT_TRUE(made.empty());
      made = {key, n};
      model[key] = {key, n};
    } else if (roll < 88 && !model.empty()) {
      const auto victim = std::next(model.begin(), keys.below(static_cast<uint32_t>(model.size())));
      const size_t at = ring.find(victim->first);
      ASSERT_LT(at, ring.size());
      ring.erase(at);
      model.erase(victim);
    } else if (roll < 93) {
      const uint32_t key = keys.next();
      const size_t below = ring.lowerBound(key);
      ring.popFront(below);
      model.erase(model.begin(), model.lower_bound(key));
    } else if (roll < 96) {
      // Drops those of the lowest that hold an odd number of values.
      const size_t walked = keys.below(40);
      ring.eraseAmongFirst(walked, [&](size_t i) { return ring.at(i).size() % 2 == 1; });
      auto at = model.begin();
      for (size_t i = 0; i < walked && at != model.end(); ++i) at = at->second.size() % 2 == 1 ? model.erase(at) : ++at;
    } else if (roll < 97) {
      ring.clear();
      model.clear();
    } else {
      const uint32_t key = keys.next();
      const auto expected = model.find(key);
      const size_t at = ring.find(key);
      ASSERT_EQ(at != ring.size(), expected != model.end());
      ASSERT_EQ(ring.contains(key), expected != model.end());
    }
    if (n % 64 == 0) expectSame(ring, model);
  }
  expectSame(ring, model);
}

TEST(SeqRing, KeepsTheOrderAndTheEntriesOfAnOrderedMapWithACap) {
  struct Case {
    uint32_t seed, start;
    size_t cap;
  };
  // Small and large caps, numbers that start low, and numbers that wrap past UINT32_MAX soon after the start.
  for (const Case c : {Case{1, 1, 50}, Case{2, 1000, 600}, Case{3, UINT32_MAX - 3000, 300}, Case{4, 7, 3000},
                       Case{5, UINT32_MAX - 100, 1500}}) {
    runAgainstMap<1>(c.seed, c.start, c.cap);
    runAgainstMap<2>(c.seed + 100, c.start, c.cap);
  }
}

}  // namespace
