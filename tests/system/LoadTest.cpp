#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audiosdk/PropertyBlocks.h"
#include "tests/support/CallRig.h"
#include "tests/support/ProcessCounts.h"

// Channels that come and go at random moments, driven from several host threads at once through the public
// interfaces, over the machine's own sockets on the system clock. VOXTRA_LOAD_RELEASES sets how many channels are
// released before the run ends, VOXTRA_LOAD_SEED the seed of the moments.

namespace calltest {
namespace {

constexpr uint32_t kLoopbackIps[] = {os::ipv4(127, 0, 0, 1), os::ipv4(127, 0, 0, 2), os::ipv4(127, 0, 0, 3)};
constexpr uint32_t kFirstSid = 640000, kFirstUid = 94000;
/// The two sub-channels that the users move between.
constexpr std::array<uint32_t, 2> kPids = {79, 80};
constexpr uint32_t kDefaultReleases = 60, kDefaultSeed = 1;
/// How many channels the run before the counts releases.
constexpr uint32_t kWarmUpReleases = 12;

uint32_t fromEnvironment(const char* name, uint32_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : fallback;
}

/// The threads and the open descriptors of the process.
struct ProcessCounts {
  size_t threads = 0, descriptors = 0;
  bool operator==(const ProcessCounts&) const = default;
};

ProcessCounts processCounts() { return {test::threadCount(), test::descriptorCount()}; }

/// One run of the load: its servers, its proxies and what it counts, all gone once it is.
class Load {
 public:
  Load() {
    settings.parityRows = 2;
    settings.parityCols = 2;
    settings.multiResend = true;
    std::vector<ps::IpInfo> list;
    for (const uint32_t ip : kLoopbackIps) {
      proxies.push_back(rig::startProxy(os::network(), hub, {ip, 0}, {ip, 0}, settings));
      list.push_back(rig::listing(*proxies.back()));
    }
    front.setProxies(list);
  }

  /// Drives channels from every host thread until `releases` of them were released, and returns once the last is
  /// and the proxies are gone.
  void run(uint32_t releases, uint32_t seed) {
    std::vector<std::thread> hosts;
    for (uint32_t i = 0; i < kHostThreads; ++i) {
      hosts.emplace_back([this, releases, first = seed * kHostThreads + i] { drive(releases, first); });
    }
    for (std::thread& host : hosts) host.join();
    const std::lock_guard guard(proxyLock);
    proxies.clear();
  }

  std::atomic<uint32_t> released = 0, proxiesLost = 0;
  std::atomic<uint64_t> framesPlayed = 0, framesCorrupt = 0;

 private:
  /// How many host threads drive channels, and how many channels each keeps at most.
  static constexpr uint32_t kHostThreads = 4, kSlotsPerThread = 3;

  /// One channel as a host thread drives it.
  struct Channel {
    std::unique_ptr<Client> client;
    uint32_t pid = kPids[0];
  };

  /// Runs on one host thread until the run has released what it is to release.
  void drive(uint32_t releases, uint32_t threadSeed);
  std::unique_ptr<Client> open(uint32_t pid);
  static void act(Channel& channel, std::mt19937& draws);
  void close(Channel& channel, std::mt19937& draws);
  /// A proxy dies, all its sockets at once, and the server names one at a new port of the same address instead.
  void loseProxy(std::mt19937& draws);
  static void queryProperties(Client& client);

  ChannelSettings settings;
  rig::FrontServer front;
  rig::ProxyHub hub;
  std::mutex proxyLock;  // guards the proxies, which any host thread may lose
  std::vector<std::unique_ptr<rig::MediaProxy>> proxies;
  // The host's own: the channel manager's calls come one at a time.
  std::mutex managerLock;
  std::atomic<uint32_t> nextUser = 0;
};

class ChannelLoad : public ::testing::Test {
 protected:
  ChannelLoad() {
    os::setNetwork(nullptr);
    // GoogleTest keeps per-thread state for traces, and on Windows it watches each thread that has some with a
    // thread of its own, for as long as that thread lives; the main thread's begins here, before the counts.
    { const testing::ScopedTrace trace(__FILE__, __LINE__, "VOXTRA_LOAD_SEED=" + std::to_string(seed)); }
  }

  const uint32_t releases = fromEnvironment("VOXTRA_LOAD_RELEASES", kDefaultReleases);
  const uint32_t seed = fromEnvironment("VOXTRA_LOAD_SEED", kDefaultSeed);
  const test::ParkedThread parked;  // Before the counts are taken.
  ChannelFolder folder;
};

std::unique_ptr<Client> Load::open(uint32_t pid) {
  const uint32_t user = nextUser++;
  std::unique_ptr<Client> client;
  {
    const std::lock_guard guard(managerLock);
    client = std::make_unique<Client>(kFirstSid + user, kFirstUid + user, pid);
  }
  rig::admit(front, *client, kJoinedCookie, kJoinedPassword);
  return client;
}

void Load::queryProperties(Client& client) {
  for (int id = 5; id <= 11; ++id) {
    void* block = nullptr;
    client.channel->getProperty(id, &block);
    const bool known = id >= ps::RttProperty::kId && id <= ps::VoiceProperty::kId;
    ASSERT_EQ(block != nullptr, known) << id;
  }
  void* block = nullptr;
  client.channel->getProperty(ps::LinkProperty::kId, &block);
  for (const std::u16string& ip : static_cast<const ps::LinkProperty*>(block)->tcpProxies) ASSERT_FALSE(ip.empty());
  client.channel->getProperty(ps::VoiceProperty::kId, &block);
  ASSERT_FALSE(static_cast<const ps::VoiceProperty*>(block)->masterIp.empty());
}

void Load::loseProxy(std::mt19937& draws) {
  std::unique_ptr<rig::MediaProxy> lost;
  {
    const std::lock_guard guard(proxyLock);
    auto& slot = proxies[std::uniform_int_distribution<size_t>(0, proxies.size() - 1)(draws)];
    lost = std::move(slot);
    lost->kill();
    slot = rig::startProxy(os::network(), hub, {lost->tcpEndpoint().ip, 0}, {lost->udpEndpoint().ip, 0}, settings);
    std::vector<ps::IpInfo> list;
    for (const auto& proxy : proxies) list.push_back(rig::listing(*proxy));
    front.setProxies(list);
  }
  ++proxiesLost;
}

void Load::act(Channel& channel, std::mt19937& draws) {
  Client& client = *channel.client;
  switch (std::uniform_int_distribution<int>(0, 9)(draws)) {
    case 0: {
      const uint32_t to = channel.pid == kPids[0] ? kPids[1] : kPids[0];
      ps::SessionEventSubChannel moved;
      moved.sid = client.host.user().getSid();
      moved.oldPid = channel.pid;
      moved.newPid = to;
      client.channel->onSessionEvent(&moved);
      channel.pid = to;
      break;
    }
    case 1:
      queryProperties(client);
      break;
    case 2:
      client.channel->stopVoice(true);
      break;
    default: {
      const int frames = std::uniform_int_distribution<int>(1, 8)(draws);
      for (int i = 0; i < frames; ++i) {
        client.engine->speak(kCodec, kFrameSize);
        client.engine->play();
      }
      break;
    }
  }
}

void Load::close(Channel& channel, std::mt19937& draws) {
  Client& client = *channel.client;
  // Some hosts say that the user left before they let the channel go.
  if (std::bernoulli_distribution(0.3)(draws)) {
    const ps::SessionEventClose leave;
    client.channel->onSessionEvent(&leave);
  }
  front.forget(*client.channel);
  {
    const std::lock_guard guard(managerLock);
    client.release();
  }
  // What this engine played of everyone it heard, intact or not.
  const uint32_t users = nextUser.load();
  for (uint32_t user = 0; user < users; ++user) {
    const rig::SpeakerPlayout heard = client.engine->playout(kFirstUid + user);
    framesPlayed += heard.played;
    framesCorrupt += heard.corrupt;
  }
  channel.client.reset();
  ++released;
}

void Load::drive(uint32_t releases, uint32_t threadSeed) {
  std::mt19937 draws(threadSeed);
  std::array<Channel, kSlotsPerThread> channels;
  // A host acts on its channels at moments of its own; a channel lives for some dozens of them, and that of the first
  // slot for ten times as many, so that in a long run some see their periodic refresh of the property blocks.
  std::uniform_int_distribution<int> pauseUs(0, 20'000);
  while (released.load() < releases) {
    const size_t slot = std::uniform_int_distribution<size_t>(0, kSlotsPerThread - 1)(draws);
    Channel& channel = channels[slot];
    const int roll = std::uniform_int_distribution<int>(0, slot == 0 ? 1999 : 199)(draws);
    if (!channel.client) {
      channel.pid = kPids[roll % kPids.size()];
      channel.client = open(channel.pid);
    } else if (roll < 6) {
      close(channel, draws);
    } else if (roll == 6) {
      loseProxy(draws);
    } else {
      act(channel, draws);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(draws)));
  }
  for (Channel& channel : channels) {
    if (channel.client) close(channel, draws);
  }
}

TEST_F(ChannelLoad, ChannelsComeAndGoFromSeveralThreadsAndLeaveNothingBehind) {
  SCOPED_TRACE("VOXTRA_LOAD_SEED=" + std::to_string(seed));
  // Taken while no socket is open: the network's thread and descriptors go with the last one, so once the channels
  // and the proxies are gone nothing of the module's is left. What the process sets up once, whoever comes first, is
  // no channel's to give back: on Windows the system and the runtime keep a few handles from the first sockets and the
  // first threads that met at one of their locks. A short run of the same load pays for that before the descriptors
  // are counted.
  const size_t threads = test::threadCount();
  Load().run(kWarmUpReleases, seed + 1);
  const ProcessCounts before{threads, test::descriptorCount()};
  const auto started = std::chrono::steady_clock::now();
  {
    Load load;
    load.run(releases, seed);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%u channels released, %u proxies lost, %llu frames played, in %.1f s\n", load.released.load(),
                load.proxiesLost.load(), static_cast<unsigned long long>(load.framesPlayed.load()), seconds);
    EXPECT_GE(load.released.load(), releases);
    EXPECT_EQ(load.framesCorrupt.load(), 0U);
  }
  const ProcessCounts after = test::onceAt(before, processCounts);
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_EQ(after.descriptors, before.descriptors);
}

}  // namespace
}  // namespace calltest
