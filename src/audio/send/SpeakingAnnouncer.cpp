/*
 * Counts own packets as they are pushed and lets a timer on the task thread turn the count into a
 * notice to the host. The count doubles as the arming flag: 0 means that the next packet must arm
 * the timer. Pushers therefore never touch the timer themselves but post a switch to the task
 * thread.
 */
#include "audio/send/SpeakingAnnouncer.h"

#include "audio/send/ISendQueueChannel.h"
#include "audiosdk/SessRequest.h"
#include "foundation/TaskTimings.h"
#include "platform/qvutility/qvBaseFunc.h"
#include "platform/tav/BlockBuffer.h"
#include "platform/tav/Pack.h"
#include "protocol/Voice.h"

SpeakingAnnouncer::SpeakingAnnouncer(ISendQueueChannel& channel)
    : m_channel(channel),
      m_timer(channel.taskThread(), task_timing::kSpeakingTick.flag, this, &SpeakingAnnouncer::onTimer) {}

SpeakingAnnouncer::~SpeakingAnnouncer() = default;

void SpeakingAnnouncer::countPacket(uint32_t pid, uint32_t seq) {
  // Packet numbers of another sub-channel cannot extend this spurt, so it starts over.
  if (pid != m_lastPid) m_spurtCount = 0;
  if (m_spurtCount == 0) postCall(m_channel.taskThread(), this, &SpeakingAnnouncer::switchTimer, TimerSwitch{true});
  ++m_spurtCount;
  m_lastPid = pid;
  m_lastSeq = seq;
}

void SpeakingAnnouncer::stop() {
  postCall(m_channel.taskThread(), this, &SpeakingAnnouncer::switchTimer, TimerSwitch{false});
  m_spurtCount = 0;
}

void SpeakingAnnouncer::close() { m_timer.remove(); }

void SpeakingAnnouncer::switchTimer(const TimerSwitch& change) {
  if (change.on) {
    m_timer.post(task_timing::kSpeakingTick.periodMs);
  } else {
    m_timer.remove();
  }
}

void SpeakingAnnouncer::onTimer() {
  // Each arming ticks once; the next packet arms it again.
  m_timer.remove();
  // Reading and zeroing in one step loses no packet counted meanwhile. The count is spent even
  // when the checks below send no notice.
  const uint32_t spurt = m_spurtCount.exchange(0);
  const uint32_t lastSeq = m_lastSeq;
  const bool canSpeak = m_canSpeak;
  // Packets step by 2, so the spurt began 2 x spurt numbers back.
  if (spurt <= kMinSpurtPackets || lastSeq < 2 * spurt || !canSpeak) return;

  const ISendQueueChannel::Identity self = m_channel.identity();
  protocol::session::PIAmSpeaking2 notice;
  // With lastSeq 1000 and 100 packets counted, this gives 800; the check above keeps the
  // subtraction from wrapping.
  notice.firstSeq = lastSeq - 2 * spurt;
  notice.uid = self.uid;
  notice.pid = self.pid;
  notice.time = os::nowMs();
  notice.canSpeak = canSpeak;
  // The token covers the notice's own time, sub-channel, permission and user, so those are filled
  // in first.
  notice.token = token(notice.time, notice.pid, canSpeak, notice.uid);
  notice.masterIp = m_channel.masterIp();

  protocol::session::SessRequestSendTo request;
  request.uri = protocol::session::PIAmSpeaking2::kUri;
  // The request only points to the notice, a local that ends with this function.
  request.record = &notice;
  request.uid = self.uid;
  request.sid = self.sid;
  request.flag = 0;
  request.receivers = {self.pid};
  m_channel.request(request);
}

std::string SpeakingAnnouncer::token(uint32_t time, uint32_t pid, bool canSpeak, uint32_t uid) {
  tav::BlockBuffer buffer;
  tav::Pack pack(buffer);
  // The digest depends on this order and these widths.
  pack.push_uint32(time).push_uint32(pid).push_uint8(canSpeak ? 1 : 0).push_uint32(uid);
  const auto digest = QvUtility::qvBaseFunc::qvUtilitym2(pack.view());
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}
