#include "audio/fec/RcverFecQueue.h"

#include <algorithm>

namespace {

constexpr size_t kReceiverSlots = 3;

}  // namespace

RcverFecQueue::RcverFecQueue(fec::FecGeometry geometry, uint32_t createdMs, uint32_t openingSeq)
    : m_createdMs(createdMs), m_openingIndex(fec::indexOf(openingSeq)) {
  reshape(geometry, kReceiverSlots);
}

void RcverFecQueue::restart(fec::FecGeometry geometry, uint32_t openingSeq) {
  reshape(geometry, kReceiverSlots);
  m_openingIndex = fec::indexOf(openingSeq);
}

ReceiverFECBlock* RcverFecQueue::blockFor(uint32_t index) {
  ReceiverFECBlock* block = getBlock(index);
  if (block == nullptr) return nullptr;
  // The matrix of the opening parity and those that the slots hold before it may lack packets that came unseen.
  const uint32_t cells = geometry().cells();
  const uint32_t behind = m_openingIndex - block->base();  // wraps far past the window for later matrices
  block->trustFrom(behind < kReceiverSlots * cells ? std::min(behind + 1, cells) : 0);
  return block;
}

bool RcverFecQueue::onFecData(fec::LineKind kind, uint32_t seq, std::string_view parity,
                              ReceiverFECBlock::Rebuilt& rebuilt) {
  const uint32_t index = fec::indexOf(seq);
  ReceiverFECBlock* block = blockFor(index);
  return block && block->onFecData(kind, index, parity, rebuilt);
}

void RcverFecQueue::onData(uint32_t seq, std::string_view packet, ReceiverFECBlock::Rebuilt& rebuilt) {
  const uint32_t index = fec::indexOf(seq);
  if (ReceiverFECBlock* block = blockFor(index)) block->onData(index, packet, rebuilt);
}
