#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// One frame as the engine put it in. All frames of one packet share the packet's timestamp.
struct JitterFrame {
  uint32_t uid = 0;
  uint32_t seq = 0;
  uint32_t timestamp = 0;
  std::string data;
  uint8_t flag = 0;
};

/// Frames in ascending sequence order, no two with one number. Frames mostly arrive in order and leave from the
/// front, so both ends are cheap; a late one is placed by binary search. The byte strings of frames that left are
/// kept for the next ones, so a buffer in steady play allocates nothing per frame.
class JitterFrameList {
 public:
  enum class Insert { kAdded, kReplaced, kDuplicate };

  bool empty() const { return m_frames.empty(); }
  size_t size() const { return m_frames.size(); }
  const JitterFrame& oldest() const { return m_frames.front(); }
  const JitterFrame& newest() const { return m_frames.back(); }

  /// A frame of a number already held replaces it only when it is unflagged and the one held is flagged.
  Insert insert(uint32_t uid, uint32_t seq, std::string_view data, uint32_t timestamp, uint8_t flag);
  /// Adds a frame that was removed elsewhere, unless its number is held already.
  void insertMoved(JitterFrame&& frame);

  /// Removes the oldest frame and gives it to the caller.
  JitterFrame takeOldest();
  /// Drops every frame numbered `seq` or below.
  void dropUpTo(uint32_t seq);
  /// Drops the oldest frame, keeping its bytes for reuse.
  void dropOldest();
  void clear();
  /// Replaces the content with frames already in order.
  void assign(std::deque<JitterFrame>&& frames) { m_frames = std::move(frames); }
  std::deque<JitterFrame> release() { return std::exchange(m_frames, {}); }

  /// Hands a frame's bytes back for reuse.
  void recycle(std::string&& data);

 private:
  static constexpr size_t kSpareStrings = 8;

  std::string spareString();

  std::deque<JitterFrame> m_frames;
  std::vector<std::string> m_spare;
};
