#include "audio/fec/SenderFecQueue.h"

namespace {

// The matrix in use; a new shape starts afresh in it.
constexpr size_t kSenderSlots = 1;

}  // namespace

void SenderFecQueue::setGeometry(uint16_t rows, uint16_t cols) { reshape({rows, cols}, kSenderSlots); }

FecParityOutput SenderFecQueue::add(uint32_t seq, std::string_view packet) {
  FecParityOutput out;
  const uint32_t index = fec::indexOf(seq);
  if (SenderFECBlock* block = getBlock(index)) block->add(index, packet, out);
  return out;
}
