#pragma once

#include <cstdint>
#include <string_view>

#include "audio/fec/FecQueueBase.h"
#include "audio/fec/ReceiverFECBlock.h"

/// One speaker's matrices on the receiving side: the current one and two before it, for late packets and parity.
///
/// A queue opens with a parity whose line's packets came before it, and so were not kept. Up to the packet that
/// parity is tagged with, a missing packet may well have been received: there the queue rebuilds nothing.
class RcverFecQueue : public FecQueueBase<ReceiverFECBlock> {
 public:
  /// `openingSeq` is the tag of the parity that opens the queue.
  RcverFecQueue(fec::FecGeometry geometry, uint32_t createdMs, uint32_t openingSeq);

  /// When the speaker's matrices change shape, or the speaker starts them over, every block goes; the parity tagged
  /// `openingSeq` opens the queue anew.
  void restart(fec::FecGeometry geometry, uint32_t openingSeq);
  /// True when parity went missing before this one (see `ReceiverFECBlock::onFecData`).
  bool onFecData(fec::LineKind kind, uint32_t seq, std::string_view parity, ReceiverFECBlock::Rebuilt& rebuilt);
  void onData(uint32_t seq, std::string_view packet, ReceiverFECBlock::Rebuilt& rebuilt);

  uint32_t createdMs() const { return m_createdMs; }

 private:
  ReceiverFECBlock* blockFor(uint32_t index);

  uint32_t m_createdMs;
  uint32_t m_openingIndex;
};
