#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audiosdk/IJitterBufferListener.h"

/// What one call has to tell the listener, gathered under the buffer's lock and told once it is released, since the
/// listener may call back into the buffer. Runs of numbers are kept as runs, so a call that reports thousands of
/// frames allocates nothing for them.
class JitterNotices {
 public:
  enum class Kind : uint8_t { kDiscarded, kLost, kPlayed, kEmpty };

  /// No single call reports more frames than this, however far apart the frames it skips.
  static constexpr uint32_t kMaxReported = 30'000;

  explicit JitterNotices(protocol::session::IJitterBufferListener* listener) : m_listener(listener) {}

  bool wanted() const { return m_listener != nullptr; }

  void add(Kind kind, uint32_t seq, uint8_t flag = 0) { addRun(kind, seq, 1, flag); }
  /// The numbers `first` to `last` inclusive, at most `limit` and at most the call's allowance; how many it takes.
  uint32_t addRange(Kind kind, uint32_t first, uint32_t last, uint32_t limit = kMaxReported);

  /// Calls the listener; without the buffer's lock.
  void deliver() const;

 private:
  struct Run {
    Kind kind;
    uint8_t flag;
    uint32_t first, count;
  };

  void addRun(Kind kind, uint32_t first, uint32_t count, uint8_t flag);
  static void deliver(protocol::session::IJitterBufferListener& listener, const Run& run);

  protocol::session::IJitterBufferListener* m_listener;
  std::array<Run, 4> m_inline{};
  size_t m_inlineCount = 0;
  std::vector<Run> m_more;
  uint32_t m_reported = 0;
};
