// Reads arbitrary bytes as every record that can reach the module from a proxy, a server or the host. A record
// either reads or throws tav::UnpackError, and anything else is a finding. What was read must pack again and read
// back to the same bytes, so that a record never changes when it is passed on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tav/Errors.h"
#include "platform/tav/Marshallable.h"
#include "protocol/Link.h"
#include "protocol/PingRecords.h"
#include "protocol/ProxyList.h"
#include "protocol/Resend.h"
#include "protocol/Session.h"
#include "protocol/StatisticsDetail.h"
#include "protocol/StatisticsUdpLink.h"
#include "protocol/StatisticsUserTrace.h"
#include "protocol/Text.h"
#include "protocol/Voice.h"

namespace {

namespace ps = protocol::session;

using Check = void (*)(std::string_view bytes);

template <class R>
bool readsOrRefuses(R& record, std::string_view bytes) {
  try {
    record.unmarshal(tav::Unpack(bytes));
    return true;
  } catch (const tav::UnpackError&) {
    return false;
  }
}

template <class R>
void readAs(std::string_view bytes) {
  R record;
  if (!readsOrRefuses(record, bytes)) return;
  const std::string once = record.pack_to_string();
  if (tav::unpacked<R>(once).pack_to_string() != once) __builtin_trap();
}

// For a record whose older forms read fewer fields than packing writes: what it read need not read back the same.
template <class R>
void readOldFormsAs(std::string_view bytes) {
  R record;
  if (readsOrRefuses(record, bytes)) record.pack_to_string();
}

// One line per record.
constexpr Check kRecords[] = {
    // Session side and text chat
    readAs<ps::PCanSpeak>,
    readAs<ps::PVoiceAckParams>,
    readAs<ps::PMediaParam>,
    readAs<ps::PChatText>,
    readAs<ps::PChatText2>,
    readAs<ps::TextChat>,
    readAs<ps::PNotifySession>,
    // Media links
    readAs<ps::PMediaProxyPingRes>,
    readAs<ps::PMediaProxyPingRes2>,
    readAs<ps::PMediaProxyCheckRes>,
    readAs<ps::PLoginMediaProxyRes>,
    readAs<ps::PLoginMediaProxyRes2>,
    readAs<ps::PMediaProxyDetectPing>,
    // Proxy lists, link-policy commands and pinger answers
    readAs<ps::POnGetMediaProxyInfo>,
    readAs<ps::PAdjustMediaProxyInfo>,
    readAs<ps::PForceConnectMediaProxy>,
    readAs<ps::PGetAllMediaProxyInfoRes>,
    readAs<ps::PSessionProxyUpdate3>,
    readAs<ps::PRequestMediaProxyViaLinkdRes>,
    readAs<ps::PDoubleVoice>,
    readAs<ps::PForceSingleVoice>,
    readAs<ps::PApplyMediaDoubleRes>,
    readAs<ps::PReconnectSess>,
    readAs<ps::PIspTestRes>,
    // Voice, parity, resend and acknowledgement
    readAs<ps::PChatVoice>,
    readAs<ps::PChatQualityVoiceRes>,
    readAs<ps::PChatQualityVoiceExRes>,
    readAs<::PPackChatQualityVoiceExRes>,
    readAs<ps::PBroadcastVoice2>,
    readAs<ps::PVoicePacketSet>,
    readAs<ps::PVoiceFecData>,
    readAs<ps::PStopVoice>,
    readAs<ps::PIAmSpeaking2>,
    readAs<ps::PReSendVoice>,
    readAs<ps::PChatQualityVoiceAck>,
    readAs<ps::PVoiceSAck>,
    readAs<ps::PMultiResendParams>,
    readAs<ps::VoiceChat>,
    readAs<ps::VoiceChatEx>,
    // Statistics, peer pings and the abnormal-records file
    readAs<ps::PP2pPing2>,
    readAs<ps::PP2pPing3>,
    readAs<ps::PNotifyVoicePkgNum>,
    readOldFormsAs<ps::AbnormalRecord>,
    readAs<ps::PAudioDetailTraceZip>,
    readAs<ps::PAudioDetailTraceFrameZip>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const Check check : kRecords) check(bytes);
  return 0;
}
