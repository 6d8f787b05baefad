/*
 * Pins the message number of each listed record to a literal, so that an accidental edit to a kUri
 * in a header fails here. Nothing is packed or read: the table pairs the constant with the
 * expected number, grouped by the header that declares it, and one loop compares the two. The
 * literals repeat the numbers on purpose, since a row built from the constant itself would prove
 * nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "protocol/Link.h"
#include "protocol/PingRecords.h"
#include "protocol/ProxyList.h"
#include "protocol/Resend.h"
#include "protocol/Session.h"
#include "protocol/StatisticsDetail.h"
#include "protocol/StatisticsLoss.h"
#include "protocol/StatisticsQuality.h"
#include "protocol/StatisticsUdpLink.h"
#include "protocol/Text.h"
#include "protocol/Voice.h"

namespace protocol::session {
namespace {

// Each record travels under the number that the servers and proxies know it by; a slip in one is a record that no
// peer reads.
TEST(RecordUris, AreTheNumbersThePeersUse) {
  // Decimal, hex and shifted literals are mixed but all denote plain 32-bit numbers. The shift
  // binds tighter than the bar, so 820 << 8 | 2 is (820 * 256) + 2 = 209922, and 208386 is 814 <<
  // 8 | 2 in the same way. 5 << 8 | 68 is 0x544, next to the 0x644 of its answer. PChatVoice has
  // three rows because one layout travels under three numbers. A new record is covered once it has
  // a row of its own; the loop does not look for two rows with the same number.
  const std::pair<uint32_t, uint32_t> cases[] = {
      // Link.h
      {PMediaProxyPing::kUri, 208386},
      {PMediaProxyPingRes::kUri, 208642},
      {PMediaProxyPingRes2::kUri, 215042},
      {PMediaProxyCheck::kUri, 208898},
      {PMediaProxyCheckRes::kUri, 209154},
      {PMediaProxyRealRtt2::kUri, 215298},
      {PLeaveMediaProxy::kUri, 207106},
      {PLeaveMediaProxyUdp::kUri, 227330},
      {PLoginMediaProxy2::kUri, 227586},
      {PLoginMediaProxyRes::kUri, 205826},
      {PLoginMediaProxyRes2::kUri, 233218},
      {PMediaProxyDetectPing::kUri, 224770},
      {PMediaProxyDetectPingRes::kUri, 225026},
      // Voice.h
      {PChatVoice::kUriUp, 45826},
      {PChatVoice::kUriUpEx, 71426},
      {PChatVoice::kUriDown, 9730},
      {PChatQualityVoiceRes::kUri, 46082},
      {PChatQualityVoiceExRes::kUri, 71682},
      {PBroadcastVoice2::kUri, 51202},
      {PBroadcastVoice4::kUri, 3584770},
      {PPackChatQualityVoiceEx::kUri, 1},
      {PPackChatQualityVoiceExRes::kUri, 2},
      {PVoicePacketSet::kUri, 27394},
      {PVoiceFecData::kUri, 592386},
      {PStopVoice::kUri, 16898},
      {PIAmSpeaking2::kUri, 3481858},
      {PReSendVoice::kUri, 18690},
      {PReSendVoice2::kUri, 22530},
      {PNotifyMPSubChnChangedWithPid::kUri, 3405314},
      {PChatQualityVoiceAck::kUri, 80642},
      // Resend.h
      {PVoiceNak::kUri, 27138},
      {PVoiceSAck::kUri, 26882},
      {PMultiResendParams::kUri, 3584002},
      // Session.h
      {PCanSpeak::kUri, 0x352a02},
      {PVoiceAckParams::kUri, 0x13c02},
      {PVoiceAckParamsRes::kUri, 0x13d02},
      {PMediaParam::kUri, 0x36b102},
      // Text.h
      {PChatText::kUri, 0x2402},
      {PChatText3::kUri, 0x2f6502},
      {PChatText2::kUri, 0x2702},
      {PBroadcastText4::kUri, 0x4b502},
      {PNotifySession::kUri, 0x2f02},
      {kBroadcastTextUri, 0xc902},
      // ProxyList.h
      {POnGetMediaProxyInfo::kUri, 821 << 8 | 2},
      {PAdjustMediaProxyInfo::kUri, 871 << 8 | 2},
      {PForceConnectMediaProxy::kUri, 0x34502},
      {PGetAllMediaProxyInfoRes::kUri, 0x34bd02},
      {PSessionProxyUpdate3::kUri, 0x32cc02},
      {PRequestMediaProxyViaLinkdRes::kUri, 0x644},
      {PDoubleVoice::kUri, 0x33e02},
      {PForceSingleVoice::kUri, 0x34402},
      {PApplyMediaDoubleRes::kUri, 0xfc02},
      {PReconnectSess::kUri, 0x4a02},
      {PGetMediaProxyInfo::kUri, 820 << 8 | 2},
      {PGetAllMediaProxyInfo::kUri, 13500 << 8 | 2},
      {PRequestMediaProxyViaLinkd::kUri, 5 << 8 | 68},
      {PReportConnectMpFail::kUri, 616 << 8 | 13},
      {PAdjustMediaProxyData::kUri, 55 << 8 | 13},
      {PMediaChosenStat3::kUri, 603 << 8 | 13},
      {PIspTest::kUri, 12090 << 8 | 2},
      // PingRecords.h
      {PP2pPing2::kUri, 40706},
      {PP2pPing3::kUri, 41218},
      // StatisticsUdpLink.h
      {PNotifyVoicePkgNum::kUri, 220162},
      {PNotifyVoicePkgLoss::kUri, 220418},
      {PNotifyVoicePkgNum4::kUri, 221954},
      {PNotifyVoicePkgNum5::kUri, 222210},
      // StatisticsQuality.h
      {PAudioStatPer15M::kUri, 33037},
      {PIReceiveNoAudio::kUri, 3585026},
      // StatisticsLoss.h
      {PPkgLossDistr2::kUri, 156941},
      {PPkgLossStat3::kUri, 153613},
      {PPkgLossStat3_frame::kUri, 153869},
      {PPkgFecStat::kUri, 154893},
      {PFrameLBRStat::kUri, 155149},
      // StatisticsDetail.h
      {PAudioStat::kUri, 14605},
      {PAudioSplitResendStat::kUri, 17421},
      {PAudioDetailTraceZip::kUri, 15117},
      {PAudioDetailTraceFrameZip::kUri, 15629},
      {PAudioJitterBufferStat::kUri, 15885},
      {PAudioMediaLinkStat::kUri, 16141},
      {PAudioJitterBufferDiscardStat::kUri, 17165},
  };
  // EXPECT lets the loop go on, so one run shows every wrong row. A failure prints the two numbers
  // in decimal without the record's name: a wrong PForceConnectMediaProxy, listed as 0x34502,
  // shows up as 214274.
  for (const auto& [uri, number] : cases) EXPECT_EQ(uri, number);
}

}  // namespace
}  // namespace protocol::session
