#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "medialink/AudioLinkOperation.h"

class AudioLinkManager;

/// Carries out one composite operation at a time as its links' events arrive, with the units that wait for them
/// by link id. Task thread only.
class AudioLinkOperationRunner {
 public:
  explicit AudioLinkOperationRunner(AudioLinkManager& manager) : m_manager(manager) {}

  /// The operation becomes current and takes its first step. One that was still current (the pending queue let a
  /// new policy run) is destroyed; the units it left report to the new one.
  void start(std::unique_ptr<AudioLinkBaseCompOperation> op);
  /// The current operation is over: it goes, and its policy hears the result.
  void finish(std::unique_ptr<AudioLinkOperationResult> result);
  /// Offers the event to the unit of its link; false when none waits for it.
  bool onLinkEvent(const ETLinkEvent& event);
  /// Replaces any unit registered under the id.
  void registerUnit(uint32_t linkId, std::unique_ptr<AudioLinkOperationUnit> unit);
  void removeUnit(uint32_t linkId);
  /// Drops the operation and its units without a result, as the channel closes.
  void clear();

  AudioLinkBaseCompOperation* current() const { return m_current.get(); }
  AudioLinkManager& manager() const { return m_manager; }

 private:
  AudioLinkManager& m_manager;
  std::map<uint32_t, std::unique_ptr<AudioLinkOperationUnit>> m_units;
  std::unique_ptr<AudioLinkBaseCompOperation> m_current;
};
