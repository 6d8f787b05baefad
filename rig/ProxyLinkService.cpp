/*
 * Answers a proxy's link packets and records on the client who it is and which transports it is
 * logged in on. onPacket picks the case by URI, updates the client and replies through `answer` on
 * the transport the packet came by. The role, sub-channel and login flags written here decide what
 * the hub later sends that client. True means that the packet is taken, even when it gets no
 * reply.
 */
#include "rig/ProxyLinkService.h"

#include "platform/os/Clock.h"
#include "platform/tamrin/IProtoPacket.h"
#include "platform/tamrin/ProtoHelper.h"
#include "protocol/Link.h"
#include "protocol/ProxyList.h"

namespace rig {

namespace ps = protocol::session;

namespace {

void answer(ProxyClient& to, bool overUdp, uint32_t uri, const tav::Marshallable& record, uint16_t resCode) {
  const std::string bytes = ProtoHelper::ProtoToString(uri, record, resCode);
  if (overUdp) {
    to.sendUdp(bytes);
  } else {
    to.sendTcp(bytes);
  }
}

}  // namespace

bool ProxyLinkService::onPacket(ProxyClient& from, const IProtoPacket& packet, bool overUdp) {
  const ProxyFaults& faults = m_proxy.faults();
  switch (packet.getUri()) {
    case ps::PLoginMediaProxy2::kUri: {
      // A stalled login is taken in silence: the client sees neither acceptance nor refusal, and
      // nothing of it is stored.
      if (faults.stallLogins.load()) return true;
      const auto login = packet.as<ps::PLoginMediaProxy2>();
      from.uid = login.uid;
      from.sid = login.sid;
      from.pid = login.pid;
      ps::PLoginMediaProxyRes2 result;
      result.recorderPort = kRecorderPort;
      if (faults.rejectLogins.load()) {
        answer(from, overUdp, ps::PLoginMediaProxyRes2::kUri, result, kRejectCode);
        return true;
      }
      // Reached only when the login is not refused, so a refusal leaves the role and both login
      // flags as they were.
      from.master = true;
      (overUdp ? from.udpLoggedIn : from.tcpLoggedIn) = true;
      answer(from, overUdp, ps::PLoginMediaProxyRes2::kUri, result, kResSuccess);
      if (!overUdp) {
        // Sent after the answer on the same link, so the login result comes first. Each accepted
        // TCP login gets the greeting, a repeated one too.
        for (const std::string& greeting : m_greeting) from.sendTcp(greeting);
      }
      return true;
    }
    case ps::PMediaProxyCheck::kUri: {
      if (faults.stallLogins.load()) return true;
      const auto check = packet.as<ps::PMediaProxyCheck>();
      from.uid = check.uid;
      from.sid = check.sid;
      // A check is the whole login of a slave link.
      bool& loggedIn = overUdp ? from.udpLoggedIn : from.tcpLoggedIn;
      // Tested before the flag is set below: a link already logged in over TCP keeps its role, so
      // a check does not turn a master into a slave. Over UDP a check is answered but changes
      // neither role nor flag.
      if (!loggedIn && !overUdp) from.master = false;
      if (!overUdp) loggedIn = true;
      ps::PMediaProxyCheckRes result;
      result.time = check.time;
      answer(from, overUdp, ps::PMediaProxyCheckRes::kUri, result, kResSuccess);
      return true;
    }
    case ps::PMediaProxyPing::kUri: {
      const auto ping = packet.as<ps::PMediaProxyPing>();
      ps::PMediaProxyPingRes result;
      result.time = ping.time;
      answer(from, overUdp, ps::PMediaProxyPingRes::kUri, result, kResSuccess);
      return true;
    }
    case ps::PLeaveMediaProxy::kUri:
      // The notice's URI, not the transport that carried it, says which login ends; the other
      // stays.
      from.tcpLoggedIn = false;
      return true;
    case ps::PLeaveMediaProxyUdp::kUri:
      from.udpLoggedIn = false;
      return true;
    case ps::PMediaProxyRealRtt2::kUri:
    case ps::PMediaProxyDetectPingRes::kUri:
      return true;
    case ps::PIspTest::kUri: {
      if (!overUdp) return false;
      const auto test = packet.as<ps::PIspTest>();
      ps::PIspTestRes result;
      result.stamp = test.stamp;
      answer(from, true, kIspTestResUri, result, kResSuccess);
      return true;
    }
    default:
      return false;
  }
}

void ProxyLinkService::onClientGone(ProxyClient& client) {
  client.tcpLoggedIn = false;
  client.udpLoggedIn = false;
}

}  // namespace rig
