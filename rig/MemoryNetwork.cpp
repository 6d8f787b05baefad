/*
 * Simulates TCP-like streams and datagrams in memory, with no system socket involved. A send,
 * connect or close becomes an event with a due time worked out from the path between two
 * addresses; the worker sleeps until the soonest is due, then step handles it and calls the
 * receiver back. Sockets handed out are thin handles that know only an id, while their state sits
 * in nodes under one mutex. That mutex is let go during each callback so that callbacks may use
 * the network themselves, which is why code after a callback looks its nodes up again. Destroying
 * a handle closes its node, and waits first if another thread is inside that node's callback.
 */
#include "rig/MemoryNetwork.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace rig {

namespace {

// Buffers kept for later events: more than a call has in flight, and none larger than a datagram can be.
constexpr size_t kMaxSpareBuffers = 256;
constexpr size_t kMaxSpareCapacity = 65'536;

// Turns wait in a heap with the soonest at the front, and of equal times the first scheduled.
constexpr auto kLater = [](const auto& a, const auto& b) {
  // The standard heap keeps its largest element in front, so ordering by "later" puts the soonest
  // there. Of two turns due at 100 with orders 3 and 5, the one with order 3 comes out first,
  // which keeps stream bytes with equal due times in sending order.
  return a.dueMs != b.dueMs ? a.dueMs > b.dueMs : a.order > b.order;
};

}  // namespace

// A handle onto a StreamNode, used for both the connecting and the accepted end. It refers to the
// network until it is destroyed, so it has to go before the network does.
class MemoryNetwork::Stream final : public os::IStream {
 public:
  Stream(MemoryNetwork& network, uint64_t id, os::Endpoint local) : m_network(network), m_id(id), m_local(local) {}
  ~Stream() override { m_network.close(m_id); }
  void send(std::string_view bytes) override { m_network.sendStream(m_id, bytes); }
  os::Endpoint localEndpoint() const override { return m_local; }

 private:
  MemoryNetwork& m_network;
  const uint64_t m_id;
  const os::Endpoint m_local;
};

class MemoryNetwork::Datagram final : public os::IDatagramSocket {
 public:
  Datagram(MemoryNetwork& network, uint64_t id, os::Endpoint local) : m_network(network), m_id(id), m_local(local) {}
  ~Datagram() override { m_network.close(m_id); }
  void sendTo(os::Endpoint peer, std::string_view bytes) override {
    m_network.sendDatagram(m_id, m_local, peer, bytes);
  }
  os::Endpoint localEndpoint() const override { return m_local; }

 private:
  MemoryNetwork& m_network;
  const uint64_t m_id;
  const os::Endpoint m_local;
};

class MemoryNetwork::Listener final : public os::IListener {
 public:
  Listener(MemoryNetwork& network, uint64_t id, os::Endpoint local) : m_network(network), m_id(id), m_local(local) {}
  ~Listener() override { m_network.close(m_id); }
  os::Endpoint localEndpoint() const override { return m_local; }

 private:
  MemoryNetwork& m_network;
  const uint64_t m_id;
  const os::Endpoint m_local;
};

// The clock's first reading is stored before the worker starts, since both of the worker's
// functions measure time from it.
MemoryNetwork::MemoryNetwork(uint32_t seed, uint32_t localIp)
    : m_localIp(localIp), m_random(seed), m_lastClockMs(os::nowMs()) {
  m_worker = os::startWorker({.timeoutMs = [this] { return timeoutMs(); }, .step = [this] { step(); }});
}

// The worker's functions capture this object, so the worker stops before any member they use is
// destroyed.
MemoryNetwork::~MemoryNetwork() { m_worker->stop(); }

// Extends the 32-bit millisecond clock to 64 bits by adding up differences. The unsigned
// subtraction survives a wrap: from 4294967290 to 4 it gives 10, so due times stay comparable.
uint64_t MemoryNetwork::nowLocked() {
  const uint32_t clock = os::nowMs();
  m_nowMs += static_cast<uint32_t>(clock - m_lastClockMs);
  m_lastClockMs = clock;
  return m_nowMs;
}

// Paths are directed: the way back has an entry of its own or falls to the default. The reference
// points into state the mutex guards, so use it only while the lock is held.
const MemoryNetwork::Path& MemoryNetwork::pathLocked(uint32_t fromIp, uint32_t toIp) const {
  const auto found = m_paths.find({fromIp, toIp});
  return found == m_paths.end() ? m_defaultPath : found->second;
}

// Goes round from the last port given, back to kFirstEphemeralPort after 65535, and skips a port
// that a datagram socket or a listener holds at this same address.
uint16_t MemoryNetwork::ephemeralPortLocked(uint32_t ip) {
  for (;;) {
    const uint16_t port = m_nextPort;
    m_nextPort = m_nextPort == UINT16_MAX ? kFirstEphemeralPort : static_cast<uint16_t>(m_nextPort + 1);
    if (!datagramBoundLocked({ip, port}) && !m_listeners.contains({ip, port})) return port;
  }
}

// Finds the first entry whose key is not below the one asked for. That may be a different socket
// or the end, so callers compare keys before they trust it; openDatagram also uses it as the
// insertion point that keeps the vector sorted.
std::vector<MemoryNetwork::DatagramPort>::iterator MemoryNetwork::datagramPortLocked(os::Endpoint local) {
  return std::ranges::lower_bound(m_datagramPorts, portKey(local), {}, &DatagramPort::key);
}

bool MemoryNetwork::datagramBoundLocked(os::Endpoint local) {
  const auto found = datagramPortLocked(local);
  return found != m_datagramPorts.end() && found->key == portKey(local);
}

// A socket bound to the exact address wins over one bound to address 0. The walk starts at address
// 0 of the port and stops at the next port, remembering the wildcard in case no exact match
// follows.
const MemoryNetwork::DatagramPort* MemoryNetwork::receiverLocked(os::Endpoint to) {
  // The port's sockets follow one another, the one at address 0 first.
  const DatagramPort* wildcard = nullptr;
  for (auto at = datagramPortLocked({0, to.port}); at != m_datagramPorts.end() && at->key >> 32 == to.port; ++at) {
    if (at->key == portKey(to)) return &*at;
    if (at->key == portKey({0, to.port})) wildcard = &*at;
  }
  return wildcard;
}

// The heap holds small turns that name a slot, so reordering it never moves the events and their
// buffers. Freed slots are used again before the vector grows.
void MemoryNetwork::scheduleLocked(uint64_t dueMs, Event event) {
  size_t slot = m_events.size();
  if (m_freeSlots.empty()) {
    m_events.push_back(std::move(event));
  } else {
    slot = m_freeSlots.back();
    m_freeSlots.pop_back();
    m_events[slot] = std::move(event);
  }
  m_turns.push_back({dueMs, m_eventsScheduled++, slot});
  std::ranges::push_heap(m_turns, kLater);
  // The new turn may be due sooner than the one the worker is sleeping towards.
  m_worker->wake();
}

// Assigning into a spare buffer reuses its capacity and so usually avoids an allocation.
std::string MemoryNetwork::copyLocked(std::string_view bytes) {
  if (m_spareBuffers.empty()) return std::string(bytes);
  std::string copy = std::move(m_spareBuffers.back());
  m_spareBuffers.pop_back();
  copy.assign(bytes);
  return copy;
}

void MemoryNetwork::recycleLocked(Event& event) {
  std::string* buffer = nullptr;
  if (auto* datagram = std::get_if<DatagramEvent>(&event))
    buffer = &datagram->bytes;
  else if (auto* bytes = std::get_if<BytesEvent>(&event))
    buffer = &bytes->bytes;
  // Both limits bound the memory that idle buffers can hold; a buffer beyond either is freed along
  // with its event.
  if (buffer != nullptr && m_spareBuffers.size() < kMaxSpareBuffers && buffer->capacity() <= kMaxSpareCapacity)
    m_spareBuffers.push_back(std::move(*buffer));
}

// Returns before anything is known of the peer. The outcome reaches the handler later, as
// onConnected or onEnded, and bytes sent until the attempt arrives wait in the node. The handler
// is held by pointer, so it must live as long as the stream can call it.
std::unique_ptr<os::IStream> MemoryNetwork::connect(os::Endpoint peer, os::IStreamHandler& handler) {
  std::lock_guard lock(m_mutex);
  const uint64_t id = m_nextId++;
  const os::Endpoint local{m_localIp, ephemeralPortLocked(m_localIp)};
  m_nodes.emplace(id, StreamNode{.handler = &handler, .local = local, .remote = peer});
  const Path& path = pathLocked(local.ip, peer.ip);
  // A path that is down swallows the attempt: the caller waits for an answer that never comes.
  if (!path.down) scheduleLocked(nowLocked() + path.delayMs, ConnectEvent{id, peer});
  return std::make_unique<Stream>(*this, id, local);
}

// Returns null if this exact address and port is taken. Address 0 and a specific address count as
// different, so both may be bound on one port.
std::unique_ptr<os::IDatagramSocket> MemoryNetwork::openDatagram(os::Endpoint local, OnDatagram onDatagram) {
  std::lock_guard lock(m_mutex);
  if (local.port == 0) local.port = ephemeralPortLocked(local.ip);
  const auto at = datagramPortLocked(local);
  if (at != m_datagramPorts.end() && at->key == portKey(local)) return nullptr;
  const uint64_t id = m_nextId++;
  auto& node = std::get<DatagramNode>(m_nodes.emplace(id, DatagramNode{std::move(onDatagram), local}).first->second);
  m_datagramPorts.insert(at, {portKey(local), id, &node});
  return std::make_unique<Datagram>(*this, id, local);
}

// Port 0 asks for a free one, and a second listener at the same endpoint gets null. Datagram
// sockets are not looked at, so a listener may share a chosen port number with one.
std::unique_ptr<os::IListener> MemoryNetwork::listen(os::Endpoint local, OnAccept onAccept) {
  std::lock_guard lock(m_mutex);
  if (local.port == 0) local.port = ephemeralPortLocked(local.ip);
  if (m_listeners.contains(local)) return nullptr;
  const uint64_t id = m_nextId++;
  m_nodes.emplace(id, ListenerNode{std::move(onAccept), local});
  m_listeners.emplace(local, id);
  return std::make_unique<Listener>(*this, id, local);
}

void MemoryNetwork::setDefaultPath(const Path& path) {
  std::lock_guard lock(m_mutex);
  m_defaultPath = path;
}

// Applies to what is sent from now on; events already scheduled keep their due times.
void MemoryNetwork::setPath(uint32_t fromIp, uint32_t toIp, const Path& path) {
  std::lock_guard lock(m_mutex);
  m_paths[{fromIp, toIp}] = path;
}

// A thread that is sending may still be running its copy of the previous rule when this returns.
void MemoryNetwork::setDatagramRule(DatagramRule rule) {
  std::lock_guard lock(m_mutex);
  m_rule = std::move(rule);
}

MemoryNetwork::Stats MemoryNetwork::stats() const {
  std::lock_guard lock(m_mutex);
  return m_stats;
}

// Loss, jitter and a path that is down are not consulted here: a stream takes only the delay and
// the segment size from its path. Bytes sent after the end are dropped.
void MemoryNetwork::sendStream(uint64_t id, std::string_view bytes) {
  std::lock_guard lock(m_mutex);
  const auto found = m_nodes.find(id);
  if (found == m_nodes.end() || bytes.empty()) return;
  auto& stream = std::get<StreamNode>(found->second);
  if (stream.ended) return;
  if (stream.peer == 0) {
    stream.pending.append(bytes);
    return;
  }
  const Path& path = pathLocked(stream.local.ip, stream.remote.ip);
  // Keeps bytes in order when the delay shrinks. Sent at 1000 with a delay of 100, the first are
  // due at 1100; more sent at 1020 with a delay of 10 would be due at 1030, but are held to 1100
  // and follow by scheduling order.
  stream.lastDueMs = std::max(stream.lastDueMs, nowLocked() + path.delayMs);
  // A maxSegment of 0 means no splitting. With 1000, a send of 2500 bytes arrives as 1000, 1000
  // and 500, each in its own onBytes.
  const size_t segment = path.maxSegment == 0 ? bytes.size() : path.maxSegment;
  for (size_t at = 0; at < bytes.size(); at += segment)
    scheduleLocked(stream.lastDueMs, BytesEvent{stream.peer, copyLocked(bytes.substr(at, segment))});
}

void MemoryNetwork::sendDatagram(uint64_t id, os::Endpoint from, os::Endpoint to, std::string_view bytes) {
  // A socket bound to address 0 needs a real sender address, both to choose the path and to give
  // the receiver something to answer.
  if (from.ip == 0) from.ip = m_localIp;
  DatagramRule rule;  // outlives the lock, so that nothing it holds goes while the lock is held
  std::unique_lock lock(m_mutex);
  if (!m_nodes.contains(id)) return;
  ++m_stats.datagramsSent;
  // No value means the rule wants the datagram lost; a number is added to its delay. Without a
  // rule it stays 0.
  std::optional<uint32_t> extraMs = 0;
  if (m_rule) {
    // A copy, called without the lock, since another thread may change the rule meanwhile.
    rule = m_rule;
    lock.unlock();
    extraMs = rule(from, to, bytes);
    lock.lock();
  }
  // Looked up only after the rule has run, because paths may change while the lock is open.
  const Path& path = pathLocked(from.ip, to.ip);
  // The random source is drawn from only when the path has loss, so lossless traffic does not
  // shift the draws that a seed gives to the rest.
  if (!extraMs || path.down || (path.loss > 0 && std::uniform_real_distribution<>(0, 1)(m_random) < path.loss)) {
    ++m_stats.datagramsLost;
    return;
  }
  const uint32_t jitter = path.jitterMs == 0 ? 0 : std::uniform_int_distribution<uint32_t>(0, path.jitterMs)(m_random);
  // Nothing here holds a datagram behind an earlier one, so jitter can reorder them. Sent at 1000
  // with delay 50, jitter 7 and 20 extra, it is due at 1077.
  scheduleLocked(nowLocked() + path.delayMs + jitter + *extraMs, DatagramEvent{from, to, copyLocked(bytes)});
}

// Once this returns on a thread other than the one calling back, that node's callback is no longer
// running, so the owner may destroy what it uses.
void MemoryNetwork::close(uint64_t id) {
  std::unique_lock lock(m_mutex);
  const auto found = m_nodes.find(id);
  if (found == m_nodes.end()) return;
  bool isDatagram = false;
  if (const auto* stream = std::get_if<StreamNode>(&found->second)) {
    // The other end hears of it after what was sent before.
    const auto peer = m_nodes.find(stream->peer);
    if (stream->peer != 0 && peer != m_nodes.end()) {
      const Path& path = pathLocked(stream->local.ip, stream->remote.ip);
      scheduleLocked(std::max(stream->lastDueMs, nowLocked() + path.delayMs), EndEvent{stream->peer, 0});
    }
  } else if (const auto* datagram = std::get_if<DatagramNode>(&found->second)) {
    // Unbound before the wait below, so that no further datagram finds this socket meanwhile.
    m_datagramPorts.erase(datagramPortLocked(datagram->local));
    isDatagram = true;
  } else {
    m_listeners.erase(std::get<ListenerNode>(found->second).local);
  }
  const std::thread::id self = std::this_thread::get_id();
  // A close from inside the node's own callback must not wait, since it would be waiting for
  // itself.
  const auto idle = [&] { return m_callingBack != id || m_callingBackOn == self; };
  if (!idle()) {
    ++m_closersWaiting;
    m_calledBack.wait(lock, idle);
    --m_closersWaiting;
  }
  // From inside its own callback a datagram socket's node holds the function that runs: it goes once that returns.
  // The callback no longer reaches the node of any other kind, which goes at once.
  if (m_callingBack == id && isDatagram) {
    // Picked up by callBack, which erases the node after the function has returned.
    m_closedInCallBack = true;
    return;
  }
  // Erases by id, since the wait let the lock go and the iterator found earlier may no longer
  // hold.
  m_nodes.erase(id);
}

// Tells the worker how long to sleep: due at 1500 and now 1200 gives 300. A very long wait is cut
// to one below kNoTimeout, which would otherwise read as no timeout; waking early only makes step
// find nothing due.
uint32_t MemoryNetwork::timeoutMs() {
  std::lock_guard lock(m_mutex);
  if (m_turns.empty()) return os::WorkerJob::kNoTimeout;
  const uint64_t now = nowLocked();
  const uint64_t due = m_turns.front().dueMs;
  return due <= now ? 0 : static_cast<uint32_t>(std::min<uint64_t>(due - now, os::WorkerJob::kNoTimeout - 1));
}

void MemoryNetwork::step() {
  std::unique_lock lock(m_mutex);
  // The time is read anew each round, so events that fall due during a callback are handled in the
  // same step.
  while (!m_turns.empty() && m_turns.front().dueMs <= nowLocked()) {
    std::ranges::pop_heap(m_turns, kLater);
    const size_t slot = m_turns.back().slot;
    m_turns.pop_back();
    // Out of its slot before the lock is let go, since the slots may move meanwhile.
    Event event = std::move(m_events[slot]);
    m_freeSlots.push_back(slot);
    handleLocked(lock, event);
    recycleLocked(event);
  }
}

// Takes the lock held and gives it back held, but open in between. Recording the id and the thread
// lets close tell whether it has to wait, or is being called from within.
template <class Callback>
void MemoryNetwork::callBack(std::unique_lock<std::mutex>& lock, uint64_t id, Callback&& callback) {
  m_callingBack = id;
  m_callingBackOn = std::this_thread::get_id();
  lock.unlock();
  callback();
  lock.lock();
  if (std::exchange(m_closedInCallBack, false)) m_nodes.erase(id);
  m_callingBack = 0;
  m_callingBackOn = {};
  if (m_closersWaiting > 0) m_calledBack.notify_all();
}

// Hands over a datagram at once on the caller's thread, past paths, rule and loss. False means
// that no socket is bound there.
bool MemoryNetwork::deliver(os::Endpoint from, os::Endpoint to, std::string_view bytes) {
  std::unique_lock lock(m_mutex);
  return deliverLocked(lock, from, to, bytes);
}

bool MemoryNetwork::deliverLocked(std::unique_lock<std::mutex>& lock, os::Endpoint from, os::Endpoint to,
                                  std::string_view bytes) {
  const DatagramPort* bound = receiverLocked(to);
  if (bound == nullptr) {
    ++m_stats.datagramsUnclaimed;
    return false;
  }
  ++m_stats.datagramsDelivered;
  // The node outlives the call even when the callback destroys its socket (see close).
  const OnDatagram& onDatagram = bound->node->onDatagram;
  // The bytes are only lent for the call: for a scheduled event their buffer is recycled
  // afterwards, so a receiver copies what it wants to keep.
  callBack(lock, bound->id, [&] { onDatagram(from, bytes); });
  return true;
}

void MemoryNetwork::handleLocked(std::unique_lock<std::mutex>& lock, Event& event) {
  // Events name streams by id, so one whose stream has closed meanwhile finds null here and is
  // dropped.
  const auto streamOf = [this](uint64_t id) -> StreamNode* {
    const auto found = m_nodes.find(id);
    return found == m_nodes.end() ? nullptr : std::get_if<StreamNode>(&found->second);
  };

  if (auto* datagram = std::get_if<DatagramEvent>(&event)) {
    deliverLocked(lock, datagram->from, datagram->to, datagram->bytes);
  } else if (auto* attempt = std::get_if<ConnectEvent>(&event)) {
    StreamNode* client = streamOf(attempt->client);
    if (client == nullptr) return;
    // The answer travels the path back with its own delay: 30 ms out and 50 ms back put
    // onConnected 80 ms after connect.
    const Path& back = pathLocked(attempt->peer.ip, client->local.ip);
    auto listening = m_listeners.find(attempt->peer);
    if (listening == m_listeners.end()) listening = m_listeners.find({0, attempt->peer.port});
    if (listening == m_listeners.end()) {
      // A refusal reaches the client as an end with an error, without onConnected before it.
      scheduleLocked(nowLocked() + back.delayMs, EndEvent{attempt->client, ECONNREFUSED});
      return;
    }
    const uint64_t serverId = m_nextId++;
    const uint64_t listenerId = listening->second;
    m_nodes.emplace(serverId, StreamNode{.local = attempt->peer, .remote = client->local, .peer = attempt->client});
    client = streamOf(attempt->client);  // the emplace may have moved it
    client->peer = serverId;
    const uint64_t connectedDue = nowLocked() + back.delayMs;
    scheduleLocked(connectedDue, ConnectedEvent{attempt->client});
    // What the client sent early arrives with the attempt, in one piece and with no further delay.
    // It is handled after onAccept has returned, when the server end has its handler.
    if (!client->pending.empty()) scheduleLocked(nowLocked(), BytesEvent{serverId, std::exchange(client->pending, {})});
    auto accepted = std::make_unique<Stream>(*this, serverId, attempt->peer);
    // A copy, because a listener closed inside this callback loses its node at once, and the
    // function with it.
    OnAccept onAccept = std::get<ListenerNode>(m_nodes.at(listenerId)).onAccept;
    os::IStreamHandler* handler = nullptr;
    callBack(lock, listenerId, [&] { handler = &onAccept(std::move(accepted)); });
    // onAccept owns the new stream and may already have destroyed it, in which case no node is
    // left to fill in.
    if (StreamNode* server = streamOf(serverId)) {
      server->handler = handler;
      server->lastDueMs = connectedDue;  // its first bytes arrive after the client heard that it is connected
    }
  } else if (auto* connected = std::get_if<ConnectedEvent>(&event)) {
    StreamNode* stream = streamOf(connected->stream);
    if (stream == nullptr || stream->ended) return;
    // Copied out of the node, which the callback may erase by destroying its stream.
    os::IStreamHandler* handler = stream->handler;
    callBack(lock, connected->stream, [&] { handler->onConnected(); });
  } else if (auto* bytes = std::get_if<BytesEvent>(&event)) {
    StreamNode* stream = streamOf(bytes->stream);
    if (stream == nullptr || stream->ended || stream->handler == nullptr) return;
    m_stats.streamBytesDelivered += bytes->bytes.size();
    os::IStreamHandler* handler = stream->handler;
    callBack(lock, bytes->stream, [&] { handler->onBytes(bytes->bytes); });
  } else if (auto* end = std::get_if<EndEvent>(&event)) {
    StreamNode* stream = streamOf(end->stream);
    if (stream == nullptr || stream->ended) return;
    // Set before the callback, so that a send from onEnded is dropped and a second end is not
    // reported.
    stream->ended = true;
    os::IStreamHandler* handler = stream->handler;
    if (handler != nullptr) callBack(lock, end->stream, [&] { handler->onEnded(end->error); });
  }
}

}  // namespace rig
