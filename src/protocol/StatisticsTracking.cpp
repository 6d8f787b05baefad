/*
 * Carries the receive counters over the wire, takes the difference of two tracking snapshots and
 * prints a snapshot as text. The wire form grows by layouts, and the `type` read with the first
 * one decides which of the others are read. For a difference, the counters of both snapshots and
 * of the result are tied into tuples of references in one common order, then subtracted pair by
 * pair straight into the result. Printing reads the snapshot's fields directly and does not use
 * those tuples.
 */
#include "protocol/StatisticsTracking.h"

#include <ostream>

namespace protocol::session {

namespace {

// The layouts in the order they grew: the first always, the second from type 2, the third from type 3.
auto firstLayout(auto& self) {
  return std::tie(self.type, self.sid, self.uid, self.version, self.sendToAudioPkts, self.decodeErr,
                  self.sendToAudioFrames, self.sendToVideoPkts, self.sendToVideoFrames, self.recvFromVideoPkts,
                  self.recvFromVideoFrames, self.recvVoicePkts, self.codecNoneVoices, self.videoCodecErrVoices,
                  self.addToAudioEngineRet);
}

auto secondLayout(auto& self) {
  return std::tie(self.playedVoices, self.lostVoices, self.playedFrames, self.discardFrames, self.lostFrames,
                  self.askResendPkts);
}

auto thirdLayout(auto& self) { return std::tie(self.jitterDiscardStat); }

}  // namespace

// All three layouts go out whatever `type` holds, so a reader takes the last one only if `type` is
// at least 3.
void PRecvAudioPktProcessStat::marshal(tav::Pack& pack) const {
  pack << firstLayout(*this) << secondLayout(*this) << thirdLayout(*this);
}

void PRecvAudioPktProcessStat::unmarshal(const tav::Unpack& unpack) {
  // This must come first, because it fills the `type` that the next two tests look at. With type 2
  // the second layout is read and `jitterDiscardStat` stays untouched.
  unpack >> firstLayout(*this);
  if (type >= 2) unpack >> secondLayout(*this);
  if (type >= 3) unpack >> thirdLayout(*this);
}

}  // namespace protocol::session

namespace {

void subtract(TrackingCounter& result, const TrackingCounter& later, const TrackingCounter& earlier) {
  result = later - earlier;
}

// The tuples are const but their elements are references, so the result's counters can still be
// written. The fold calls the overload above once per position. One pack is deduced from all three
// tuples, so tuples of different lengths do not compile.
template <class... Counters>
void subtract(const std::tuple<Counters&...>& result, const std::tuple<const Counters&...>& later,
              const std::tuple<const Counters&...>& earlier) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    (subtract(std::get<I>(result), std::get<I>(later), std::get<I>(earlier)), ...);
  }
  (std::index_sequence_for<Counters...>{});
}

// The counters of the receive block, without its ids, version and discard counters.
auto receiveCounts(auto& stat) {
  // This order differs from the wire layouts and may do so: the three tuples of a subtraction all
  // come from here, so position i names the same counter in each. `std::apply` spreads
  // `addToAudioEngineRet` into single references, so that its elements are subtracted one by one.
  return std::tuple_cat(std::tie(stat.recvVoicePkts, stat.sendToAudioPkts, stat.sendToAudioFrames, stat.sendToVideoPkts,
                                 stat.sendToVideoFrames, stat.recvFromVideoPkts, stat.recvFromVideoFrames,
                                 stat.decodeErr, stat.codecNoneVoices, stat.videoCodecErrVoices),
                        std::apply([](auto&... each) { return std::tie(each...); }, stat.addToAudioEngineRet),
                        std::tie(stat.playedVoices, stat.lostVoices, stat.playedFrames, stat.discardFrames,
                                 stat.lostFrames, stat.askResendPkts));
}

// A counter missing from this list is not subtracted. `jitterBufferLenStat` is not in it, so a
// difference holds that block as default construction left it.
auto trackingCounts(auto& tracking) {
  return std::tuple_cat(
      std::tie(tracking.frameArriveCount, tracking.sendToMPPkts, tracking.udpDownLinkRecv, tracking.udpDownSvrSent),
      MediaLinkPingStat::fields(tracking.pingStat), TextChatStat::fields(tracking.textChatStat),
      receiveCounts(tracking.recvStat));
}

}  // namespace

MediaProtoTracking operator-(const MediaProtoTracking& later, const MediaProtoTracking& earlier) {
  MediaProtoTracking result;
  // The temporary tuples refer into `result` and both snapshots, so this one call fills `result`
  // in place.
  subtract(trackingCounts(result), trackingCounts(later), trackingCounts(earlier));
  return result;
}

std::ostream& operator<<(std::ostream& out, const MediaProtoTracking& tracking) {
  const auto& recv = tracking.recvStat;
  out << "AudioTracking:{recvVoicePkts:" << recv.recvVoicePkts << ",askResendPkts:" << recv.askResendPkts
      << ",decodeErr:" << recv.decodeErr << ",sendToMPPkts:" << tracking.sendToMPPkts
      << ",sendToAudioPkts:" << recv.sendToAudioPkts << ",sendToAudioFrames:" << recv.sendToAudioFrames
      << ",sendToVideoPkts:" << recv.sendToVideoPkts << ",sendToVideoFrames:" << recv.sendToVideoFrames
      << ",recvFromVideoPkts:" << recv.recvFromVideoPkts << ",recvFromVideoFrames:" << recv.recvFromVideoFrames
      << ",playedVoices:" << recv.playedVoices << ",lostVoices:" << recv.lostVoices
      << ",\nplayedFrames:" << recv.playedFrames << ",discardFrames:" << recv.discardFrames
      << ",lostFrames:" << recv.lostFrames << ",udpDownLinkRecv:" << tracking.udpDownLinkRecv
      << ",udpDownSvrSent:" << tracking.udpDownSvrSent << ",addToAudioEngineRet:[";
  // Empty before the first count and a comma from then on, so counts 4, 0 and 7 print as [4,0,7].
  const char* separator = "";
  for (const TrackingCounter& count : recv.addToAudioEngineRet) {
    out << separator << count;
    separator = ",";
  }
  // Closes the list only. The brace opened after "AudioTracking:" stays open until the last line
  // of the function, so the three blocks below print inside it.
  out << "],\n";

  const MediaLinkPingStat& ping = tracking.pingStat;
  out << "MediaLinkPingStat:{sendTCPPingCount:" << ping.sendTCPPingCount
      << ",recvTCPPingResCount:" << ping.recvTCPPingResCount << ",sendUDPPingCount:" << ping.sendUDPPingCount
      << ",recvUDPPingResCount:" << ping.recvUDPPingResCount << "}\n";

  const TextChatStat& text = tracking.textChatStat;
  out << "TextChatStat:{sendTextCount:" << text.sendTextCount << ",recvTextCount:" << text.recvTextCount
      << ",sendBroardcastTextCount:" << text.sendBroardcastTextCount
      << ",recvBroardcastTextCount:" << text.recvBroardcastTextCount << "}\n";

  const JitterBufferLenStat& jitter = tracking.jitterBufferLenStat;
  out << "JitterBufferLenStat:{lessThan100Count:" << jitter.lessThan100Count
      << ",lessThan200Count:" << jitter.lessThan200Count << ",lessThan400Count:" << jitter.lessThan400Count
      << ",above400Count:" << jitter.above400Count << ",avg:" << jitter.avg << "}\n";

  return out << "}\n";
}
