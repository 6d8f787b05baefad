#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "audio/fec/FecGeometry.h"

/// The blocks of one parity stream, each holding one matrix, in a fixed number of slots. Sender and receiver choose
/// their block for a packet index alike.
///
/// `Block` is built from (geometry, base), tells its `base()` and takes a new one with `reset(base)`, which forgets
/// its matrix and keeps its storage.
template <class Block>
class FecQueueBase {
 public:
  fec::FecGeometry geometry() const { return m_geometry; }
  size_t slotCount() const { return m_slots.size(); }

 protected:
  /// Takes a new shape; every block goes, and `slots` empty slots remain.
  void reshape(fec::FecGeometry geometry, size_t slots) {
    m_geometry = geometry;
    m_slots.clear();
    m_slots.resize(slots);
  }

  /// The block of the matrix that holds `index`: the one already there, else a new one in the first empty slot,
  /// else the one with the lowest base (the oldest matrix), reset. Null while the queue has no slot or no shape.
  Block* getBlock(uint32_t index) {
    if (m_slots.empty() || !m_geometry.active()) return nullptr;
    const uint32_t base = m_geometry.baseOf(index);
    std::optional<Block>* empty = nullptr;
    Block* oldest = nullptr;
    for (auto& slot : m_slots) {
      if (!slot) {
        if (!empty) empty = &slot;
        continue;
      }
      if (slot->base() == base) return &*slot;
      if (!oldest || slot->base() < oldest->base()) oldest = &*slot;
    }
    if (empty) return &empty->emplace(m_geometry, base);
    // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): with no slot empty, every slot holds a block, one the oldest.
    oldest->reset(base);
    return oldest;
  }

 private:
  fec::FecGeometry m_geometry;
  std::vector<std::optional<Block>> m_slots;
};
