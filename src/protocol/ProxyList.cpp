#include "protocol/ProxyList.h"

namespace protocol::session {

namespace {

// A port list whose count is a single byte.
void marshalShortList(tav::Pack& pack, const std::vector<uint16_t>& ports) {
  if (ports.size() > proxyInfo3::kMaxPorts) throw tav::PackError("proxyInfo3: more ports than a u8 count can hold");
  pack.push_uint8(static_cast<uint8_t>(ports.size()));
  for (const uint16_t port : ports) pack << port;
}

void unmarshalShortList(const tav::Unpack& unpack, std::vector<uint16_t>& ports) {
  for (uint8_t count = unpack.pop_uint8(); count != 0; --count) ports.push_back(unpack.pop_uint16());
}

}  // namespace

void proxyInfo3::marshal(tav::Pack& pack) const {
  pack << ip << reserved16 << reserved8 << reserved32;
  marshalShortList(pack, portsA);
  marshalShortList(pack, portsB);
}

void proxyInfo3::unmarshal(const tav::Unpack& unpack) {
  unpack >> ip >> reserved16 >> reserved8 >> reserved32;
  unmarshalShortList(unpack, portsA);
  unmarshalShortList(unpack, portsB);
}

void POnGetMediaProxyInfo::marshal(tav::Pack& pack) const { pack << list << resCode << waitSeconds; }

void POnGetMediaProxyInfo::unmarshal(const tav::Unpack& unpack) {
  unpack >> list;
  if (!unpack.empty()) unpack >> resCode >> waitSeconds;
}

void PSessionProxyUpdate3::marshal(tav::Pack& pack) const {
  pack << flag0 << flag1 << flag2 << flag3 << first;
  if (second) pack << *second;
}

void PSessionProxyUpdate3::unmarshal(const tav::Unpack& unpack) {
  unpack >> flag0 >> flag1 >> flag2 >> flag3 >> first;
  if (!unpack.empty()) unpack >> second.emplace();
}

void PRequestMediaProxyViaLinkdRes::marshal(tav::Pack& pack) const {
  pack << first << second << third << list << resCode << waitSeconds;
  if (first != 0) pack << sGroupId;
}

void PRequestMediaProxyViaLinkdRes::unmarshal(const tav::Unpack& unpack) {
  unpack >> first >> second >> third >> list >> resCode >> waitSeconds;
  sGroupId = first != 0 && unpack.size() >= sizeof sGroupId ? unpack.pop_uint32() : 0;
}

void PReportConnectMpFail::marshal(tav::Pack& pack) const {
  pack << flag << uid << sid << version << failCount << ips << listsReceived << pendingRequests;
}

void PReportConnectMpFail::unmarshal(const tav::Unpack& unpack) {
  unpack >> flag >> uid >> sid >> version >> failCount >> ips;
  if (flag != 0) unpack >> listsReceived >> pendingRequests;
}

}  // namespace protocol::session
