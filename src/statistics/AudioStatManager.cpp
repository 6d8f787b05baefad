/*
 * Owns the traces and reports of one channel, gives them the base info they share, and drives them
 * with a periodic tick sent through the signal table. `init` makes them and starts the timer;
 * `stop` ends the ticks, takes them off the signals and flushes the user trace; the destructor
 * stops first and then deletes them. The upload and user trace settings are kept here and passed
 * on to the objects that use them.
 */
#include "statistics/AudioStatManager.h"

#include "audio/AudioHandler.h"
#include "foundation/LogRecord.h"
#include "foundation/TaskTimings.h"
#include "medialink/AudioLinkManager.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "session/Voxtra.h"
#include "session/VoxtraDataCenter.h"
#include "statistics/report/AudioStatReportDetail.h"
#include "statistics/report/AudioStatReportLinkLossRate.h"
#include "statistics/report/AudioStatReportPacketLoss.h"
#include "statistics/report/AudioStatReportQuality.h"
#include "statistics/report/VoxtraStatChannel.h"
#include "statistics/trace/AudioStatTraceFrameDetail.h"
#include "statistics/trace/AudioStatTracePacketDetail.h"
#include "statistics/trace/AudioStatTracePacketOrFrameNum.h"
#include "statistics/trace/AudioUserTrace.h"

// The owner's signal table must exist by now, because the sink is built on a reference to it. The
// traces and reports are not made until `init`.
AudioStatManager::AudioStatManager(Voxtra* owner, AudioHandler* handler)
    : m_owner(owner),
      m_handler(handler),
      m_sink(std::make_shared<StatEventSink>(owner->getTaskThread(), *owner->getEventSignals())),
      m_channel(std::make_unique<VoxtraStatChannel>(owner, handler, this)),
      m_tickTimer(owner->getTaskThread(), task_timing::kStatisticsTick.flag, this, &AudioStatManager::onTimer) {}

AudioStatManager::~AudioStatManager() {
  // Unsubscribing comes before the deletions, so that the signal table is not left pointing at
  // objects that are gone.
  stop();
  // In the order of their making: the reports read the traces as they send their last.
  m_tracePacketDetail.reset();
  m_traceFrameDetail.reset();
  m_reportPacketLoss.reset();
  m_reportQuality.reset();
  m_reportDetail.reset();
  m_reportLinkLossRate.reset();
  m_tracePacketOrFrameNum.reset();
  m_userTrace.reset();
}

void AudioStatManager::init() {
  loadBaseInfo();
  m_timeOutMsg.tick = 0;
  // May be null: ticks are then counted but not emitted, and `stop` has nothing to unsubscribe
  // from.
  m_pSignals = m_handler->getEventSignals();
  m_tickTimer.post(task_timing::kStatisticsTick.periodMs);
  m_tracePacketDetail = std::make_unique<AudioStatTracePacketDetail>(m_handler, this);
  m_traceFrameDetail = std::make_unique<AudioStatTraceFrameDetail>(m_handler, this);
  m_reportPacketLoss = std::make_unique<AudioStatReportPacketLoss>(m_handler, this);
  m_reportQuality = std::make_unique<AudioStatReportQuality>(m_handler, this);
  m_reportDetail = std::make_unique<AudioStatReportDetail>(m_handler, this);
  m_reportLinkLossRate = std::make_unique<AudioStatReportLinkLossRate>(m_handler, this);
  m_tracePacketOrFrameNum = std::make_unique<AudioStatTracePacketOrFrameNum>(m_handler, this);
  m_userTrace = std::make_unique<AudioUserTrace>(m_owner, this);
  // Subscribed ahead of its `init`, so a signal emitted while that runs already reaches it.
  if (m_pSignals != nullptr) m_userTrace->subscribe(*m_pSignals);
  m_userTrace->init();
}

// Also run by the destructor, so it can follow an earlier call, or come without `init`; objects
// that were never made are null and skipped.
void AudioStatManager::stop() {
  m_tickTimer.remove();
  if (m_pSignals != nullptr) {
    AudioEventSubscriber* const objects[] = {
        m_tracePacketDetail.get(), m_traceFrameDetail.get(),   m_reportPacketLoss.get(),      m_reportQuality.get(),
        m_reportDetail.get(),      m_reportLinkLossRate.get(), m_tracePacketOrFrameNum.get(), m_userTrace.get()};
    for (AudioEventSubscriber* object : objects) {
      if (object != nullptr) object->unsubscribe(*m_pSignals);
    }
  }
  // Comes after the unsubscribing, so that no later signal adds to the trace behind the flush, and
  // while the other objects still exist.
  if (m_userTrace) m_userTrace->flush();
}

// Without a user the ids and the ISP type keep their former values, while the client version is
// replaced in either case.
void AudioStatManager::loadBaseInfo() {
  if (const ProtoUInfo* user = m_owner->getProtoUInfo()) {
    m_baseInfo.uid = user->getUid();
    m_baseInfo.sid = user->getSid();
    m_baseInfo.ispType = user->getIspType();
  }
  VoxtraDataCenter* data = m_owner->getDataCenter();
  m_baseInfo.clientVersion = data != nullptr ? data->getClientVersion() : std::string();
  // A separate atomic copy of the uid. Relaxed order is enough for the number alone; it does not
  // publish the rest of the base info to other threads.
  m_ownUid.store(m_baseInfo.uid, std::memory_order_relaxed);
}

const StatBaseInfo& AudioStatManager::getBaseInfo() {
  // Loads again on each call until both ids are known: uid 42 with sid 0 reloads, uid 42 with sid
  // 7 is returned as it stands. The caller gets a reference to the member, so a later load shows
  // through it.
  if (m_baseInfo.uid == 0 || m_baseInfo.sid == 0) loadBaseInfo();
  return m_baseInfo;
}

AudioEventSignalTable* AudioStatManager::getEventSignals() { return m_handler->getEventSignals(); }

AudioStatTracePacketDetail* AudioStatManager::getTracePacketDetail() const { return m_tracePacketDetail.get(); }

AudioStatTraceFrameDetail* AudioStatManager::getTraceFrameDetail() const { return m_traceFrameDetail.get(); }

AudioStatReportLinkLossRate* AudioStatManager::getReportLinkLossRate() const { return m_reportLinkLossRate.get(); }

AudioStatTracePacketOrFrameNum* AudioStatManager::getTracePacketOrFrameNum() const {
  return m_tracePacketOrFrameNum.get();
}

MediaProtoTracking* AudioStatManager::getMediaProtoTracking() {
  return m_userTrace ? m_userTrace->getMediaProtoTracking() : nullptr;
}

void AudioStatManager::getMediaLinkStat(protocol::session::PAudioMediaLinkStat& stat) {
  // Without a link manager `stat` is left as the caller passed it.
  if (AudioLinkManager* links = m_owner->getLinkManager()) links->getMediaLinkStat(stat);
}

uint32_t AudioStatManager::getStatUploadConfig() const { return m_uploadLevel; }

void AudioStatManager::setStatUploadConfig(uint32_t level) {
  m_uploadLevel = level;
  // Before `init` there is no detail report, and the level is just kept for `getStatUploadConfig`.
  if (m_reportDetail) m_reportDetail->setStatUploadLevel(level);
  LOG_RECORD("AudioStatManager::setStatUploadConfig") << "Statistics upload setting is set to " << level;
}

uint32_t AudioStatManager::getUserTraceConfig() const { return m_userTraceValue; }

void AudioStatManager::setUserTraceConfig(uint32_t value) {
  m_userTraceValue = value;
  // The sink exists from construction on and so gets each value, even one set before the user
  // trace is made.
  m_sink->setUserTraceConfig(value);
  if (m_userTrace) m_userTrace->setUserTrace(value);
}

void AudioStatManager::onTimer() {
  // Counted up before the emit: `init` sets 0, so the first tick after it carries 1.
  ++m_timeOutMsg.tick;
  if (m_pSignals != nullptr) m_pSignals->emit(m_timeOutMsg);
}
