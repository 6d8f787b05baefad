#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/CallRig.h"

// Whole channels over the machine's own sockets on the system clock: proxies listen on loopback addresses at ports
// that the system picks, and the tests wait for what the proxies see, never for a set time.

namespace calltest {
namespace {

constexpr uint32_t kLoopbackIps[] = {os::ipv4(127, 0, 0, 1), os::ipv4(127, 0, 0, 2), os::ipv4(127, 0, 0, 3)};
constexpr uint32_t kSpeakerSid = 620001, kListenerSid = 620002, kSpeakerUid = 92001, kListenerUid = 92002;
constexpr uint32_t kPid = 78;

class LoopbackCall : public ::testing::Test {
 protected:
  LoopbackCall() { os::setNetwork(nullptr); }
  ~LoopbackCall() override {
    for (Client* client : {speaker.get(), listener.get()}) {
      if (client != nullptr) front.forget(*client->channel);
    }
    speaker.reset();
    listener.reset();
    proxies.clear();
  }

  /// A proxy on each of `count` loopback addresses, named by the front server in that order, then both clients.
  void start(size_t count) {
    std::vector<ps::IpInfo> list;
    for (size_t i = 0; i < count; ++i) {
      const uint32_t ip = kLoopbackIps[i];
      auto proxy = rig::startProxy(os::network(), hub, {ip, 0}, {ip, 0}, {});
      const ps::IpInfo entry = rig::listing(*proxy);
      ASSERT_NE(entry.tcpPorts.front(), 0);
      ASSERT_NE(entry.udpPorts.front(), 0);
      list.push_back(entry);
      proxies.push_back(std::move(proxy));
    }
    front.setProxies(list);
    speaker = std::make_unique<Client>(kSpeakerSid, kSpeakerUid, kPid);
    listener = std::make_unique<Client>(kListenerSid, kListenerUid, kPid);
    for (Client* client : {speaker.get(), listener.get()}) {
      front.serve(client->host, client->tasks, client->pool, *client->channel);
      client->join();
      front.offer(*client->channel);
    }
  }

  /// How both users stand with proxy `index`: each logged in over TCP, in the role asked.
  bool bothAt(size_t index, bool master) {
    uint32_t users = 0;
    proxies[index]->forEachClient([&](rig::ProxyClient& client) {
      if (client.tcpLoggedIn && client.master == master && (client.uid == kSpeakerUid || client.uid == kListenerUid)) {
        ++users;
      }
    });
    return users == 2;
  }

  /// Waits for `condition`; the bound only keeps a broken build from hanging.
  static bool waitFor(const std::function<bool()>& condition) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > bound) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  rig::FrontServer front;
  rig::ProxyHub hub;
  std::vector<std::unique_ptr<rig::MediaProxy>> proxies;
  std::unique_ptr<Client> speaker, listener;
};

TEST_F(LoopbackCall, MasterAndSlaveComeUpFromTheList) {
  start(2);
  EXPECT_TRUE(waitFor([&] { return bothAt(0, true) && bothAt(1, false); }));
  EXPECT_EQ(front.requestCount(), 0U);
}

TEST_F(LoopbackCall, DeadMasterIsReplacedByTheSlaveAndANewSlaveOpens) {
  start(3);
  ASSERT_TRUE(waitFor([&] { return bothAt(0, true) && bothAt(1, false); }));
  proxies[0]->kill();
  EXPECT_TRUE(waitFor([&] { return bothAt(1, true) && bothAt(2, false); }));
}

}  // namespace
}  // namespace calltest
