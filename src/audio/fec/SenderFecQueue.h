#pragma once

#include <cstdint>
#include <string_view>

#include "audio/fec/FecQueueBase.h"
#include "audio/fec/SenderFECBlock.h"

/// The parities of one channel's own voice. Inactive until it has a shape; one block slot, so a packet of the next
/// matrix starts over in the same block.
///
/// Not thread-safe: the send queue holds its lock around every call.
class SenderFecQueue : public FecQueueBase<SenderFECBlock> {
 public:
  /// Takes the new shape and forgets every parity, leaving one empty slot. Sides of 0, or too large to be signalled,
  /// leave the queue inactive.
  void setGeometry(uint16_t rows, uint16_t cols);
  /// Whether `add` can produce parity.
  bool active() const { return slotCount() > 0 && geometry().active(); }
  /// Adds the packet of `seq` at its first send; the parities that it completes come back, tagged by seq.
  FecParityOutput add(uint32_t seq, std::string_view packet);
};
