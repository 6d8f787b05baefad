#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

/// Frame sequence numbers of one packet. A packet brings a few frames, and those stay inside the list; only more than
/// fit go to the heap, whose storage the list then keeps for the next packet.
///
/// `erase` and `eraseUpTo` take the list as ascending and unique, as `sortUnique` leaves it.
class FrameList {
 public:
  bool empty() const { return size() == 0; }
  size_t size() const { return m_onHeap ? m_more.size() : m_inlineCount; }
  std::span<const uint32_t> frames() const {
    if (m_onHeap) return m_more;
    return {m_inline.data(), m_inlineCount};
  }

  void assign(std::span<const uint32_t> frames) {
    m_onHeap = frames.size() > kInline;
    if (m_onHeap) {
      m_more.assign(frames.begin(), frames.end());
      return;
    }
    std::copy(frames.begin(), frames.end(), m_inline.begin());
    m_inlineCount = static_cast<uint8_t>(frames.size());
  }

  /// Sorts the frames and drops repeats.
  void sortUnique() {
    const std::span<uint32_t> all = mutableFrames();
    // The voice path lists a packet's frames in order, so this nearly always only looks.
    if (std::adjacent_find(all.begin(), all.end(), std::greater_equal<>()) == all.end()) return;
    std::sort(all.begin(), all.end());
    const auto end = std::unique(all.begin(), all.end());
    remove(static_cast<size_t>(end - all.begin()), static_cast<size_t>(all.end() - end));
  }

  /// Removes `frame` when it is there.
  void erase(uint32_t frame) {
    const std::span<const uint32_t> all = frames();
    const auto at = std::lower_bound(all.begin(), all.end(), frame);
    if (at != all.end() && *at == frame) remove(static_cast<size_t>(at - all.begin()), 1);
  }

  /// Removes the frames not above `last`, showing each to `removed` first.
  template <class F>
  void eraseUpTo(uint32_t last, F&& removed) {
    const std::span<const uint32_t> all = frames();
    const auto end = std::upper_bound(all.begin(), all.end(), last);
    for (auto at = all.begin(); at != end; ++at) removed(*at);
    remove(0, static_cast<size_t>(end - all.begin()));
  }

 private:
  static constexpr size_t kInline = 8;

  std::span<uint32_t> mutableFrames() {
    if (m_onHeap) return m_more;
    return {m_inline.data(), m_inlineCount};
  }

  void remove(size_t first, size_t count) {
    if (count == 0) return;
    if (m_onHeap) {
      const auto at = m_more.begin() + static_cast<std::ptrdiff_t>(first);
      m_more.erase(at, at + static_cast<std::ptrdiff_t>(count));
      return;
    }
    std::copy(m_inline.begin() + first + count, m_inline.begin() + m_inlineCount, m_inline.begin() + first);
    m_inlineCount = static_cast<uint8_t>(m_inlineCount - count);
  }

  std::array<uint32_t, kInline> m_inline{};
  uint8_t m_inlineCount = 0;
  bool m_onHeap = false;
  std::vector<uint32_t> m_more;
};
