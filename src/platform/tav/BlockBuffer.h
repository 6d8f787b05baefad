#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tav {

/// Blocks from the heap. A few freed single blocks are kept for the next buffers that need one: a record packed into a
/// buffer of its own then costs no trip through the heap, whose large requests would tidy up all its small free
/// chunks first.
template <uint32_t BlockSize>
struct default_block_allocator_malloc_free {
  static constexpr uint32_t kBlockSize = BlockSize;

  struct Free {
    uint32_t count = 0;
    void operator()(char* blocks) const {
      if (count == 1 && s_spares.keep(blocks)) return;
      std::free(blocks);
    }
  };
  using Blocks = std::unique_ptr<char, Free>;

  static Blocks allocate(uint32_t count) {
    char* blocks = count == 1 ? s_spares.take() : nullptr;
    if (blocks == nullptr) blocks = static_cast<char*>(std::malloc(size_t{count} * BlockSize));
    return Blocks(blocks, Free{count});
  }

 private:
  // The kept blocks are the process's, not a thread's: a thread may end at any time, and no per-thread object with
  // a destructor is safe on every runtime. The slots have no destructor either, so that a buffer freed during the
  // process's exit, as a static one is, still finds them; the blocks kept until then go with the process. Enough
  // slots for the threads that pack at the same time, few enough that looking through them costs nothing.
  struct Spares {
    static constexpr size_t kSlots = 16;

    char* take() {
      for (std::atomic<char*>& slot : m_slots) {
        if (slot.load(std::memory_order_relaxed) == nullptr) continue;
        if (char* block = slot.exchange(nullptr, std::memory_order_acquire)) return block;
      }
      return nullptr;
    }
    bool keep(char* freed) {
      for (std::atomic<char*>& slot : m_slots) {
        char* empty = nullptr;
        if (slot.load(std::memory_order_relaxed) == nullptr &&
            slot.compare_exchange_strong(empty, freed, std::memory_order_release, std::memory_order_relaxed)) {
          return true;
        }
      }
      return false;
    }

    std::array<std::atomic<char*>, kSlots> m_slots{};
  };
  static_assert(std::is_trivially_destructible_v<Spares>);

  static constinit inline Spares s_spares{};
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
