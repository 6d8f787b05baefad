// The real network's own promises, over the loopback address.
#include "platform/os/Network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "tests/support/ProcessCounts.h"
#include "tests/support/SelfReleasingSocket.h"

namespace {

const uint32_t kLoopback = os::ipv4(127, 0, 0, 1);

// The threads now, once the network's threads that an earlier test let go from their own callbacks have ended.
size_t settledThreadCount() {
  os::settleNetwork();
  return test::threadCount();
}

class Side final : public os::IStreamHandler {
 public:
  void onConnected() override { add("connected"); }
  void onBytes(std::string_view bytes) override {
    const std::lock_guard lock(m_lock);
    m_bytes.append(bytes);
    m_changed.notify_all();
    if (destroyOnBytes) stream.reset();  // From inside its own callback.
  }
  void onEnded(int error) override { add("ended " + std::to_string(error)); }

  bool wait(const std::function<bool()>& done) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(10), done);
  }
  bool waitForBytes(size_t size) {
    return wait([&] { return m_bytes.size() >= size; });
  }
  bool waitForEvent(const std::string& event) {
    return wait([&] { return std::find(m_events.begin(), m_events.end(), event) != m_events.end(); });
  }
  std::string bytes() {
    const std::lock_guard lock(m_lock);
    return m_bytes;
  }
  std::vector<std::string> events() {
    const std::lock_guard lock(m_lock);
    return m_events;
  }

  std::unique_ptr<os::IStream> stream;
  bool destroyOnBytes = false;

 private:
  void add(std::string event) {
    const std::lock_guard lock(m_lock);
    m_events.push_back(std::move(event));
    m_changed.notify_all();
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::string m_bytes;
  std::vector<std::string> m_events;
};

struct Pair {
  Side client, server;
  std::unique_ptr<os::IListener> listener;
  std::mutex lock;
  std::condition_variable accepted;

  Pair() {
    listener = os::network().listen({kLoopback, 0}, [this](std::unique_ptr<os::IStream> stream) -> os::IStreamHandler& {
      const std::lock_guard guard(lock);
      server.stream = std::move(stream);
      accepted.notify_all();
      return server;
    });
    client.stream = os::network().connect({kLoopback, listener->localEndpoint().port}, client);
  }
  bool waitForAccept() {
    std::unique_lock guard(lock);
    return accepted.wait_for(guard, std::chrono::seconds(10), [&] { return server.stream != nullptr; });
  }
};

TEST(NetworkTest, AStreamCarriesBytesInOrderAndEndsInGoodOrder) {
  Pair pair;
  ASSERT_TRUE(pair.client.waitForEvent("connected"));
  ASSERT_TRUE(pair.waitForAccept());
  EXPECT_EQ(pair.client.stream->localEndpoint().ip, kLoopback);
  std::string all;
  for (int i = 0; i < 1000; ++i) all += std::to_string(i) + ",";
  for (size_t at = 0; at < all.size(); at += 7) pair.client.stream->send(std::string_view(all).substr(at, 7));
  ASSERT_TRUE(pair.server.waitForBytes(all.size()));
  EXPECT_EQ(pair.server.bytes(), all);

  pair.client.stream->send("last words");
  pair.client.stream.reset();
  ASSERT_TRUE(pair.server.waitForEvent("ended 0"));
  EXPECT_EQ(pair.server.bytes(), all + "last words");
  EXPECT_EQ(pair.client.events(), std::vector<std::string>{"connected"});  // Destroying calls nothing back.
}

TEST(NetworkTest, ACallbackMayDestroyItsOwnStream) {
  Pair pair;
  ASSERT_TRUE(pair.waitForAccept());
  pair.server.destroyOnBytes = true;
  pair.client.stream->send("bye");
  ASSERT_TRUE(pair.client.waitForEvent("ended 0"));
  EXPECT_EQ(pair.server.events(), std::vector<std::string>{});
}

TEST(NetworkTest, DatagramsComeWholeWithTheirSender) {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<os::Endpoint, std::string>> received;
  auto receiver = os::network().openDatagram({kLoopback, 0}, [&](os::Endpoint from, std::string_view bytes) {
    const std::lock_guard guard(lock);
    received.emplace_back(from, bytes);
    changed.notify_all();
  });
  auto sender = os::network().openDatagram({kLoopback, 0}, [](os::Endpoint, std::string_view) {});
  ASSERT_TRUE(receiver && sender);
  sender->sendTo(receiver->localEndpoint(), "one");
  sender->sendTo(receiver->localEndpoint(), std::string(1400, 'x'));
  std::unique_lock guard(lock);
  ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return received.size() == 2; }));
  EXPECT_EQ(received[0].first, sender->localEndpoint());
  EXPECT_EQ(received[0].second, "one");
  EXPECT_EQ(received[1].second.size(), 1400u);
}

TEST(NetworkTest, APortInUseCannotBeListenedOn) {
  auto first =
      os::network().listen({kLoopback, 0}, [](std::unique_ptr<os::IStream>) -> os::IStreamHandler& { std::abort(); });
  ASSERT_NE(first, nullptr);
  auto second = os::network().listen(first->localEndpoint(),
                                     [](std::unique_ptr<os::IStream>) -> os::IStreamHandler& { std::abort(); });
  EXPECT_EQ(second, nullptr);
}

// The network's thread starts with the first socket and has been joined by the time the last one is destroyed, so that
// it neither outlives a host's channels nor is left to the end of the process, where waiting for it may never end.
TEST(NetworkTest, TheNetworksThreadLivesAsLongAsItsSockets) {
  const test::ParkedThread parked;
  for (int round = 0; round < 3; ++round) {
    const size_t before = settledThreadCount();
    auto first = os::network().openDatagram({kLoopback, 0}, [](os::Endpoint, std::string_view) {});
    auto second = os::network().openDatagram({kLoopback, 0}, [](os::Endpoint, std::string_view) {});
    ASSERT_TRUE(first && second);
    first->sendTo(second->localEndpoint(), "ping");
    EXPECT_EQ(test::threadCount(), before + 1) << "round " << round;
    first.reset();
    EXPECT_EQ(test::threadCount(), before + 1) << "round " << round;
    second.reset();
    EXPECT_EQ(test::threadCountOnceAt(before), before) << "round " << round;
  }
}

// A callback may let go of the last socket and make a new one at once, as a link that starts again does: the new one
// works, and the network's thread still ends with it.
TEST(NetworkTest, ACallbackMayReplaceTheLastSocket) {
  const test::ParkedThread parked;
  const size_t before = settledThreadCount();
  std::mutex lock;
  std::condition_variable changed;
  std::unique_ptr<os::IDatagramSocket> first, replacement;
  std::vector<std::string> heard;
  const auto hear = [&](os::Endpoint, std::string_view bytes) {
    const std::lock_guard guard(lock);
    heard.emplace_back(bytes);
    changed.notify_all();
  };
  first = os::network().openDatagram({kLoopback, 0}, [&](os::Endpoint, std::string_view) {
    const std::lock_guard guard(lock);
    first.reset();
    replacement = os::network().openDatagram({kLoopback, 0}, hear);
    changed.notify_all();
  });
  os::Endpoint firstAt;
  {
    const std::lock_guard guard(lock);  // The callback will change `first`.
    ASSERT_NE(first, nullptr);
    firstAt = first->localEndpoint();
  }
  {
    auto sender = os::network().openDatagram({kLoopback, 0}, [](os::Endpoint, std::string_view) {});
    sender->sendTo(firstAt, "start again");
  }
  std::unique_lock guard(lock);
  ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return replacement != nullptr; }));
  const os::Endpoint at = replacement->localEndpoint();
  guard.unlock();
  auto sender = os::network().openDatagram({kLoopback, 0}, [](os::Endpoint, std::string_view) {});
  sender->sendTo(at, "still there");
  guard.lock();
  ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return !heard.empty(); }));
  EXPECT_EQ(heard, std::vector<std::string>{"still there"});
  guard.unlock();
  sender.reset();
  replacement.reset();
  EXPECT_EQ(test::threadCountOnceAt(before), before);
}

// A socket that lets itself go from its own callback leaves its loop to end alone, since that thread cannot wait for
// itself. Settling the network waits for it: what the loop still had to do after that callback is done by then, and
// the thread is not merely on its way out but gone.
TEST(NetworkTest, SettlingWaitsForTheThreadThatTheLastSocketLetGoFromItsCallback) {
  const test::ParkedThread parked;
  const size_t before = settledThreadCount();
  test::SelfReleasingSocket socket;
  ASSERT_TRUE(socket.waitUntilGone());
  os::settleNetwork();
  EXPECT_TRUE(socket.callbackFreed());
  EXPECT_EQ(test::threadCountOnceAt(before), before);
}

// A lone socket that ends in its own callback and is made again from another thread, as a link's connects to a proxy
// that is down are, lets a loop go on its own thread each time. Each new loop joins those that have run out, so that
// their threads and descriptors do not pile up while the host lives.
TEST(NetworkTest, LoopsLetGoOnTheirOwnThreadsDoNotPileUp) {
  const test::ParkedThread parked;
  const size_t threads = settledThreadCount();
  size_t descriptors = 0;
  for (int round = 0; round < 5; ++round) {
    {
      test::SelfReleasingSocket socket;
      ASSERT_TRUE(socket.waitUntilGone());
      socket.callbackFreed();
    }
    ASSERT_EQ(test::threadCountOnceAt(threads), threads) << "round " << round;  // Run out, and not yet joined.
    if (round == 0) descriptors = test::descriptorCount();
  }
  EXPECT_EQ(test::descriptorCount(), descriptors);
  os::settleNetwork();
}

// A loop that its last socket let go of from a callback runs that callback to its end, while a new loop serves the
// sockets made meanwhile. One of those, destroyed from that callback, still waits for its own callback on the new loop.
TEST(NetworkTest, ASocketDestroyedFromTheCallbackOfALoopLetGoWaitsForItsOwnCallback) {
  const test::ParkedThread parked;
  const size_t before = settledThreadCount();
  enum class Stage { kStart, kFirstGone, kSecondInside, kSecondDestroyed };
  std::mutex lock;  // Guards what follows.
  std::condition_variable changed;
  Stage stage = Stage::kStart;
  bool secondInside = false, returnedWhileInside = false;
  std::unique_ptr<os::IDatagramSocket> first, keeper, second;
  const auto reach = [&](Stage next) {
    stage = next;
    changed.notify_all();
  };
  const auto onSecond = [&](os::Endpoint, std::string_view) {
    std::unique_lock guard(lock);
    secondInside = true;
    reach(Stage::kSecondInside);
    // Inside until the socket's destruction has returned, or, where that destruction waits as it should, for a while.
    changed.wait_for(guard, std::chrono::milliseconds(500), [&] { return stage == Stage::kSecondDestroyed; });
    secondInside = false;
  };
  const auto onFirst = [&](os::Endpoint, std::string_view) {
    std::unique_lock guard(lock);
    first.reset();  // The last socket of its loop, which ends once this callback is done.
    reach(Stage::kFirstGone);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return stage == Stage::kSecondInside; }));
    std::unique_ptr<os::IDatagramSocket> doomed = std::move(second);
    guard.unlock();
    doomed.reset();
    guard.lock();
    returnedWhileInside = secondInside;
    reach(Stage::kSecondDestroyed);
  };

  std::unique_lock guard(lock);
  first = os::network().openDatagram({kLoopback, 0}, onFirst);
  ASSERT_NE(first, nullptr);
  first->sendTo(first->localEndpoint(), "let go");
  ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return stage == Stage::kFirstGone; }));
  // On the new loop; the keeper holds it, so that the second's destruction is not the last socket's.
  keeper = os::network().openDatagram({kLoopback, 0}, [](os::Endpoint, std::string_view) {});
  second = os::network().openDatagram({kLoopback, 0}, onSecond);
  ASSERT_TRUE(keeper && second);
  second->sendTo(second->localEndpoint(), "hold");
  ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return stage == Stage::kSecondDestroyed; }));
  EXPECT_FALSE(returnedWhileInside) << "the destruction did not wait for the socket's running callback";
  guard.unlock();
  keeper.reset();
  EXPECT_EQ(test::threadCountOnceAt(before), before);
}

// Windows has no limit on its handles that a process can lower for itself, nor another way to make a thread's start
// fail on demand.
#ifndef _WIN32
/// While it lives, the process can open no new descriptor. The limit bounds a new descriptor's number, not how many
/// are open, and a new one takes the lowest number free: so the limit is that number, whatever is open above it.
class NoNewDescriptors {
 public:
  NoNewDescriptors() {
    getrlimit(RLIMIT_NOFILE, &m_saved);
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowestFree < 0) return;
    ::close(lowestFree);
    rlimit none = m_saved;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    m_lowered = setrlimit(RLIMIT_NOFILE, &none) == 0;
  }
  NoNewDescriptors(const NoNewDescriptors&) = delete;
  NoNewDescriptors& operator=(const NoNewDescriptors&) = delete;
  ~NoNewDescriptors() {
    if (m_lowered) setrlimit(RLIMIT_NOFILE, &m_saved);
  }

  bool lowered() const { return m_lowered; }

 private:
  rlimit m_saved{};
  bool m_lowered = false;
};

// A process that is out of descriptors cannot start the network's thread: the sockets that asked for it are not made,
// as when the system refuses a socket itself, and nothing of the failed start stays behind. Once descriptors are free
// again, the next socket starts the thread, works, and takes the thread with it as usual.
TEST(NetworkTest, ASocketThatFindsNoRoomForTheNetworksThreadIsNotMadeAndLeavesNothingBehind) {
#ifdef __SANITIZE_ADDRESS__
  // That build checks types with UBSan too, which opens a pipe of its own whenever it meets a type it has not checked
  // before: without a descriptor to be had it takes a sound object for a broken one, deep in the start that fails.
  GTEST_SKIP() << "UBSan cannot check a type while the process is out of descriptors";
#endif
  const test::ParkedThread parked;
  const size_t before = settledThreadCount();
  {
    const NoNewDescriptors starved;
    ASSERT_TRUE(starved.lowered());
    EXPECT_EQ(os::network().openDatagram({kLoopback, 0}, [](os::Endpoint, std::string_view) {}), nullptr);
    EXPECT_EQ(
        os::network().listen({kLoopback, 0}, [](std::unique_ptr<os::IStream>) -> os::IStreamHandler& { std::abort(); }),
        nullptr);
    Side side;
    EXPECT_EQ(os::network().connect({kLoopback, 9}, side), nullptr);
    EXPECT_EQ(side.events(), std::vector<std::string>{});
  }
  EXPECT_EQ(test::threadCount(), before);

  std::mutex lock;
  std::condition_variable changed;
  std::string heard;
  auto receiver = os::network().openDatagram({kLoopback, 0}, [&](os::Endpoint, std::string_view bytes) {
    const std::lock_guard guard(lock);
    heard = bytes;
    changed.notify_all();
  });
  auto sender = os::network().openDatagram({kLoopback, 0}, [](os::Endpoint, std::string_view) {});
  ASSERT_TRUE(receiver && sender);
  EXPECT_EQ(test::threadCount(), before + 1);
  sender->sendTo(receiver->localEndpoint(), "after");
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return !heard.empty(); }));
    EXPECT_EQ(heard, "after");
  }
  sender.reset();
  receiver.reset();
  EXPECT_EQ(test::threadCountOnceAt(before), before);
}
#endif

}  // namespace
