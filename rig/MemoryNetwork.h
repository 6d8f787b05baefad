#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/os/Clock.h"
#include "platform/os/Network.h"

namespace rig {

/// A network in memory, on any made-up addresses, that keeps the contract of os::INetwork: callbacks come one at a
/// time from its own worker of the process's clock, never from inside a call, and end when their socket is destroyed.
/// Under rig::ManualClock they come on the thread that advances it, when their time has come.
///
/// Datagrams cross a path with the loss, delay and jitter that the test chose for it (jitter lets them pass each
/// other), drawn from a generator of a fixed seed, and a rule can decide the fate of each one. Streams keep their
/// order and lose nothing; a path's delay holds them up, and `maxSegment` cuts them into pieces.
///
/// It does not install itself; a test hands it to os::setNetwork. It must outlive its sockets.
class MemoryNetwork final : public os::INetwork {
 public:
  /// What happens on the way from one address to another.
  struct Path {
    double loss = 0;        ///< The share of datagrams lost, 0 to 1.
    uint32_t delayMs = 0;   ///< One way, for datagrams, connection set-up and stream bytes alike.
    uint32_t jitterMs = 0;  ///< Each datagram takes up to this much longer.
    bool down = false;      ///< Datagrams vanish and new connections get no answer at all.
    size_t maxSegment = 0;  ///< Stream bytes arrive in pieces of at most this many; 0 keeps each send whole.
  };

  /// Decides one datagram's fate before the path does: null loses it, a value delays it by that many more ms.
  /// Called on the sending thread, without the network's lock.
  using DatagramRule =
      std::function<std::optional<uint32_t>(os::Endpoint from, os::Endpoint to, std::string_view bytes)>;

  struct Stats {
    uint64_t datagramsSent = 0;
    uint64_t datagramsLost = 0;       ///< By the path or the rule.
    uint64_t datagramsDelivered = 0;  ///< To a callback.
    uint64_t datagramsUnclaimed = 0;  ///< Arrived where no socket was bound.
    uint64_t streamBytesDelivered = 0;
  };

  /// Sockets opened on address 0 appear to their peers on `localIp`.
  explicit MemoryNetwork(uint32_t seed = 1, uint32_t localIp = os::ipv4(127, 0, 0, 1));
  MemoryNetwork(const MemoryNetwork&) = delete;
  MemoryNetwork& operator=(const MemoryNetwork&) = delete;
  ~MemoryNetwork() override;

  std::unique_ptr<os::IStream> connect(os::Endpoint peer, os::IStreamHandler& handler) override;
  std::unique_ptr<os::IDatagramSocket> openDatagram(os::Endpoint local, OnDatagram onDatagram) override;
  std::unique_ptr<os::IListener> listen(os::Endpoint local, OnAccept onAccept) override;

  /// The path that everything takes unless it has one of its own.
  void setDefaultPath(const Path& path);
  /// The path from one address to another; the way back is a path of its own.
  void setPath(uint32_t fromIp, uint32_t toIp, const Path& path);
  void setDatagramRule(DatagramRule rule);

  Stats stats() const;

  /// Hands `bytes` from `from` to the socket bound at `to` at once, on the calling thread, as the network's worker
  /// would hand a datagram that arrived: for a caller that stands in for the far end, with no path, rule or copy on
  /// the way. Not from inside a callback of this network. False when no socket is bound there.
  bool deliver(os::Endpoint from, os::Endpoint to, std::string_view bytes);

 private:
  class Stream;
  class Datagram;
  class Listener;

  struct StreamNode {
    os::IStreamHandler* handler = nullptr;  ///< Null until the accepting side names it.
    os::Endpoint local, remote;
    uint64_t peer = 0;       ///< The other end, once accepted.
    std::string pending;     ///< Sent before the other end was accepted.
    uint64_t lastDueMs = 0;  ///< So that bytes and the end stay in order whatever the path does.
    bool ended = false;
  };
  struct DatagramNode {
    OnDatagram onDatagram;
    os::Endpoint local;
  };
  /// A datagram socket's place in the table of bound ports.
  struct DatagramPort {
    uint64_t key = 0;  ///< Its port, then its address: so the exact address and the wildcard sit side by side.
    uint64_t id = 0;
    DatagramNode* node = nullptr;  ///< Stays put, since nodes are never moved while they live.
  };
  struct ListenerNode {
    OnAccept onAccept;
    os::Endpoint local;
  };
  using Node = std::variant<StreamNode, DatagramNode, ListenerNode>;

  struct DatagramEvent {
    os::Endpoint from, to;
    std::string bytes;
  };
  struct ConnectEvent {
    uint64_t client = 0;
    os::Endpoint peer;
  };
  struct ConnectedEvent {
    uint64_t stream;
  };
  struct BytesEvent {
    uint64_t stream;
    std::string bytes;
  };
  struct EndEvent {
    uint64_t stream;
    int error;
  };
  using Event = std::variant<DatagramEvent, ConnectEvent, ConnectedEvent, BytesEvent, EndEvent>;
  /// An event's turn: the event itself waits in a slot, so that ordering the turns moves no event.
  struct Turn {
    uint64_t dueMs = 0;
    uint64_t order = 0;  ///< Among equal times, the order of scheduling.
    size_t slot = 0;
  };

  uint64_t nowLocked();
  const Path& pathLocked(uint32_t fromIp, uint32_t toIp) const;
  uint16_t ephemeralPortLocked(uint32_t ip);
  void scheduleLocked(uint64_t dueMs, Event event);
  /// A copy of `bytes` for an event, in a buffer that an earlier event left behind when there is one.
  std::string copyLocked(std::string_view bytes);
  /// Keeps the buffer of an event that has been handled for a later copy.
  void recycleLocked(Event& event);
  static uint64_t portKey(os::Endpoint endpoint) { return uint64_t{endpoint.port} << 32 | endpoint.ip; }
  std::vector<DatagramPort>::iterator datagramPortLocked(os::Endpoint local);
  bool datagramBoundLocked(os::Endpoint local);
  /// The socket that takes a datagram for `to`: the one bound at that very address, else the one bound on its port
  /// at address 0. Null for none.
  const DatagramPort* receiverLocked(os::Endpoint to);
  void sendStream(uint64_t id, std::string_view bytes);
  void sendDatagram(uint64_t id, os::Endpoint from, os::Endpoint to, std::string_view bytes);
  /// Forgets a socket, once none of its callbacks runs on another thread.
  void close(uint64_t id);
  /// Calls the socket bound at `to`, if any, for a datagram; may unlock to call back.
  bool deliverLocked(std::unique_lock<std::mutex>& lock, os::Endpoint from, os::Endpoint to, std::string_view bytes);

  uint32_t timeoutMs();
  void step();
  /// Handles one event; may unlock to call back.
  void handleLocked(std::unique_lock<std::mutex>& lock, Event& event);
  /// Calls back for socket `id` without the lock.
  template <class Callback>
  void callBack(std::unique_lock<std::mutex>& lock, uint64_t id, Callback&& callback);

  const uint32_t m_localIp;
  mutable std::mutex m_mutex;  // guards everything below but the worker
  std::condition_variable m_calledBack;
  std::mt19937 m_random;
  Path m_defaultPath;
  std::map<std::pair<uint32_t, uint32_t>, Path> m_paths;
  DatagramRule m_rule;
  std::unordered_map<uint64_t, Node> m_nodes;
  std::vector<DatagramPort> m_datagramPorts;  ///< By key.
  std::map<os::Endpoint, uint64_t> m_listeners;
  std::vector<Turn> m_turns;  ///< A heap, the soonest at the front; equal times keep their order.
  uint64_t m_eventsScheduled = 0;
  std::vector<Event> m_events;  ///< By slot; those no turn names are free.
  std::vector<size_t> m_freeSlots;
  std::vector<std::string> m_spareBuffers;  ///< Left by events handled, so that the steady state allocates nothing.
  uint64_t m_nextId = 1;
  uint16_t m_nextPort = kFirstEphemeralPort;
  uint64_t m_nowMs = 0;  ///< Not wrapping, from the clock's differences.
  uint32_t m_lastClockMs;
  uint64_t m_callingBack = 0;  ///< The socket whose callback runs, 0 for none.
  std::thread::id m_callingBackOn;
  bool m_closedInCallBack = false;  ///< The datagram socket that is calling back closed itself: forget it after.
  int m_closersWaiting = 0;         ///< Threads in `close` that wait for a callback to end.
  Stats m_stats;

  static constexpr uint16_t kFirstEphemeralPort = 49152;

  std::unique_ptr<os::IWorker> m_worker;  // last, so that it stops before the rest goes
};

}  // namespace rig
