#include "platform/os/AsioNetwork.h"

#ifdef _WIN32
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#endif
#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/Mutex.h"
#include "platform/os/Text.h"
#include "platform/qvbase/Log.h"

namespace os {
namespace {

using asio::ip::tcp;
using asio::ip::udp;

constexpr size_t kReadSize = 65536;
constexpr int kMaxDrainReads = 16;

asio::ip::address_v4 toAddress(uint32_t ip) {
  return asio::ip::address_v4({static_cast<unsigned char>(ip), static_cast<unsigned char>(ip >> 8),
                               static_cast<unsigned char>(ip >> 16), static_cast<unsigned char>(ip >> 24)});
}

template <class Protocol>
asio::ip::basic_endpoint<Protocol> toAsio(Endpoint endpoint) {
  return {toAddress(endpoint.ip), endpoint.port};
}

template <class Protocol>
Endpoint fromAsio(const asio::ip::basic_endpoint<Protocol>& endpoint) {
  if (!endpoint.address().is_v4()) return {};
  const auto bytes = endpoint.address().to_v4().to_bytes();
  return {ipv4(bytes[0], bytes[1], bytes[2], bytes[3]), endpoint.port()};
}

void log(const char* function, const std::string& text) {
  DoLog(1, "Voxtrum", __FILE__, static_cast<uint16_t>(__LINE__), function, fromUtf8("[network] " + text).c_str());
}

void logFault(const char* what) { log("AsioNetwork::run", std::string("a callback threw: ") + what); }

// The system has no room for the bytes now.
bool wouldBlock(const asio::error_code& error) {
  return error == asio::error::would_block || error == asio::error::try_again;
}

// A listening port that no other socket may take over. On Windows the address reuse that lets a restarted server
// bind past connections in TIME_WAIT would also let another socket bind the very port in use and take its
// connections; exclusive use is the safe form there, and it too binds past TIME_WAIT.
void setExclusiveAddress(tcp::acceptor& acceptor, asio::error_code& error) {
#ifdef _WIN32
  struct ExclusiveAddressUse {
    int value = 1;
    int level(const tcp&) const { return SOL_SOCKET; }
    int name(const tcp&) const { return static_cast<int>(SO_EXCLUSIVEADDRUSE); }
    const int* data(const tcp&) const { return &value; }
    size_t size(const tcp&) const { return sizeof value; }
  };
  acceptor.set_option(ExclusiveAddressUse{}, error);
#else
  acceptor.set_option(tcp::acceptor::reuse_address(true), error);
#endif
}

class Loop;

// The loop whose thread this is, if any.
thread_local Loop* t_loop = nullptr;

/// The network's thread and the context that it runs.
class Loop {
 public:
  /// Throws `std::system_error` when the system has no descriptor or thread for it.
  Loop() : m_work(asio::make_work_guard(m_context)) {
    // The context makes its system objects with its first socket object: on Linux an epoll and an eventfd descriptor
    // (Windows makes its own with the context). An unopened socket makes them here, so that a loop that started
    // serves every socket, and one that cannot have them fails before its thread exists.
    const udp::socket unopened(m_context);
    m_thread = std::thread([this] { run(); });
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  /// Joins the thread once the context has run out of work: what was queued has run, and the closed sockets' handlers
  /// have been told. Not on the loop's own thread.
  ~Loop() {
    m_work.reset();
    if (m_thread.joinable()) m_thread.join();
  }

  asio::io_context& context() { return m_context; }
  /// Whether the caller is this loop's thread. Another loop's does not count: one that was let go may still be
  /// running its last callback while a new one serves the sockets made meanwhile.
  bool isCurrent() const { return t_loop == this; }

  template <class F>
  void post(F&& function) {
    asio::post(m_context, std::forward<F>(function));
  }

  /// Lets the thread end once what is queued and what the closed sockets still owe their handlers has run; the
  /// owner then destroys the loop, which joins it.
  void finish() { m_work.reset(); }
  /// Keeps a loop running after `finish`. On its own thread only, where it cannot have ended yet.
  void resume() { m_work.emplace(asio::make_work_guard(m_context)); }
  /// Whether the thread has done all that it had to and only returns, so that joining it waits for nothing.
  bool ranOut() const { return m_ranOut.load(std::memory_order_acquire); }

 private:
  void run() {
    t_loop = this;
    // A handler that throws must not take every socket of the process with it.
    for (bool done = false; !done;) {
      try {
        m_context.run();
        done = true;
      } catch (const std::exception& error) {
        logFault(error.what());
      } catch (...) {
        logFault("unknown");
      }
    }
    m_ranOut.store(true, std::memory_order_release);
  }

  asio::io_context m_context;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
  std::atomic<bool> m_ranOut = false;
  std::thread m_thread;
};

/// Starts the loop for the first socket and ends it with the last, so that no thread of the network's outlives the
/// sockets of the host. A host's process may end without destroying anything: the loop is then left as it is, since
/// at that point the system may already have ended its thread, and waiting for it would never return.
class LoopOwner {
 public:
  static LoopOwner& instance() {
    // Never destroyed, for the reason above.
    static LoopOwner& owner = *new LoopOwner;  // NOLINT(cppcoreguidelines-owning-memory)
    return owner;
  }

  /// The running loop, started if need be. Any thread. A loop that cannot start throws `std::system_error`, and
  /// leaves the owner as it was: no user counted, and the loops let go before kept as they were.
  Loop& acquire() {
    std::vector<std::unique_ptr<Loop>> ranOut;
    Loop* loop = nullptr;
    {
      const std::lock_guard lock(m_lock);
      if (m_users == 0) start(ranOut);
      ++m_users;  // Once there is a loop to use.
      loop = m_loop.get();
    }
    ranOut.clear();  // Outside the lock, as in `release`; these joins wait for nothing.
    return *loop;
  }

  /// After the last socket's closing was posted: the loop runs that, and then its thread ends and is joined here. On
  /// the loop's own thread, which cannot join itself, it is kept until `settle`, a later last socket or, once it has
  /// run out, the next new loop joins it.
  void release() {
    std::unique_ptr<Loop> last;
    {
      const std::lock_guard lock(m_lock);
      if (--m_users != 0) return;
      last = std::move(m_loop);
      last->finish();
      if (last->isCurrent()) {
        m_ended.push_back(std::move(last));
        return;
      }
    }
    last.reset();  // Outside the lock: a callback that runs meanwhile may make a socket.
    settle();
  }

  /// Joins the loops that were let go on their own threads, but the caller's own.
  void settle() {
    std::vector<std::unique_ptr<Loop>> ended;
    {
      const std::lock_guard lock(m_lock);
      for (auto it = m_ended.begin(); it != m_ended.end();) {
        if ((*it)->isCurrent()) {
          ++it;
          continue;
        }
        ended.push_back(std::move(*it));
        it = m_ended.erase(it);
      }
    }
    ended.clear();  // Outside the lock, as in `release`.
  }

 private:
  LoopOwner() = default;

  // Under m_lock, for the first user: a loop to serve it, and the loops that have run out to be joined. Changes
  // nothing when it throws.
  void start(std::vector<std::unique_ptr<Loop>>& ranOut) {
    const auto own = std::find_if(m_ended.begin(), m_ended.end(), [](const auto& ended) { return ended->isCurrent(); });
    if (own != m_ended.end()) {
      // A callback let the last socket go and makes a new one: its loop is still running, and runs on.
      m_loop = std::move(*own);
      m_ended.erase(own);
      m_loop->resume();
      return;
    }
    auto fresh = std::make_unique<Loop>();
    // A lone socket that keeps ending in its callback and being made again elsewhere leaves a loop behind each time:
    // those that have run out are joined here, so that they do not pile up. Taking them moves nothing unless there
    // is room for all.
    const auto kept =
        std::partition(m_ended.begin(), m_ended.end(), [](const auto& ended) { return !ended->ranOut(); });
    ranOut.assign(std::make_move_iterator(kept), std::make_move_iterator(m_ended.end()));
    m_ended.erase(kept, m_ended.end());
    m_loop = std::move(fresh);
  }

  Mutex m_lock;  // Guards the rest.
  size_t m_users = 0;
  std::unique_ptr<Loop> m_loop;                // While there are users.
  std::vector<std::unique_ptr<Loop>> m_ended;  // Let go on their own threads, which end once their work has run.
};

/// One socket's hold on the loop, from before the socket is made until after its closing was posted.
class LoopUse {
 public:
  LoopUse() : m_loop(&LoopOwner::instance().acquire()) {}
  LoopUse(LoopUse&& other) noexcept : m_loop(std::exchange(other.m_loop, nullptr)) {}
  LoopUse& operator=(LoopUse&&) = delete;
  ~LoopUse() {
    if (m_loop != nullptr) LoopOwner::instance().release();
  }

  Loop& loop() const { return *m_loop; }

 private:
  Loop* m_loop;
};

/// A new socket's hold on the loop, or none when the system has no descriptor or thread for the loop's start. The
/// socket then cannot be made, as when the system refuses the socket itself.
std::optional<LoopUse> useLoop() {
  try {
    return std::optional<LoopUse>(std::in_place);
  } catch (const std::system_error& error) {
    log("AsioNetwork::useLoop", std::string("the network's thread cannot start: ") + error.what());
    return std::nullopt;
  }
}

/// Stops a socket's callbacks: after `close` none starts, and `close` waits for the one that runs. On the thread of
/// the socket's own loop nothing can be running but the caller itself, so there it does not wait.
class CallbackGate {
 public:
  template <class F>
  void call(F&& function) {
    {
      const std::lock_guard lock(m_lock);
      if (!m_open) return;
      m_running = true;
    }
    const Finish finish{*this};
    function();
  }

  void close(const Loop& loop) {
    std::unique_lock lock(m_lock);
    m_open = false;
    if (!loop.isCurrent()) m_idle.wait(lock, [this] { return !m_running; });
  }

 private:
  struct Finish {
    CallbackGate& gate;
    ~Finish() {
      const std::lock_guard lock(gate.m_lock);
      gate.m_running = false;
      gate.m_idle.notify_all();
    }
  };

  std::mutex m_lock;  // Guards the two flags.
  std::condition_variable m_idle;
  bool m_open = true;
  bool m_running = false;
};

/// One TCP connection. Its socket is touched on the network's thread only; senders hand their bytes over.
class StreamCore : public std::enable_shared_from_this<StreamCore> {
 public:
  StreamCore(tcp::socket socket, Loop& loop) : m_socket(std::move(socket)), m_loop(loop), m_readBuffer(kReadSize) {}

  CallbackGate& gate() { return m_gate; }
  void setHandler(IStreamHandler& handler) { m_handler = &handler; }

  Endpoint localEndpoint() const {
    const std::lock_guard lock(m_lock);
    return m_local;
  }

  // Network thread.
  void startConnect(Endpoint peer) {
    m_socket.async_connect(toAsio<tcp>(peer), [self = shared_from_this()](const asio::error_code& error) {
      if (error) {
        self->end(error.value());
        return;
      }
      self->startStream();
      if (self->m_ended) return;
      self->m_gate.call([&] { self->m_handler->onConnected(); });
      self->startRead();
    });
  }

  // Network thread: the stream is connected, by connecting or by being accepted.
  void startStream() {
    asio::error_code ignored;
    m_socket.set_option(tcp::no_delay(true), ignored);
    m_socket.non_blocking(true, ignored);
    const Endpoint local = fromAsio(m_socket.local_endpoint(ignored));
    const std::lock_guard lock(m_lock);
    m_local = local;
    m_connected = true;
    if (!m_pending.empty()) startWriter();
  }

  // Network thread.
  void startRead() {
    if (m_ended) return;
    m_socket.async_read_some(asio::buffer(m_readBuffer),
                             [self = shared_from_this()](const asio::error_code& error, size_t size) {
                               if (self->m_ended) return;
                               if (error) {
                                 self->end(error == asio::error::eof ? 0 : error.value());
                                 return;
                               }
                               const std::string_view bytes(self->m_readBuffer.data(), size);
                               self->m_gate.call([&] { self->m_handler->onBytes(bytes); });
                               self->startRead();
                             });
  }

  // Any thread.
  void send(std::string_view bytes) {
    const std::lock_guard lock(m_lock);
    if (m_closed || bytes.empty()) return;
    if (m_unsent + bytes.size() > IStream::kMaxBacklog) {
      m_closed = true;
      m_pending.clear();
      m_loop.post([self = shared_from_this()] { self->end(IStream::kBacklogError); });
      return;
    }
    m_pending.append(bytes);
    m_unsent += bytes.size();
    if (m_connected) startWriter();
  }

  // Network thread: the owner let go. Sends what the system takes at once, and closes.
  void finish() {
    if (m_ended) return;
    m_ended = true;
    bool connected = false;
    {
      const std::lock_guard lock(m_lock);
      m_closed = true;
      connected = m_connected;
      m_writing.erase(0, m_written);
      m_writing += m_pending;
      m_pending.clear();
    }
    asio::error_code ignored;
    if (connected) {
      m_socket.write_some(asio::buffer(m_writing), ignored);
      m_socket.shutdown(tcp::socket::shutdown_send, ignored);
      // Unread bytes would turn the close into a reset, which may cost the peer what we just sent. A peer that
      // keeps sending is not waited for.
      for (int i = 0; i < kMaxDrainReads && m_socket.read_some(asio::buffer(m_readBuffer), ignored) > 0; ++i) {
      }
    }
    m_socket.close(ignored);
  }

 private:
  // Under m_lock.
  void startWriter() {
    if (m_writerActive) return;
    m_writerActive = true;
    m_loop.post([self = shared_from_this()] { self->write(); });
  }

  // Network thread: writes until the system takes no more, then waits until it does.
  void write() {
    for (;;) {
      if (m_ended) return;
      if (m_written == m_writing.size()) {
        const std::lock_guard lock(m_lock);
        m_writing.clear();
        m_written = 0;
        if (m_pending.empty()) {
          m_writerActive = false;
          return;
        }
        std::swap(m_writing, m_pending);
      }
      asio::error_code error;
      const size_t size =
          m_socket.write_some(asio::buffer(m_writing.data() + m_written, m_writing.size() - m_written), error);
      if (wouldBlock(error)) {
        m_socket.async_wait(tcp::socket::wait_write, [self = shared_from_this()](const asio::error_code& waited) {
          if (waited) return;  // Cancelled by the close, which deals with what is left.
          self->write();
        });
        return;
      }
      if (error) {
        end(error.value());
        return;
      }
      m_written += size;
      const std::lock_guard lock(m_lock);
      m_unsent -= size;
    }
  }

  // Network thread: the stream ended by itself.
  void end(int error) {
    if (m_ended) return;
    m_ended = true;
    {
      const std::lock_guard lock(m_lock);
      m_closed = true;
      m_pending.clear();
    }
    asio::error_code ignored;
    m_socket.close(ignored);
    m_gate.call([&] { m_handler->onEnded(error); });
  }

  tcp::socket m_socket;
  Loop& m_loop;  // The one whose context the socket is of.
  IStreamHandler* m_handler = nullptr;
  CallbackGate m_gate;

  // Network thread only.
  std::vector<char> m_readBuffer;
  std::string m_writing;  // Taken from m_pending; m_written of it are gone.
  size_t m_written = 0;
  bool m_ended = false;

  mutable std::mutex m_lock;  // Guards what senders and the network's thread share: the rest.
  std::string m_pending;
  size_t m_unsent = 0;  // Of m_pending and m_writing.
  bool m_writerActive = false;
  bool m_connected = false;
  bool m_closed = false;
  Endpoint m_local;
};

/// What a socket's handle does as it goes: no callback of the socket runs after this, and the core's closing runs on
/// its loop's thread, at once when that is the caller's.
template <class Core>
void closeCore(Loop& loop, const std::shared_ptr<Core>& core) {
  core->gate().close(loop);
  if (loop.isCurrent()) {
    core->finish();
  } else {
    loop.post([core] { core->finish(); });
  }
}

class AsioStream final : public IStream {
 public:
  AsioStream(std::shared_ptr<StreamCore> core, LoopUse use) : m_use(std::move(use)), m_core(std::move(core)) {}

  ~AsioStream() override { closeCore(m_use.loop(), m_core); }

  void send(std::string_view bytes) override { m_core->send(bytes); }
  Endpoint localEndpoint() const override { return m_core->localEndpoint(); }

 private:
  LoopUse m_use;  // Let go last, once the closing is posted.
  std::shared_ptr<StreamCore> m_core;
};

/// One UDP socket. The network's thread reads it and closes it; sends leave from the caller's thread or from there.
class DatagramCore : public std::enable_shared_from_this<DatagramCore> {
 public:
  DatagramCore(udp::socket socket, Loop& loop, INetwork::OnDatagram onDatagram)
      : m_socket(std::move(socket)), m_loop(loop), m_onDatagram(std::move(onDatagram)), m_readBuffer(kReadSize) {
    asio::error_code ignored;
    m_socket.non_blocking(true, ignored);
    m_local = fromAsio(m_socket.local_endpoint(ignored));
  }

  CallbackGate& gate() { return m_gate; }
  Endpoint localEndpoint() const { return m_local; }

  // Network thread.
  void startReceive() {
    if (m_ended) return;
    m_socket.async_receive_from(asio::buffer(m_readBuffer), m_from,
                                [self = shared_from_this()](const asio::error_code& error, size_t size) {
                                  if (self->m_ended || error == asio::error::operation_aborted) return;
                                  // Other errors (an unreachable port reported back, say) concern no one here.
                                  if (!error) {
                                    const Endpoint from = fromAsio(self->m_from);
                                    const std::string_view bytes(self->m_readBuffer.data(), size);
                                    self->m_gate.call([&] { self->m_onDatagram(from, bytes); });
                                  }
                                  self->startReceive();
                                });
  }

  // Any thread. With nothing queued before it a datagram goes to the system at once, on the caller's thread, instead
  // of waiting for the network's thread to wake: the socket never blocks, so this only reads its state, which stays
  // as it is while the socket is open, and it is closed only after `m_closed` is set under the same lock. Only when
  // the system has no room does the datagram wait in the queue for the network's thread.
  void sendTo(Endpoint peer, std::string_view bytes) {
    const std::lock_guard lock(m_lock);
    if (m_closed || m_unsent + bytes.size() > IStream::kMaxBacklog) return;
    if (!m_writerActive) {
      asio::error_code error;
      m_socket.send_to(asio::buffer(bytes.data(), bytes.size()), toAsio<udp>(peer), 0, error);
      if (!wouldBlock(error)) return;
    }
    m_pending.push_back({peer, std::string(bytes)});
    m_unsent += bytes.size();
    if (m_writerActive) return;
    m_writerActive = true;
    m_loop.post([self = shared_from_this()] { self->write(); });
  }

  // Network thread.
  void finish() {
    if (m_ended) return;
    m_ended = true;
    {
      const std::lock_guard lock(m_lock);
      m_closed = true;
    }
    write();  // What the system takes at once.
    asio::error_code ignored;
    m_socket.close(ignored);
  }

 private:
  struct Datagram {
    Endpoint peer;
    std::string bytes;
  };

  // Network thread.
  void write() {
    for (;;) {
      Datagram datagram;
      {
        const std::lock_guard lock(m_lock);
        if (m_pending.empty()) {
          m_writerActive = false;
          return;
        }
        datagram = std::move(m_pending.front());
        m_pending.pop_front();
        m_unsent -= datagram.bytes.size();
      }
      asio::error_code error;
      m_socket.send_to(asio::buffer(datagram.bytes), toAsio<udp>(datagram.peer), 0, error);
      if (wouldBlock(error) && !m_ended) {
        const std::lock_guard lock(m_lock);
        m_unsent += datagram.bytes.size();
        m_pending.push_front(std::move(datagram));
        m_socket.async_wait(udp::socket::wait_write, [self = shared_from_this()](const asio::error_code& waited) {
          if (!waited) self->write();
        });
        return;
      }
    }
  }

  udp::socket m_socket;
  Loop& m_loop;  // The one whose context the socket is of.
  INetwork::OnDatagram m_onDatagram;
  CallbackGate m_gate;
  Endpoint m_local;  // Fixed when bound.

  // Network thread only.
  std::vector<char> m_readBuffer;
  udp::endpoint m_from;
  bool m_ended = false;

  std::mutex m_lock;  // Guards the queue of datagrams to send and its flags.
  std::deque<Datagram> m_pending;
  size_t m_unsent = 0;
  bool m_writerActive = false;
  bool m_closed = false;
};

class AsioDatagramSocket final : public IDatagramSocket {
 public:
  AsioDatagramSocket(std::shared_ptr<DatagramCore> core, LoopUse use)
      : m_use(std::move(use)), m_core(std::move(core)) {}

  ~AsioDatagramSocket() override { closeCore(m_use.loop(), m_core); }

  void sendTo(Endpoint peer, std::string_view bytes) override { m_core->sendTo(peer, bytes); }
  Endpoint localEndpoint() const override { return m_core->localEndpoint(); }

 private:
  LoopUse m_use;  // Let go last, once the closing is posted.
  std::shared_ptr<DatagramCore> m_core;
};

class ListenerCore : public std::enable_shared_from_this<ListenerCore> {
 public:
  ListenerCore(tcp::acceptor acceptor, Loop& loop, INetwork::OnAccept onAccept)
      : m_acceptor(std::move(acceptor)), m_loop(loop), m_onAccept(std::move(onAccept)) {
    asio::error_code ignored;
    m_local = fromAsio(m_acceptor.local_endpoint(ignored));
  }

  CallbackGate& gate() { return m_gate; }
  Endpoint localEndpoint() const { return m_local; }

  // Network thread.
  void startAccept() {
    if (m_ended) return;
    m_acceptor.async_accept([self = shared_from_this()](const asio::error_code& error, tcp::socket socket) {
      if (self->m_ended || error == asio::error::operation_aborted) return;
      if (!error) self->accept(std::move(socket));
      self->startAccept();
    });
  }

  // Network thread.
  void finish() {
    m_ended = true;
    asio::error_code ignored;
    m_acceptor.close(ignored);
  }

 private:
  void accept(tcp::socket socket) {
    const auto core = std::make_shared<StreamCore>(std::move(socket), m_loop);
    core->startStream();
    IStreamHandler* handler = nullptr;
    // The stream's hold on the loop is taken inside the call, while the listener's own holds it too.
    m_gate.call([&] { handler = &m_onAccept(std::make_unique<AsioStream>(core, LoopUse())); });
    if (handler == nullptr) return;  // Closed meanwhile; the stream went with its handle.
    core->setHandler(*handler);
    core->startRead();
  }

  tcp::acceptor m_acceptor;
  Loop& m_loop;  // The one whose context the acceptor is of.
  INetwork::OnAccept m_onAccept;
  CallbackGate m_gate;
  Endpoint m_local;
  bool m_ended = false;  // Network thread only.
};

class AsioListener final : public IListener {
 public:
  AsioListener(std::shared_ptr<ListenerCore> core, LoopUse use) : m_use(std::move(use)), m_core(std::move(core)) {}

  ~AsioListener() override { closeCore(m_use.loop(), m_core); }

  Endpoint localEndpoint() const override { return m_core->localEndpoint(); }

 private:
  LoopUse m_use;  // Let go last, once the closing is posted.
  std::shared_ptr<ListenerCore> m_core;
};

class AsioNetwork final : public INetwork {
 public:
  std::unique_ptr<IStream> connect(Endpoint peer, IStreamHandler& handler) override {
    std::optional<LoopUse> use = useLoop();
    if (!use) return nullptr;
    Loop& loop = use->loop();
    tcp::socket socket(loop.context());
    asio::error_code error;
    socket.open(tcp::v4(), error);
    if (error) return nullptr;
    const auto core = std::make_shared<StreamCore>(std::move(socket), loop);
    core->setHandler(handler);
    loop.post([core, peer] { core->startConnect(peer); });
    return std::make_unique<AsioStream>(core, std::move(*use));
  }

  std::unique_ptr<IDatagramSocket> openDatagram(Endpoint local, OnDatagram onDatagram) override {
    std::optional<LoopUse> use = useLoop();
    if (!use) return nullptr;
    Loop& loop = use->loop();
    udp::socket socket(loop.context());
    asio::error_code error;
    socket.open(udp::v4(), error);
    if (!error) socket.bind(toAsio<udp>(local), error);
    if (error) return nullptr;
    const auto core = std::make_shared<DatagramCore>(std::move(socket), loop, std::move(onDatagram));
    loop.post([core] { core->startReceive(); });
    return std::make_unique<AsioDatagramSocket>(core, std::move(*use));
  }

  std::unique_ptr<IListener> listen(Endpoint local, OnAccept onAccept) override {
    std::optional<LoopUse> use = useLoop();
    if (!use) return nullptr;
    Loop& loop = use->loop();
    tcp::acceptor acceptor(loop.context());
    asio::error_code error;
    acceptor.open(tcp::v4(), error);
    if (!error) setExclusiveAddress(acceptor, error);
    if (!error) acceptor.bind(toAsio<tcp>(local), error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) return nullptr;
    const auto core = std::make_shared<ListenerCore>(std::move(acceptor), loop, std::move(onAccept));
    loop.post([core] { core->startAccept(); });
    return std::make_unique<AsioListener>(core, std::move(*use));
  }
};

}  // namespace

INetwork& asioNetwork() {
  static AsioNetwork instance;
  return instance;
}

void settleNetwork() { LoopOwner::instance().settle(); }

}  // namespace os
