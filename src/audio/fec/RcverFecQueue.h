#pragma once

#include <cstdint>
#include <string_view>

#include "audio/fec/FecQueueBase.h"
#include "audio/fec/ReceiverFECBlock.h"

/// One speaker's matrices on the receiving side: the current one and two before it, for late packets and parity.
class RcverFecQueue : public FecQueueBase<ReceiverFECBlock> {
 public:
  RcverFecQueue(fec::FecGeometry geometry, uint32_t createdMs);

  /// When the speaker's matrices change shape, or the speaker starts them over, every block goes.
  void restart(fec::FecGeometry geometry);
  /// True when parity went missing before this one (see `ReceiverFECBlock::onFecData`).
  bool onFecData(fec::LineKind kind, uint32_t seq, std::string_view parity, ReceiverFECBlock::Rebuilt& rebuilt);
  void onData(uint32_t seq, std::string_view packet, ReceiverFECBlock::Rebuilt& rebuilt);

  uint32_t createdMs() const { return m_createdMs; }

 private:
  uint32_t m_createdMs;
};
