#pragma once

#include <cstdint>
#include <memory>

#include "foundation/AudioEventMessage.h"

struct ETLinkEvent;

/// How a composite operation ended, for the policy that asked for it.
struct AudioLinkOperationResult {
  static constexpr uint32_t kNoPolicy = 6;
  uint32_t policyType = kNoPolicy;
  /// The link that the operation displaced from its role, if any.
  uint32_t linkId = kNoLinkId;
  uint32_t role = 0;
  bool failed = false;
};

/// A small state machine that moves one link through its roles, one waiting step (a unit) at a time. The runner
/// owns the current one; it ends by handing its result to `AudioLinkOperationRunner::finish`, which destroys it.
/// The four of the module derive from `AudioLinkBaseCompOperation`. Task thread only.
class AudioLinkCompOperation {
 public:
  virtual ~AudioLinkCompOperation() = default;
  /// Takes the next action, or finishes.
  virtual void step() = 0;
  /// A unit of this operation is done; the operation steps on.
  virtual void onUnitResult(std::unique_ptr<AudioLinkOperationResult> result) = 0;
};

/// One step that waits for the link events of one comp: opening it, or switching a transport's mode.
class AudioLinkOperationUnit {
 public:
  virtual ~AudioLinkOperationUnit() = default;
  /// An event of the unit's comp. Null while the unit waits on, or when it has nothing to report; the runner
  /// removes the unit once it answers `isDone`.
  virtual std::unique_ptr<AudioLinkOperationResult> handleEvent(const ETLinkEvent& event) = 0;
  virtual bool isDone() const = 0;
};
