#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/os/Network.h"
#include "tests/support/ProcessCounts.h"

namespace test {

/// A loopback datagram socket that sends itself a datagram and lets itself go from the callback that hears it, as a
/// link does whose connection ends. When it is the last socket, its network thread cannot wait for itself and is let
/// go. The callback's closure is freed on that thread once the callback is done, and it holds that thread there until
/// `callbackFreed` has looked, so that only a wait for the thread sees it freed.
class SelfReleasingSocket {
 public:
  SelfReleasingSocket() {
    std::shared_ptr<void> watch(nullptr, [this](void*) {
      for (int chance = 0; chance < 10000 && !m_looked; ++chance) std::this_thread::yield();
      m_freed = true;
    });
    const std::lock_guard opening(m_lock);  // The callback changes `m_socket`.
    m_socket = os::network().openDatagram({os::ipv4(127, 0, 0, 1), 0},
                                          [this, watch = std::move(watch)](os::Endpoint, std::string_view) {
                                            const std::lock_guard guard(m_lock);
                                            m_socket.reset();
                                            m_gone = true;
                                            m_changed.notify_all();
                                          });
    if (m_socket != nullptr) m_socket->sendTo(m_socket->localEndpoint(), "let go");
  }
  SelfReleasingSocket(const SelfReleasingSocket&) = delete;
  SelfReleasingSocket& operator=(const SelfReleasingSocket&) = delete;
  /// Nothing of the socket's outlives it.
  ~SelfReleasingSocket() {
    std::unique_ptr<os::IDatagramSocket> socket;
    {
      const std::lock_guard guard(m_lock);
      socket = std::move(m_socket);
    }
    socket.reset();
    m_looked = true;
    onceAt(true, [this] { return m_freed.load(); });
  }

  /// Whether the socket has let itself go, within a bound that only keeps a broken build from hanging.
  bool waitUntilGone() {
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::seconds(10), [this] { return m_gone; });
  }

  /// Whether the callback's closure was freed by now; from here on its thread no longer holds back.
  bool callbackFreed() {
    const bool freed = m_freed;
    m_looked = true;
    return freed;
  }

 private:
  std::atomic<bool> m_freed = false, m_looked = false;
  std::mutex m_lock;  // Guards what follows.
  std::condition_variable m_changed;
  bool m_gone = false;
  std::unique_ptr<os::IDatagramSocket> m_socket;
};

}  // namespace test
