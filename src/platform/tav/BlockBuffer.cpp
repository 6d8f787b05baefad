#include "platform/tav/BlockBuffer.h"

#include <atomic>
#include <utility>

#include "platform/tav/Errors.h"

namespace tav {
namespace {

std::atomic<uint32_t> g_currentBlocks{0};
std::atomic<uint32_t> g_peakBlocks{0};

void countNewBlocks(uint32_t count) {
  const uint32_t current = g_currentBlocks.fetch_add(count, std::memory_order_relaxed) + count;
  uint32_t peak = g_peakBlocks.load(std::memory_order_relaxed);
  while (peak < current && !g_peakBlocks.compare_exchange_weak(peak, current, std::memory_order_relaxed)) {
  }
}

}  // namespace

BlockBuffer::~BlockBuffer() {
  if (m_blocks != 0) g_currentBlocks.fetch_sub(m_blocks, std::memory_order_relaxed);
}

uint32_t BlockBuffer::currentTotalBlocks() { return g_currentBlocks.load(std::memory_order_relaxed); }

uint32_t BlockBuffer::peakTotalBlocks() { return g_peakBlocks.load(std::memory_order_relaxed); }

bool BlockBuffer::increase_capacity(size_t count) {
  Allocator::Blocks previous;
  return count <= room() || grow(count, previous);
}

// The old allocation is handed out, not freed: the caller may still have to read from it.
bool BlockBuffer::grow(size_t count, Allocator::Blocks& previous) {
  // Compared before anything is added, so no request can overflow the sum.
  if (count > kMaxBlocks * kBlockSize - m_size) return false;
  const auto blocks = static_cast<uint32_t>((m_size + count + kBlockSize - 1) / kBlockSize);
  Allocator::Blocks larger = Allocator::allocate(blocks);
  if (!larger) return false;

  if (m_size != 0) std::memcpy(larger.get(), data(), m_size);
  countNewBlocks(blocks - m_blocks);
  previous = std::exchange(m_data, std::move(larger));
  m_blocks = blocks;
  return true;
}

void BlockBuffer::growAndAppend(const char* bytes, size_t count) {
  Allocator::Blocks previous;
  if (!grow(count, previous)) throw PackError("append buffer overflow");
  std::memcpy(data() + m_size, bytes, count);
  m_size += static_cast<uint32_t>(count);
}

void BlockBuffer::zeroUpTo(uint32_t size) {
  if (!increase_capacity(size - m_size)) throw PackError("resize buffer overflow");
  std::memset(data() + m_size, 0, size - m_size);
}

}  // namespace tav
