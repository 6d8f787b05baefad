#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// The frame units that a strategy holds back for its next packet, each the bytes of one frame as it will travel,
/// with the frame index it was made for. The units lie end to end in one buffer, so that the first few of them are
/// already the payload of a packet, and taking them off the front keeps the storage for the frames to come.
class FrameUnits {
 public:
  /// Appends a unit of `headerLen` + `frame` bytes behind an optional frame byte and returns where its codec header
  /// goes, to be written by the caller before the next change.
  char* append(uint32_t frameIndex, const uint8_t* frameByte, uint32_t headerLen, std::string_view frame);

  size_t size() const { return m_units.size(); }
  bool empty() const { return m_units.empty(); }
  std::string_view unit(size_t i) const { return {m_bytes.data() + m_units[i].offset, m_units[i].length}; }
  uint32_t frameIndex(size_t i) const { return m_units[i].frameIndex; }
  /// The first `count` units, joined.
  std::string_view front(size_t count) const;

  void dropFront(size_t count);
  void clear();

 private:
  struct Unit {
    uint32_t offset = 0, length = 0, frameIndex = 0;
  };
  std::string m_bytes;
  std::vector<Unit> m_units;
};
