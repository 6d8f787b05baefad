#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace tav {

template <uint32_t BlockSize>
struct default_block_allocator_malloc_free {
  static constexpr uint32_t kBlockSize = BlockSize;

  struct Free {
    void operator()(char* blocks) const { std::free(blocks); }
  };
  using Blocks = std::unique_ptr<char, Free>;

  static Blocks allocate(uint32_t count) { return Blocks(static_cast<char*>(std::malloc(size_t{count} * BlockSize))); }
};

/// A byte buffer that grows by whole blocks and never shrinks, so one that is kept packs without allocating.
class BlockBuffer {
 public:
  using Allocator = default_block_allocator_malloc_free<16384>;
  static constexpr uint32_t kBlockSize = Allocator::kBlockSize;
  static constexpr uint32_t kMaxBlocks = 65536;

  BlockBuffer() = default;
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;
  ~BlockBuffer();

  char* data() { return m_data.get(); }
  const char* data() const { return m_data.get(); }
  uint32_t size() const { return m_size; }
  uint32_t blocks() const { return m_blocks; }
  std::string_view view() const { return {data(), m_size}; }

  /// Makes room for `count` more bytes; on failure the buffer is unchanged.
  bool increase_capacity(size_t count);

  /// `bytes` may lie inside this buffer. Throws PackError.
  void append(const char* bytes, size_t count) {
    if (count == 0) return;
    if (count > room()) return growAndAppend(bytes, count);
    std::memmove(data() + m_size, bytes, count);
    m_size += static_cast<uint32_t>(count);
  }

  /// New bytes are zero. Throws PackError.
  void resize(uint32_t size) {
    if (size > m_size) zeroUpTo(size);
    m_size = size;
  }

  /// Blocks held by all buffers of the process: now, and at most so far.
  static uint32_t currentTotalBlocks();
  static uint32_t peakTotalBlocks();

 private:
  uint32_t room() const { return m_blocks * kBlockSize - m_size; }
  bool grow(size_t count, Allocator::Blocks& previous);
  void growAndAppend(const char* bytes, size_t count);
  void zeroUpTo(uint32_t size);

  Allocator::Blocks m_data;
  uint32_t m_size = 0;
  uint32_t m_blocks = 0;
};

}  // namespace tav
