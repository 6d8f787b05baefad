/*
 * Fills session records from the user's current fields and sends each on the link that the caller
 * passes. Logins read m_fields and share loginRecord(); pings, checks, leaves and round-trip
 * reports read m_identity. Both sources are called anew for each record, so a changed login stamp
 * shows in the next one sent. Neither is tested first, and calling an empty std::function throws,
 * so both must be set.
 */
#include "medialink/AudioLinkLoginHelper.h"

#include <utility>

#include "foundation/AudioLogCtrl.h"
#include "foundation/PerfScope.h"
#include "medialink/AudioLinkBase.h"
#include "platform/os/Clock.h"
#include "platform/qvbase/Perf.h"
#include "protocol/Link.h"

namespace {

LogIp peerOf(const AudioLinkBase& link) { return LogIp{link.getPeerIp()}; }

}  // namespace

// m_fields is declared before m_identity and so is already set when the lambda copies it. The
// lambda owns that copy and does not point back into the helper, but each identity read runs the
// full field source.
AudioLinkLoginHelper::AudioLinkLoginHelper(std::function<LinkLoginFields()> fields)
    : m_fields(std::move(fields)), m_identity([source = m_fields] {
        const LinkLoginFields user = source();
        return LinkIdentity{.uid = user.uid, .sid = user.sid, .pid = user.pid, .loginStamp = user.loginStamp};
      }) {}

AudioLinkLoginHelper::AudioLinkLoginHelper(std::function<LinkLoginFields()> fields,
                                           std::function<LinkIdentity()> identity)
    : m_fields(std::move(fields)), m_identity(std::move(identity)) {}

void AudioLinkLoginHelper::sendPing(AudioLinkBase& link) {
  const LinkIdentity user = m_identity();
  protocol::session::PMediaProxyPing ping;
  ping.uid = user.uid;
  ping.sid = user.sid;
  ping.time = os::nowMs();
  ping.loginStamp = user.loginStamp;
  // The flag goes with the pid set below; of the records built from m_identity, the ping alone
  // carries a pid.
  ping.flag = protocol::session::PMediaProxyPing::kPidFollows;
  ping.pid = user.pid;
  link.send(protocol::session::PMediaProxyPing::kUri, ping);
}

// Shared by loginCheck() and checkUdp(), which send the same record and differ only in what they
// log.
void AudioLinkLoginHelper::sendCheck(AudioLinkBase& link) {
  const LinkIdentity user = m_identity();
  protocol::session::PMediaProxyCheck check;
  check.uid = user.uid;
  check.sid = user.sid;
  check.time = os::nowMs();
  check.loginStamp = user.loginStamp;
  link.send(protocol::session::PMediaProxyCheck::kUri, check);
}

// Unlike the other records built from m_identity, this one carries no login stamp.
void AudioLinkLoginHelper::sendRealRtt(AudioLinkBase& link, uint32_t rtt, uint32_t proxyRtt) {
  const LinkIdentity user = m_identity();
  protocol::session::PMediaProxyRealRtt2 report;
  report.uid = user.uid;
  report.sid = user.sid;
  report.rtt = rtt;
  report.proxyRtt = proxyRtt;
  link.send(protocol::session::PMediaProxyRealRtt2::kUri, report);
}

void AudioLinkLoginHelper::loginCheck(AudioLinkBase& link) {
  ASDK_LOG("Login check media proxy, sending PMediaProxyCheck, connId: ", link.getConnId(), ", IP:", peerOf(link));
  sendCheck(link);
}

void AudioLinkLoginHelper::checkUdp(AudioLinkBase& link) {
  ASDK_LOG("Sending PMediaProxyCheck to check the UDP link, connId: ", link.getConnId(), ", IP:", peerOf(link));
  sendCheck(link);
}

void AudioLinkLoginHelper::leave(AudioLinkBase& link) {
  ASDK_LOG("Leaving media proxy, sending PLeaveMediaProxy, connId: ", link.getConnId(), ", IP:", peerOf(link));
  const LinkIdentity user = m_identity();
  protocol::session::PLeaveMediaProxy leave;
  leave.uid = user.uid;
  leave.sid = user.sid;
  leave.loginStamp = user.loginStamp;
  link.send(protocol::session::PLeaveMediaProxy::kUri, leave);
}

// Carries the same three fields as leave(); the record's uri is what makes it a leave for UDP.
void AudioLinkLoginHelper::leaveUdp(AudioLinkBase& link) {
  ASDK_LOG("Leaving media proxy from UDP, sending PLeaveMediaProxyUdp, connId: ", link.getConnId(),
           ", IP:", peerOf(link));
  const LinkIdentity user = m_identity();
  protocol::session::PLeaveMediaProxyUdp leave;
  leave.uid = user.uid;
  leave.sid = user.sid;
  leave.loginStamp = user.loginStamp;
  link.send(protocol::session::PLeaveMediaProxyUdp::kUri, leave);
}

namespace {

// Takes the fields by value so that their strings and vectors can be moved into the record.
protocol::session::PLoginMediaProxy2 loginRecord(LinkLoginFields user) {
  protocol::session::PLoginMediaProxy2 login;
  // Assigns just the base part of the record through the base class's constructor; the fields that
  // PLoginMediaProxy2 adds are filled in below. Only the cookie has been moved out of user by
  // then, so the rest can still be read.
  static_cast<protocol::session::PLoginMediaProxy&>(login) =
      protocol::session::PLoginMediaProxy(user.sid, user.uid, std::move(user.cookie), user.loginStamp, user.pid);
  login.ticket = std::move(user.ticket);
  login.clientVersion = std::move(user.clientVersion);
  login.version = protocol::session::PLoginMediaProxy2::kCurrentVersion;
  login.ispType = user.ispType;
  login.areaType = user.areaType;
  login.sessionGroupId = user.sessionGroupId;
  login.signalIps = std::move(user.signalIps);
  login.signalIsps = std::move(user.signalIsps);
  login.signalAreas = std::move(user.signalAreas);
  login.parentChannelId = user.parentChannelId;
  return login;
}

}  // namespace

void AudioLinkLoginHelper::loginMediaTcpProxy(AudioLinkBase& link) {
  PERF_SCOPE("AudioLinkLoginHelper::loginMediaTcpProxy");
  Perf::Stub(Perf::kEnter, "joinChannelSound.LoginMediaProxy", 0);
  // Kept in a local because the log line after the send reads its fields.
  const protocol::session::PLoginMediaProxy2 login = loginRecord(m_fields());
  link.send(protocol::session::PLoginMediaProxy2::kUri, login);
  ASDK_LOG("Login to media proxy with TCP, sending PLoginMediaProxy2, connId: ", link.getConnId(),
           ", IP:", peerOf(link), ", MyIsp:", login.ispType, ", Area:", login.areaType,
           " SessionGroupId:", login.sessionGroupId);
}

// Sends the same record under the same uri as the TCP login; the link it goes out on makes the
// difference.
void AudioLinkLoginHelper::loginMediaUdpProxy(AudioLinkBase& link) {
  const protocol::session::PLoginMediaProxy2 login = loginRecord(m_fields());
  link.send(protocol::session::PLoginMediaProxy2::kUri, login);
  ASDK_LOG("Login to media proxy with UDP, sending PLoginMediaProxy2, connId: ", link.getConnId(),
           ", IP:", peerOf(link), ", MyIsp:", login.ispType, ", Area:", login.areaType);
}
