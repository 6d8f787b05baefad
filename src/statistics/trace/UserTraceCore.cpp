/*
 * Turns the running counts into minutes, judges them, and makes log lines, abnormal records and
 * server texts of them. The timer path and the switch-on path both go through collectMinute, which
 * moves one shared base line, so counts taken by one are not seen again by the other. Sending
 * depends on the channel having a master link. The full text made at switch-on waits in
 * m_waitingTraceInfos when it cannot leave, and is tried again at the next minute or master login.
 */
#include "statistics/trace/UserTraceCore.h"

#include <sstream>

#include "foundation/AudioLogCtrl.h"
#include "foundation/LogRecord.h"
#include "platform/os/Clock.h"
#include "statistics/trace/AbnormalMinute.h"
#include "statistics/trace/UserTraceChannel.h"
#include "statistics/trace/UserTraceText.h"

using protocol::session::PAudioMediaLinkStat;
using protocol::session::PClientMediaTraceInfo;

UserTraceCore::UserTraceCore(UserTraceChannel& channel) : m_channel(channel), m_records(os::nowSeconds()) {}

void UserTraceCore::init(uint32_t sid) {
  m_records.begin(os::nowSeconds(), sid);
  m_records.adopt(AbnormalRecordFile::read(m_channel.dataFolder()));
}

// The record being filled has to join the list before the write, or the file would lack it.
void UserTraceCore::flush() {
  pushCurrentAbnormalStatus();
  AbnormalRecordFile::write(m_channel.dataFolder(), m_records.records());
  m_records.clear();
}

void UserTraceCore::setUserTrace(uint32_t value) {
  // Only a change acts: setting 1 twice sends once, while going from 1 to 2 sends everything
  // again.
  if (value == m_userTrace) return;
  m_userTrace = value;
  if (value != 0) {
    ASDK_LOG("User trace is set to ", value, " Sending all trace info");
    sendAllTraceInfos();
  } else {
    ASDK_LOG("User trace is disabled");
    // The proxies already told are kept, so switching on again does not repeat the session text
    // for them.
    m_waitingTraceInfos.clear();
  }
}

// Collecting, judging, logging and reporting go on with the trace off; the switch governs only the
// server texts.
void UserTraceCore::onMinute() {
  MediaProtoTracking minute = collectMinute();
  checkAbnormal(minute);

  std::ostringstream text;
  text << minute;
  LOG_RECORD("AudioUserTrace::send1MinuteTrace") << text.view();
  if (m_userTrace != 0) {
    // The older text goes first, so the server gets it ahead of this minute's. The minute's own
    // text is not kept if it cannot be sent.
    sendWaitingTraceInfos();
    sendTraceText(text.view());
  }

  // Comes last because the channel gets the counters by non-const reference; the judgement and the
  // text are done by then.
  m_channel.emitMinute(minute.recvStat);
}

void UserTraceCore::onUdpDownLink(uint32_t svrSentCount, uint32_t clientRecvCount) {
  m_live.udpDownLinkRecv += clientRecvCount;
  m_live.udpDownSvrSent += svrSentCount;
}

void UserTraceCore::onMasterConnected(uint32_t proxyIp) {
  if (m_userTrace == 0) return;
  // Tried before the proxy check, so a login through a proxy already told still carries a waiting
  // text.
  sendWaitingTraceInfos();
  // A proxy counts as told once the text has left; until then its next master login tries again.
  if (!m_reportedProxies.contains(proxyIp) && sendSessionInfo()) m_reportedProxies.insert(proxyIp);
}

void UserTraceCore::onCallFlowCounters(const AudioEventMessage_FuncCallCouters& counters) {
  const std::optional<std::string> text = UserTraceText::callFlowCounters(counters);
  if (!text) return;
  // These go out whether the trace is on or not: they are rare, and asked for by the jitter buffer itself.
  sendTraceText(*text);
  ASDK_LOG("Sent counter trace info,", *text);
}

MediaProtoTracking UserTraceCore::collectMinute() {
  // The refresh must come before the take, or counts kept by other parts of the channel would slip
  // into the next minute.
  m_channel.refreshTracking(m_live);
  return m_minute.take(m_live);
}

// The link statistics are fetched only for a minute that is not normal. The minute is marked
// first, since the push does nothing while no record is pending.
void UserTraceCore::checkAbnormal(const MediaProtoTracking& minute) {
  if (AbnormalMinute::judge(minute) == AbnormalMinute::Verdict::kNormal) return;
  PAudioMediaLinkStat links;
  m_channel.getMediaLinkStat(links);
  m_records.markAbnormal(minute, links);
  pushCurrentAbnormalStatus();
}

void UserTraceCore::pushCurrentAbnormalStatus() {
  if (!m_records.hasPending()) return;
  m_records.pushCurrent(os::nowSeconds(), m_channel.abnormalContext());
}

bool UserTraceCore::sendTraceText(std::string_view text) {
  PClientMediaTraceInfo trace;
  trace.uid = m_channel.ownUid();
  trace.text = UserTraceText::forServer(text);
  return m_channel.sendTrace(trace);
}

bool UserTraceCore::sendSessionInfo() {
  std::ostringstream text;
  text << "CurrentSessionTraceInfo:" << m_sessionInfo;
  return sendTraceText(text.view());
}

void UserTraceCore::sendAllTraceInfos() {
  // Moves the minute's base line as a minute does, but the minute itself is neither logged nor reported.
  const MediaProtoTracking minute = collectMinute();
  // Judged before the records are written out below, so that an abnormal part of a minute is
  // already in the text.
  checkAbnormal(minute);

  std::ostringstream text;
  text << "AbnormalRecords:[";
  AbnormalRecordFile::writeText(text, m_records.records());
  text << "]\n"
       << "CurrentSessionTraceInfo:" << m_sessionInfo << "\n"
       << minute;
  if (sendTraceText(text.view())) {
    // The text just sent was built from everything kept, so an older waiting one has nothing to
    // add.
    m_waitingTraceInfos.clear();
    LOG_RECORD("AudioUserTrace::sendAllTraceInfos") << "All trace infos are sent:";
  } else {
    // The server's settings come right after the TCP login, before the comp holds the master slot.
    m_waitingTraceInfos = text.str();
    LOG_RECORD("AudioUserTrace::sendAllTraceInfos") << "All trace infos wait for a master link:";
  }
  LOG_RECORD("AudioUserTrace::sendAllTraceInfos") << text.view();
}

void UserTraceCore::sendWaitingTraceInfos() {
  // The stored text still has its plain line ends; sendTraceText converts it afresh at each try,
  // and a failed try leaves it in place.
  if (m_waitingTraceInfos.empty() || !sendTraceText(m_waitingTraceInfos)) return;
  m_waitingTraceInfos.clear();
  LOG_RECORD("AudioUserTrace::sendAllTraceInfos") << "All trace infos are sent:";
}
