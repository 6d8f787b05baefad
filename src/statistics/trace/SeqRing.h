#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

/// Entries by a 32-bit key, kept in ascending order of the plain number (so a key that wraps past UINT32_MAX is the
/// lowest), in one circular array. It is made for keys that come mostly in order and `Step` apart, as sequence
/// numbers and frame indexes do: a key past the highest is added, the lowest dropped, and a key found where its
/// distance from the lowest puts it, each in a few steps; any other search halves the range.
///
/// The free slots form one run, which normally lies past the highest entry and so, the array being circular, just
/// below the lowest. An entry added or removed out of order moves that run to its place, by the shorter way round,
/// and leaves it there: a run of keys that come in order below newer ones, as records made again for old frames do,
/// then costs no more than keys that come at the top.
///
/// A slot keeps its value when the entry leaves it, and a new entry starts from a copy of an empty value, so that what
/// a value owns (a list's storage) serves again and a full ring does not allocate. `Value` void makes a set of keys.
/// Indexes run from 0 (the lowest key) to size() - 1 and change when an entry is added or removed below them.
///
/// Threads: none of its own; its owner guards it.
template <class Value, uint32_t Step = 1>
class SeqRing {
  static constexpr bool kHasValues = !std::is_void_v<Value>;
  struct NoValue {};
  using Stored = std::conditional_t<kHasValues, Value, NoValue>;

 public:
  static_assert(Step > 0);

  SeqRing() = default;
  SeqRing(const SeqRing&) = default;
  SeqRing& operator=(const SeqRing&) = default;
  // What a ring is moved from is left empty.
  SeqRing(SeqRing&& other) noexcept
      : m_keys(std::exchange(other.m_keys, {})),
        m_values(std::exchange(other.m_values, {})),
        m_head(std::exchange(other.m_head, 0)),
        m_count(std::exchange(other.m_count, 0)),
        m_gap(std::exchange(other.m_gap, 0)) {}
  SeqRing& operator=(SeqRing&& other) noexcept {
    m_keys = std::exchange(other.m_keys, {});
    m_values = std::exchange(other.m_values, {});
    m_head = std::exchange(other.m_head, 0);
    m_count = std::exchange(other.m_count, 0);
    m_gap = std::exchange(other.m_gap, 0);
    return *this;
  }
  ~SeqRing() = default;

  size_t size() const { return m_count; }
  bool empty() const { return m_count == 0; }
  uint32_t keyAt(size_t index) const { return m_keys[slot(index)]; }
  uint32_t frontKey() const { return keyAt(0); }
  uint32_t backKey() const { return keyAt(m_count - 1); }

  Stored& at(size_t index) requires kHasValues { return m_values[slot(index)]; }
  const Stored& at(size_t index) const requires kHasValues { return m_values[slot(index)]; }

  /// The index of the first key not below `key`; size() when every key is below it.
  size_t lowerBound(uint32_t key) const {
    if (m_count == 0 || key > backKey()) return m_count;
    const uint32_t front = frontKey();
    if (key <= front) return 0;
    size_t low = 1;
    size_t high = m_count - 1;
    // Keys `Step` apart put `key` at its distance from the lowest; a gap or a late key leaves it near there.
    const size_t guess = (key - front) / Step;
    if (guess < high) {
      const uint32_t found = keyAt(guess);
      if (found == key) return guess;
      if (found < key) {
        low = guess + 1;
      } else {
        high = guess;
      }
    }
    // The answer lies in [low, high]: the key at `high` is not below `key`.
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      if (keyAt(middle) < key) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  }

  /// The index of `key`, size() when absent.
  size_t find(uint32_t key) const {
    const size_t index = lowerBound(key);
    return index < m_count && keyAt(index) == key ? index : m_count;
  }
  bool contains(uint32_t key) const { return find(key) != m_count; }

  /// Adds `key` at `index`, which must be lowerBound(key) for an absent key, and answers its value, empty.
  Stored& insert(size_t index, uint32_t key) requires kHasValues {
    static const Value kEmpty{};
    Value& value = m_values[place(index, key)];
    value = kEmpty;
    return value;
  }
  void insert(size_t index, uint32_t key) requires(!kHasValues) { place(index, key); }

  /// Removes the `n` lowest entries, at most all of them.
  void popFront(size_t n = 1) {
    if (n > m_count) n = m_count;
    gapToTop();
    m_head = (m_head + n) & mask();
    m_count -= n;
    m_gap = m_count;
  }

  /// Removes the entry at `index`.
  void erase(size_t index) {
    // The entry that the free run reaches from above or below joins it.
    if (m_gap != index + 1) moveGap(index);
    --m_count;
    m_gap = index;
  }

  /// Removes every entry among the `n` lowest for which `drop(index)` holds, keeping the order of the others.
  template <class Drop>
  void eraseAmongFirst(size_t n, Drop&& drop) {
    if (n > m_count) n = m_count;
    gapToTop();
    // The kept ones gather at the top of the range, and what is left below them goes.
    size_t kept = n;
    for (size_t i = n; i-- > 0;) {
      if (drop(i)) continue;
      if (--kept != i) swapSlots(slot(kept), slot(i));
    }
    popFront(kept);
  }

  void clear() {
    m_head = 0;
    m_count = 0;
    m_gap = 0;
  }

 private:
  static constexpr size_t kFirstCapacity = 8;

  size_t mask() const { return m_keys.size() - 1; }
  size_t freeSlots() const { return m_keys.size() - m_count; }
  /// Where the entry at `index` lies: the entries from the free run's place on lie past it.
  size_t slot(size_t index) const { return (m_head + index + (index >= m_gap ? freeSlots() : 0)) & mask(); }

  /// Adds `key` at `index`, and answers its slot, which holds what the free slot held.
  size_t place(size_t index, uint32_t key) {
    if (m_count == m_keys.size()) grow();
    moveGap(index);
    // The free run's first slot takes the entry, and the run now starts after it.
    const size_t at = (m_head + index) & mask();
    m_keys[at] = key;
    ++m_count;
    m_gap = index + 1;
    return at;
  }

  /// Moves the free run to lie below the entry at `index` (past them all for size()), the shorter way round: the
  /// run past the highest entry is the run below the lowest one.
  void moveGap(size_t index) {
    if (freeSlots() == 0 || index == m_gap) {
      m_gap = index;
      return;
    }
    if (index < m_gap) {
      if (m_gap - index <= m_count - m_gap + index) {
        gapDown(index);
        return;
      }
      gapUp(m_count);
      gapRound();
      gapUp(index);
      return;
    }
    if (index - m_gap <= m_gap + m_count - index) {
      gapUp(index);
      return;
    }
    gapDown(0);
    gapRound();
    gapDown(index);
  }

  /// Brings the free run past the highest entry, where adding at the top and dropping from the bottom need it.
  void gapToTop() {
    if (m_gap == m_count) return;
    if (m_gap <= m_count - m_gap) {
      gapDown(0);
      gapRound();
      return;
    }
    gapUp(m_count);
  }

  // The entries from `index` up to the free run move past it, the highest first.
  void gapDown(size_t index) {
    const size_t free = freeSlots();
    for (size_t i = m_gap; i-- > index;) swapSlots((m_head + i + free) & mask(), (m_head + i) & mask());
    m_gap = index;
  }

  // The entries past the free run, up to `index`, move below it, the lowest first.
  void gapUp(size_t index) {
    const size_t free = freeSlots();
    for (size_t i = m_gap; i < index; ++i) swapSlots((m_head + i) & mask(), (m_head + i + free) & mask());
    m_gap = index;
  }

  // The run below the lowest entry and the run past the highest are the same slots: this only names them the other
  // way, counting from the lowest entry's slot.
  void gapRound() {
    const size_t free = freeSlots();
    if (m_gap == 0) {
      m_head = (m_head + free) & mask();
      m_gap = m_count;
    } else {
      m_head = (m_head - free) & mask();
      m_gap = 0;
    }
  }

  // Moves what slot `from` holds to slot `to`, whose value goes the other way.
  void swapSlots(size_t to, size_t from) {
    m_keys[to] = m_keys[from];
    if constexpr (kHasValues) {
      using std::swap;
      swap(m_values[to], m_values[from]);
    }
  }

  // Only a full ring grows, so every slot holds an entry and the entries simply line up from 0.
  void grow() {
    const size_t capacity = m_keys.empty() ? kFirstCapacity : 2 * m_keys.size();
    std::vector<uint32_t> keys(capacity);
    for (size_t i = 0; i < m_count; ++i) keys[i] = keyAt(i);
    if constexpr (kHasValues) {
      std::vector<Value> values(capacity);
      for (size_t i = 0; i < m_count; ++i) values[i] = std::move(m_values[slot(i)]);
      m_values = std::move(values);
    }
    m_keys = std::move(keys);
    m_head = 0;
    m_gap = m_count;
  }

  // The capacity is a power of two, so that an index wraps by a mask.
  std::vector<uint32_t> m_keys;
  [[no_unique_address]] std::conditional_t<kHasValues, std::vector<Stored>, NoValue> m_values;
  size_t m_head = 0, m_count = 0;
  size_t m_gap = 0;  ///< The index of the first entry past the free run; size() while the run is past them all.
};
