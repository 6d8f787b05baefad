/*
 * Turns the answers of one test target per group into average round trips. The tick drives a
 * cycle: it clears the samples, opens the rounds by resetting m_targetIndex and waking the pinger,
 * and finally calls m_cycleDone, whose receiver can read rttByGroup. The pinger takes packets and
 * targets through the overridden methods and hands answers to onReceive, which files them by
 * sender address.
 */
#include "medialink/policy/AudioLinkPolicyUnitBigChannelPingRequest.h"

#include <utility>

#include "platform/os/Clock.h"
#include "platform/tamrin/IProtoPacket.h"
#include "platform/tav/Errors.h"

namespace ps = protocol::session;

AudioLinkPolicyUnitBigChannelPingRequest::AudioLinkPolicyUnitBigChannelPingRequest(
    IProtoTaskThread& thread, IProtoPacketPool& pool, const std::vector<LinkPolicySite::IspTestTarget>& targets,
    uint32_t uid, uint32_t sid, std::function<void()> cycleDone)
    : m_pool(pool),
      m_cycleDone(std::move(cycleDone)),
      m_tickTimer(thread, true, this, &AudioLinkPolicyUnitBigChannelPingRequest::onTick),
      // Nothing goes out before the first round.
      m_targetIndex(static_cast<uint32_t>(targets.size())),
      m_pinger(thread) {
  m_rttStat.uid = uid;
  m_rttStat.sid = sid;
  m_rttStat.infos.reserve(targets.size());
  for (const LinkPolicySite::IspTestTarget& target : targets) {
    // One index serves m_groups, m_targetIps and the infos, so the three must grow together. For
    // an address given twice the later index takes the answers.
    m_ipToIndex[target.ip] = static_cast<uint32_t>(m_groups.size());
    m_groups.push_back(target.groupId);
    m_targetIps.push_back(target.ip);
    ps::PRTTInfo& info = m_rttStat.infos.emplace_back();
    info.key = target.ip;
    info.rtts.reserve(kRounds);
  }
}

AudioLinkPolicyUnitBigChannelPingRequest::~AudioLinkPolicyUnitBigChannelPingRequest() { stop(); }

void AudioLinkPolicyUnitBigChannelPingRequest::start() {
  if (m_targetIps.empty()) return;
  m_tick = 0;
  m_tickTimer.post(kTickMs);
}

void AudioLinkPolicyUnitBigChannelPingRequest::stop() {
  // The timer goes first, so that no further tick starts the pinger again. The samples stay
  // readable until the next cycle clears them.
  m_tickTimer.remove();
  m_pinger.stop();
  m_tick = 0;
  m_round = 0;
}

void AudioLinkPolicyUnitBigChannelPingRequest::resetSamples() {
  for (ps::PRTTInfo& info : m_rttStat.infos) {
    info.rtts.clear();
    info.count = ps::PRTTInfo::kResetCount;
    info.lastStamp = 0;
  }
}

// Tick 0 prepares the cycle, ticks 10 to 60 open rounds 1 to 6, and tick 70 closes the pinger and
// announces the end. That step raises m_round to 7, so ticks 80 to 290 do neither again; tick 300
// begins the next cycle.
void AudioLinkPolicyUnitBigChannelPingRequest::onTick() {
  if (m_tick % kCycleTicks == 0) {
    m_round = 0;
    resetSamples();
    // At the end position there is nothing to send, so starting the pinger sends no test before
    // the first round.
    m_targetIndex = static_cast<uint32_t>(m_targetIps.size());
    m_pinger.start(this);
  } else if (m_tick % kRoundTicks == 0) {
    m_targetIndex = 0;
    if (m_round < kRounds) {
      ++m_round;
      m_pinger.kick();
    } else if (m_round == kRounds) {
      ++m_round;
      m_pinger.close();
      if (m_cycleDone) m_cycleDone();
    }
  }
  ++m_tick;
}

// Averages the answers that came, not the rounds, and drops fractions: 40 and 61 give 50, however
// many tests were lost.
AudioLinkPolicyUnitBigChannelPingRequest::RttByGroup AudioLinkPolicyUnitBigChannelPingRequest::rttByGroup() const {
  RttByGroup rtts;
  for (size_t k = 0; k < m_groups.size(); ++k) {
    const std::vector<uint16_t>& samples = m_rttStat.infos[k].rtts;
    uint32_t sum = 0;
    for (const uint16_t rtt : samples) sum += rtt;
    // Answers that all took 0 ms are a round trip of 0, not a target that never answered.
    rtts[m_groups[k]] = samples.empty() ? kNoReplyRtt : sum / static_cast<uint32_t>(samples.size());
  }
  return rtts;
}

// The stamp comes back in the reply, where onReceive subtracts it. The record is a member because
// the caller uses the pointer after this returns.
bool AudioLinkPolicyUnitBigChannelPingRequest::getPingPacket(uint32_t& uri, const tav::Marshallable*& record) {
  m_ping.stamp = os::nowMs();
  uri = ps::PIspTest::kUri;
  record = &m_ping;
  return true;
}

bool AudioLinkPolicyUnitBigChannelPingRequest::hasNextTarget() { return m_targetIndex.load() < m_targetIps.size(); }

// If index 2 is read and the task thread then resets the position to 0, the exchange fails and the
// new round still begins at 0. A plain store of 3 would skip its first three targets.
bool AudioLinkPolicyUnitBigChannelPingRequest::getNextTarget(os::Endpoint& target) {
  const uint32_t index = m_targetIndex.load();
  if (index >= m_targetIps.size()) return false;
  // Only when the task thread did not restart the round meanwhile.
  uint32_t expected = index;
  m_targetIndex.compare_exchange_strong(expected, index + 1);
  target = {m_targetIps[index], ps::PIspTest::kPort};
  return true;
}

void AudioLinkPolicyUnitBigChannelPingRequest::onReceive(std::string_view datagram, uint32_t fromIp,
                                                         uint32_t arrivedAtMs) {
  const auto found = m_ipToIndex.find(fromIp);
  if (found == m_ipToIndex.end()) return;
  const PacketPtr packet = makePacket(m_pool, datagram, kNoConnId);
  if (!packet) return;
  ps::PIspTestRes reply;
  try {
    packet->unpack(reply);
  } catch (const tav::UnpackError&) {
    return;
  }
  ps::PRTTInfo& info = m_rttStat.infos[found->second];
  // A repeat of the answer just taken, or more answers than the cycle has rounds, are not measurements.
  if (info.lastStamp == reply.stamp || info.rtts.size() >= kRounds) return;
  // Unsigned subtraction stays right when the millisecond clock wraps: a stamp of 4294967286 and
  // an arrival at 20 give 30.
  info.rtts.push_back(static_cast<uint16_t>(arrivedAtMs - reply.stamp));
  m_rttStat.value = reply.value;
  info.lastStamp = reply.stamp;
}
