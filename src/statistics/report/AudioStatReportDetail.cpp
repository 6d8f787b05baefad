/*
 * Binds the detail report to a channel: it picks the starting level, hands the base the manager's
 * two traces and subscribes to the handler's signal table. The manager must have made both traces
 * before this is constructed, because the constructor dereferences them.
 */
#include "statistics/report/AudioStatReportDetail.h"

#include "audio/AudioHandler.h"
#include "protocol/Session.h"
#include "session/Voxtra.h"
#include "session/VoxtraDataCenter.h"
#include "statistics/AudioStatManager.h"
#include "statistics/trace/AudioStatTraceFrameDetail.h"
#include "statistics/trace/AudioStatTracePacketDetail.h"

namespace {

// The host's own setting goes first; the server's stored one stands in while the host has none.
uint32_t startingLevel(AudioHandler* handler, Voxtra* owner) {
  constexpr uint16_t kHostUploadLevel = 641;
  const uint32_t level = handler->getParameter(kHostUploadLevel);
  if (level != 0) return level;
  VoxtraDataCenter* data = owner != nullptr ? owner->getDataCenter() : nullptr;
  // When this also gives 0, the report starts out subscribed to the minute's receive counters
  // alone.
  return data != nullptr ? data->getProperty(static_cast<uint16_t>(protocol::session::MediaParamKey::kStatUploadLevel))
                         : 0;
}

}  // namespace

AudioStatReportDetail::AudioStatReportDetail(AudioHandler* handler, AudioStatManager* manager)
    : DetailReport(manager->getStatChannel(), *manager->getTracePacketDetail(), *manager->getTraceFrameDetail(),
                   startingLevel(handler, manager->getOwner())),
      m_pSignals(handler->getEventSignals()) {
  if (m_pSignals != nullptr) subscribe(*m_pSignals);
}

AudioStatReportDetail::~AudioStatReportDetail() {
  if (m_pSignals != nullptr) unsubscribe(*m_pSignals);
}

void AudioStatReportDetail::setStatUploadLevel(uint32_t level) {
  // Without a table the new level is not even stored.
  if (m_pSignals != nullptr) DetailReport::setStatUploadLevel(level, *m_pSignals);
}
