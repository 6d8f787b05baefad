#include "audio/fec/RcverFecQueue.h"

namespace {

constexpr size_t kReceiverSlots = 3;

}  // namespace

RcverFecQueue::RcverFecQueue(fec::FecGeometry geometry, uint32_t createdMs) : m_createdMs(createdMs) {
  reshape(geometry, kReceiverSlots);
}

void RcverFecQueue::restart(fec::FecGeometry geometry) { reshape(geometry, kReceiverSlots); }

bool RcverFecQueue::onFecData(fec::LineKind kind, uint32_t seq, std::string_view parity,
                              ReceiverFECBlock::Rebuilt& rebuilt) {
  const uint32_t index = fec::indexOf(seq);
  ReceiverFECBlock* block = getBlock(index);
  return block && block->onFecData(kind, index, parity, rebuilt);
}

void RcverFecQueue::onData(uint32_t seq, std::string_view packet, ReceiverFECBlock::Rebuilt& rebuilt) {
  const uint32_t index = fec::indexOf(seq);
  if (ReceiverFECBlock* block = getBlock(index)) block->onData(index, packet, rebuilt);
}
