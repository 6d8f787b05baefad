/*
 * Sends peer pings through the link manager and feeds the pings that arrive to the book, which
 * does the arithmetic and answers the getters. `sendP2pPing` limits the rate and then sends both
 * versions; the two single senders have no limit of their own. A version 3 ping that yields a
 * round trip is also paired with the engine's jitter time for its speaker and emitted as a signal.
 */
#include "statistics/AudioRttJitterStat.h"

#include "audiosdk/IAudioEngine.h"
#include "foundation/AudioEventSignalTable.h"
#include "foundation/AudioLogCtrl.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkQuery.h"
#include "platform/os/Clock.h"
#include "platform/tamrin/IProtoPacket.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "session/Voxtra.h"

namespace {

uint32_t ownPid(Voxtra* owner) {
  const ProtoUInfo* user = owner->getProtoUInfo();
  return user != nullptr ? user->getPid() : 0;
}

uint32_t ownLeg(Voxtra* owner) {
  AudioLinkQuery* query = owner->getLinkQuery();
  // No link, no leg: the record is then refused as too slow.
  return query != nullptr ? query->getAvgRtt() : UINT32_MAX;
}

}  // namespace

AudioRttJitterStat::AudioRttJitterStat(Voxtra* owner) : m_pVoxtra(owner) {}

AudioRttJitterStat::~AudioRttJitterStat() = default;

void AudioRttJitterStat::sendP2pPing() {
  const uint32_t now = os::nowMs();
  // The unsigned difference stays right when the millisecond clock wraps: from 4294967000 to 2705
  // it is 296 + 2705 = 3001, which is just enough to send. A difference of 3000 is refused.
  if (now - m_lastSendTime < kMinSendIntervalMs) return;
  ASDK_LOG("[audio] sendP2pPing");
  // Set before the sends, so the interval is used up even when there is no link manager to send
  // through.
  m_lastSendTime = now;
  sendP2pPing2();
  sendP2pPing3();
}

void AudioRttJitterStat::sendP2pPing2() {
  protocol::session::PP2pPing2 ping;
  ping.pid = ownPid(m_pVoxtra);
  ping.rtts.push_back(ownLeg(m_pVoxtra));
  ping.flag = true;
  if (AudioLinkManager* links = m_pVoxtra->getLinkManager()) links->send(protocol::session::PP2pPing2::kUri, ping);
}

void AudioRttJitterStat::sendP2pPing3() {
  protocol::session::PP2pPing3 ping;
  ping.pid = ownPid(m_pVoxtra);
  const ProtoUInfo* user = m_pVoxtra->getProtoUInfo();
  ping.uid = user != nullptr ? user->getUid() : 0;
  // The ping carries the number from before the increment, and the number is spent whether or not
  // the ping can be sent.
  ping.seq = m_ping3Seq++;
  ping.flag = protocol::session::PP2pPing3::kSent;
  // The sender puts its own round trip to the proxy first in the list; without a link query it is
  // UINT32_MAX.
  ping.legs.push_back(protocol::session::MeasureValueType::of(uint64_t{0}, ownLeg(m_pVoxtra)));
  if (AudioLinkManager* links = m_pVoxtra->getLinkManager()) links->send(protocol::session::PP2pPing3::kUri, ping);
}

void AudioRttJitterStat::onP2pPing2(const IProtoPacket& packet) {
  // A record that cannot be read throws before anything changes; the dispatcher logs it.
  protocol::session::PP2pPing2 ping;
  packet.unpack(ping);
  m_book.onPing2(ping, ownPid(m_pVoxtra));
}

void AudioRttJitterStat::onP2pPingV3(const IProtoPacket& packet) {
  protocol::session::PP2pPing3 ping;
  packet.unpack(ping);
  // Read before the record is moved into the book, since `ping` must not be relied on afterwards.
  const uint32_t speaker = ping.uid;
  const std::optional<uint32_t> rtt = m_book.onPing3(std::move(ping), ownLeg(m_pVoxtra));
  // No round trip from the book means no signal.
  if (!rtt) return;
  protocol::audiosdk::IAudioEngine* engine = m_pVoxtra->getAudioEngine();
  AudioEventSignalTable* signals = m_pVoxtra->getEventSignals();
  if (engine == nullptr || signals == nullptr) return;
  m_rttJitterMsg.uid = speaker;
  m_rttJitterMsg.rtt = static_cast<uint16_t>(*rtt);
  m_rttJitterMsg.jitterTime = static_cast<uint16_t>(engine->getCurJitterTime(speaker));
  // A zero in either value holds back the signal only; the book has been given the record by then.
  if (m_rttJitterMsg.rtt > 0 && m_rttJitterMsg.jitterTime > 0) signals->emit(m_rttJitterMsg);
}

uint32_t AudioRttJitterStat::getAvgRtt() { return m_book.getAvgRtt(); }
uint32_t AudioRttJitterStat::getMaxRtt() { return m_book.getMaxRtt(); }
uint32_t AudioRttJitterStat::getMinRtt() { return m_book.getMinRtt(); }
uint32_t AudioRttJitterStat::getAvgSpeakerRtt() { return m_book.getAvgSpeakerRtt(); }
uint32_t AudioRttJitterStat::getRttSampleCount() { return m_book.getRttSampleCount(); }
uint32_t AudioRttJitterStat::getLastRtt() { return m_book.getLastRtt(); }

void AudioRttJitterStat::getRttHistory(std::vector<std::pair<uint32_t, uint32_t>>& history) {
  m_book.getRttHistory(history);
}

void AudioRttJitterStat::getRttMeasureRecords(TextPairs& records) { m_book.getRttMeasureRecords(records); }

void AudioRttJitterStat::getMaxSpeakerRttDetail(TextPairs& legs) { m_book.getMaxSpeakerRttDetail(legs); }

void AudioRttJitterStat::reset() { m_book.reset(); }
