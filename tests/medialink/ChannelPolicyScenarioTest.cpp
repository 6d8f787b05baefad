#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audiosdk/SessRequest.h"
#include "audiosdk/SessionEvent.h"
#include "platform/qvbase/Databases.h"
#include "platform/tamrin/Framing.h"
#include "protocol/Link.h"
#include "protocol/ProxyList.h"
#include "protocol/Session.h"
#include "rig/ProxyLinkService.h"
#include "session/FieldNames.h"
#include "tests/support/CallRig.h"

// Whole channels on the manual clock while the proxy choice follows measurements: the round trips of a big channel's
// ISP groups, and the loss that each link shows the listener.

namespace calltest {
namespace {

namespace fn = fieldnames;

// The first two are where the rig puts its proxies.
constexpr uint32_t kProxyA = os::ipv4(10, 9, 0, 1), kProxyB = os::ipv4(10, 9, 0, 2);
constexpr uint32_t kProxyE = os::ipv4(10, 9, 0, 5);

size_t count(const std::vector<uint32_t>& uris, uint32_t uri) {
  return static_cast<size_t>(std::count(uris.begin(), uris.end(), uri));
}

class ChannelPolicyScenario : public CallRig {};

// The big channel: one test address per ISP group, and the proxies of each group.
class BigChannelScenario : public ChannelPolicyScenario {
 protected:
  static constexpr uint32_t kSlowTest = os::ipv4(10, 9, 1, 1), kFastTest = os::ipv4(10, 9, 1, 2);
  static constexpr uint32_t kSlowGroup = 31, kFastGroup = 32;
  static constexpr uint32_t kSlowRttMs = 300, kFastRttMs = 40;
  /// Above 100 ms (byte 2), a candidate must save more than 20 per cent (byte 1); byte 0 turns the choice on.
  static constexpr uint32_t kParam = 0x00641401;

  /// A test address that answers ISP tests after `rttMs`.
  void addIspTest(uint32_t ip, uint32_t rttMs) {
    auto target =
        std::make_unique<rig::MediaProxy>(network, os::Endpoint{ip, kTcpPort}, os::Endpoint{ip, ps::PIspTest::kPort});
    target->addService(std::make_unique<rig::ProxyLinkService>(*target));
    proxies.push_back(std::move(target));
    network.setPath(ip, os::ipv4(127, 0, 0, 1), {.delayMs = rttMs});
  }

  static ps::MediaProxyInfo everyProxy(uint32_t ip, uint32_t group, uint16_t rank) {
    ps::MediaProxyInfo info;
    static_cast<ps::IpInfo&>(info) = listing(ip);
    info.groupKey = group;
    info.rank = rank;
    return info;
  }

  /// The speaker's login address list, as the host keeps it, names one test address per group.
  static void listIspTests() {
    const auto table = Data::openDatabase(kSpeakerUid)->getTable(fn::tblLoginIpList);
    table->setRow(1, Data::Row().setU32(fn::dwGroupId, kSlowGroup).setU32(fn::dwIp, kSlowTest));
    table->setRow(2, Data::Row().setU32(fn::dwGroupId, kFastGroup).setU32(fn::dwIp, kFastTest));
  }

  /// How many times the speaker's host was asked to send the request for every proxy.
  size_t fullListRequests() {
    size_t count = 0;
    for (const rig::HostNote& note : speaker->host.requests()) {
      if (note.code == ps::SessRequestSend::kCode && note.uri == ps::PGetAllMediaProxyInfo::kUri) ++count;
    }
    return count;
  }
};

TEST_F(BigChannelScenario, AFasterGroupTakesTheMasterAndTheNextListReportsTheChoice) {
  proxyIps = {kProxyA, kProxyB, kProxyE};
  startProxies({}, {kProxyA, kProxyB});
  front.setAllProxies(
      {everyProxy(kProxyA, kSlowGroup, 1), everyProxy(kProxyB, kSlowGroup, 2), everyProxy(kProxyE, kFastGroup, 3)});
  addIspTest(kSlowTest, kSlowRttMs);
  addIspTest(kFastTest, kFastRttMs);
  startClients();
  listIspTests();
  expectLinks(kProxyA, kProxyB, {kProxyE});

  // The server sets the parameter, and the host tells the channel to choose by it.
  ps::PMediaParam media;
  media.params[static_cast<uint16_t>(ps::MediaParamKey::kBigChannel)] = kParam;
  deliver(*speaker, ps::PMediaParam::kUri, media);
  clock.settle();
  const auto startSeconds = static_cast<uint32_t>(clock.nowSeconds());
  ps::SessionEventBigChannelSelect select;
  speaker->channel->onSessionEvent(&select);

  // Six rounds of tests ten seconds apart, from the eleventh second; at the 71st the host is asked for every proxy.
  clock.advance(70'999);
  EXPECT_EQ(fullListRequests(), 0U);
  EXPECT_EQ(count(proxyAt(kFastTest).receivedUris(true), ps::PIspTest::kUri), 6U);
  EXPECT_EQ(count(proxyAt(kSlowTest).receivedUris(true), ps::PIspTest::kUri), 6U);
  clock.advance(1);
  EXPECT_EQ(fullListRequests(), 1U);
  EXPECT_EQ(front.fullRequestCount(), 1U);

  // Master and slave answer in 300 ms, E in 40: it saves 86 per cent, and the slave is no faster than the master, so
  // E logs in as master and the old master is let go. The slave stays.
  listen(3000);
  expectLinks(kProxyE, kProxyB, {kProxyA});
  EXPECT_EQ(count(fromSpeaker(kProxyE, false), ps::PLoginMediaProxy2::kUri), 1U);
  EXPECT_EQ(count(fromSpeaker(kProxyA, false), ps::PLeaveMediaProxy::kUri), 1U);
  EXPECT_TRUE(reports(*speaker, ps::PMediaChosenStat3::kUri).empty());
  talk(100);
  listen(1000);
  EXPECT_EQ(heard().played, 100U);

  // The next cycle ends five minutes after the first: its list reports the choice made on the first, and finds
  // nothing more to move.
  clock.advance(300'000 - 4'000 - 100 * kFrameMs);
  EXPECT_EQ(fullListRequests(), 2U);
  listen(3000);
  const std::vector<std::string> sent = reports(*speaker, ps::PMediaChosenStat3::kUri);
  ASSERT_EQ(sent.size(), 1U);
  ps::PMediaChosenStat3 stat;
  ProtoHelper::unpack(sent.front(), stat);
  // Master and slave before, the best and the best of another group, master and slave after.
  EXPECT_EQ(stat.ips, (std::vector<uint32_t>{kProxyA, kProxyB, kProxyE, kProxyA, kProxyE, kProxyB}));
  EXPECT_EQ(stat.rtts, (std::vector<uint32_t>{300, 300, 40, 300, 40, 300}));
  EXPECT_EQ(stat.masterBetterCount, 1U);
  EXPECT_EQ(stat.slaveBetterCount, 0U);
  EXPECT_EQ(stat.param, kParam);
  EXPECT_EQ(stat.uid, kSpeakerUid);
  EXPECT_EQ(stat.sid, kSpeakerSid);
  EXPECT_EQ(stat.startTime, startSeconds);
  expectLinks(kProxyE, kProxyB, {kProxyA});
}

// The request for every proxy leaves from the big channel's own timer; a host that closes the channel from inside it
// finds the channel closed cleanly, and the closed channel tests and asks no more.
TEST_F(BigChannelScenario, AHostThatClosesTheChannelWhenAskedForEveryProxyEndsItCleanly) {
  startProxies();
  addIspTest(kSlowTest, kSlowRttMs);
  addIspTest(kFastTest, kFastRttMs);
  startClients();
  listIspTests();
  size_t asked = 0;
  speaker->host.setCarrier([this, &asked](const ps::SessRequest& request) {
    const auto* send = dynamic_cast<const ps::SessRequestSend*>(&request);
    if (send == nullptr || send->uri != ps::PGetAllMediaProxyInfo::kUri) return;
    ++asked;
    const ps::SessionEventClose close;
    speaker->channel->onSessionEvent(&close);
  });
  ps::PMediaParam media;
  media.params[static_cast<uint16_t>(ps::MediaParamKey::kBigChannel)] = kParam;
  deliver(*speaker, ps::PMediaParam::kUri, media);
  clock.settle();
  ps::SessionEventBigChannelSelect select;
  speaker->channel->onSessionEvent(&select);

  clock.advance(71'000);
  ASSERT_EQ(asked, 1U);
  EXPECT_FALSE(speakerAt(kProxyA).tcpLoggedIn);
  EXPECT_FALSE(speakerAt(kProxyB).tcpLoggedIn);
  const size_t tests = count(proxyAt(kFastTest).receivedUris(true), ps::PIspTest::kUri);
  clock.advance(300'000);
  EXPECT_EQ(asked, 1U);
  EXPECT_EQ(count(proxyAt(kFastTest).receivedUris(true), ps::PIspTest::kUri), tests);
}

// Loss that the listener's links show it moves its voice between them.
class LossSwitchScenario : public ChannelPolicyScenario {
 protected:
  /// From now on, what the proxy at `ip` sends over UDP carries no voice: its link records still come.
  void dropVoiceFrom(uint32_t ip) {
    network.setDatagramRule([ip](os::Endpoint from, os::Endpoint /*to*/, std::string_view bytes) {
      if (from.ip != ip) return std::optional<uint32_t>{0};
      const uint32_t uri = framing::signalUri(bytes);
      if (uri == 0) return std::optional<uint32_t>{};
      const bool linkRecord = uri == ps::PMediaProxyPingRes::kUri || uri == ps::PMediaProxyCheckRes::kUri ||
                              uri == ps::PLoginMediaProxyRes2::kUri;
      return linkRecord ? std::optional<uint32_t>{0} : std::optional<uint32_t>{};
    });
  }
  /// How many times the listener's UDP link logged in at the proxy at `ip`, as a master's does.
  size_t listenerUdpLogins(uint32_t ip) {
    const std::vector<rig::ProxyArrival> arrivals = proxyAt(ip).received();
    return static_cast<size_t>(std::count_if(arrivals.begin(), arrivals.end(), [](const rig::ProxyArrival& arrival) {
      return arrival.overUdp && arrival.uid == kListenerUid && arrival.uri == ps::PLoginMediaProxy2::kUri;
    }));
  }
};

TEST_F(LossSwitchScenario, WithDoubleVoiceALosingMasterGivesWayToTheSlave) {
  start();
  expectLinks(kProxyA, kProxyB, {}, kListenerUid);

  // The server grants the listener double voice: its slave's UDP link logs in as master, and voice comes from both.
  ps::PApplyMediaDoubleRes granted;
  granted.result = ps::PApplyMediaDoubleRes::kApplied;
  deliver(*listener, ps::PApplyMediaDoubleRes::kUri, granted);
  listen(1000);
  ASSERT_EQ(listenerUdpLogins(kProxyB), 1U);

  // Then the master stops bringing voice. A link that has brought nothing yet has no figures at all, hence the talk
  // before. Without losses for the player each window closes on the statistics' 20-second tick, with the 250 packets
  // that the slave brought and the master did not: a weighed loss of ln(250.375) / ln(1.5), about 13.6. A link's first
  // window only starts its averages; at its fourth the master's slow average is about 8.9 and the slave's 0, below
  // 2.2797, so the slave becomes master and the old master its slave.
  talk(500);
  dropVoiceFrom(kProxyA);
  talk(5000);
  listen(1000);
  expectLinks(kProxyB, kProxyA, {}, kListenerUid);
  const rig::SpeakerPlayout playout = heard();
  EXPECT_EQ(playout.lastFrame, 5500U);
  EXPECT_GE(playout.played, 5490U);
  EXPECT_EQ(playout.corrupt, 0U);
}

}  // namespace
}  // namespace calltest
