#include "medialink/AudioLinkOperationRunner.h"

#include <utility>

#include "foundation/AudioLogCtrl.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/LinkEvents.h"

void AudioLinkOperationRunner::start(std::unique_ptr<AudioLinkBaseCompOperation> op) {
  if (m_current) ASDK_LOG("AudioLinkOperationRunner::start: an operation still running is dropped");
  // The old one goes after the new one is in place, so that nothing it does on the way reaches it again.
  const std::unique_ptr<AudioLinkBaseCompOperation> old = std::exchange(m_current, std::move(op));
  if (m_current) m_current->step();
}

void AudioLinkOperationRunner::finish(std::unique_ptr<AudioLinkOperationResult> result) {
  const std::unique_ptr<AudioLinkBaseCompOperation> done = std::move(m_current);
  const uint32_t policy = result->policyType;
  m_manager.execute(policy, result.release());
}

bool AudioLinkOperationRunner::onLinkEvent(const ETLinkEvent& event) {
  const auto found = m_units.find(event.linkId);
  if (found == m_units.end()) return false;
  // The unit is out of the table while it runs, so that whatever it starts may register another under its id.
  std::unique_ptr<AudioLinkOperationUnit> unit = std::move(found->second);
  m_units.erase(found);
  std::unique_ptr<AudioLinkOperationResult> result = unit->handleEvent(event);
  if (!unit->isDone()) m_units.try_emplace(event.linkId, std::move(unit));
  if (result && m_current) m_current->onUnitResult(std::move(result));
  return true;
}

void AudioLinkOperationRunner::registerUnit(uint32_t linkId, std::unique_ptr<AudioLinkOperationUnit> unit) {
  m_units[linkId] = std::move(unit);
}

void AudioLinkOperationRunner::removeUnit(uint32_t linkId) { m_units.erase(linkId); }

void AudioLinkOperationRunner::clear() {
  m_current.reset();
  m_units.clear();
}
