#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace os {

/// The IPv4 address a.b.c.d in network byte order, as addresses are kept everywhere.
constexpr uint32_t ipv4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a | b << 8 | c << 16 | d << 24; }

struct Endpoint {
  uint32_t ip = 0;
  uint16_t port = 0;

  // NOLINTNEXTLINE(modernize-use-nullptr): clang-tidy 14 takes the comparison it writes out for a literal 0.
  auto operator<=>(const Endpoint& other) const = default;
};

// The contract that every network keeps, the real one and the rig's alike:
//
// - Callbacks run on the network's thread, one at a time, never from inside a call to the network or to a socket.
// - Making a socket and sending neither call back nor wait for the network's thread, so a caller may hold a lock
//   that callbacks take. Sending is allowed from any thread and never blocks; bytes sent from one thread go out in
//   the order they were sent.
// - Destroying a socket closes it and returns when none of its callbacks runs or will run; it calls nothing back.
//   So it must not be done while holding a lock that a callback of that socket may take. A callback may destroy
//   its own socket, and then its handler is not called again. The real network's last socket, destroyed outside
//   its callbacks, also waits for the threads that `settleNetwork` waits for, so a lock that their remaining
//   callbacks may take must not be held then either.

/// Hears from one stream: `onConnected` once (not for an accepted stream), then pieces of bytes, then `onEnded`. A
/// connect that fails gets `onEnded` alone.
class IStreamHandler {
 public:
  virtual void onConnected() = 0;
  /// Any piece of the stream, in order, cut anywhere; valid during the call.
  virtual void onBytes(std::string_view bytes) = 0;
  /// The last callback: `error` is 0 when the peer closed in good order, `IStream::kBacklogError` when the peer did
  /// not take what we sent, else the system's code.
  virtual void onEnded(int error) = 0;

 protected:
  ~IStreamHandler() = default;
};

/// A TCP connection without Nagle delay.
class IStream {
 public:
  /// More than this waiting for a peer that does not read ends the stream with `kBacklogError`.
  static constexpr size_t kMaxBacklog = size_t{4} << 20;
  /// Not a system's code: those are positive.
  static constexpr int kBacklogError = -2;

  /// What was sent before still goes out, as far as the peer takes it without our waiting.
  virtual ~IStream() = default;
  /// Bytes sent before the stream connected go out once it has; after its end they are dropped.
  virtual void send(std::string_view bytes) = 0;
  /// Zero until the stream has connected.
  virtual Endpoint localEndpoint() const = 0;
};

/// A UDP socket. Errors in sending and receiving are ignored; a datagram that cannot go out at once may be dropped.
class IDatagramSocket {
 public:
  virtual ~IDatagramSocket() = default;
  virtual void sendTo(Endpoint peer, std::string_view bytes) = 0;
  virtual Endpoint localEndpoint() const = 0;
};

class IListener {
 public:
  virtual ~IListener() = default;
  virtual Endpoint localEndpoint() const = 0;
};

class INetwork {
 public:
  /// Each datagram whole, as it came, whoever sent it and whatever it holds; valid during the call.
  using OnDatagram = std::function<void(Endpoint from, std::string_view bytes)>;
  /// Takes an accepted stream and names its handler, which gets no `onConnected`.
  using OnAccept = std::function<IStreamHandler&(std::unique_ptr<IStream> stream)>;

  virtual ~INetwork() = default;

  // Each returns null when the socket cannot be made. Port 0 lets the system choose; address 0 is any address.
  virtual std::unique_ptr<IStream> connect(Endpoint peer, IStreamHandler& handler) = 0;
  virtual std::unique_ptr<IDatagramSocket> openDatagram(Endpoint local, OnDatagram onDatagram) = 0;
  virtual std::unique_ptr<IListener> listen(Endpoint local, OnAccept onAccept) = 0;
};

/// The process's network: real sockets unless it was replaced.
INetwork& network();

/// Replaces the network, or restores the real one for null. The caller keeps it alive as long as its sockets.
void setNetwork(INetwork* replacement);

/// Waits for the network threads that their last socket let go from one of its own callbacks; such a thread cannot
/// wait for itself, so it ends alone. Once no socket is left, no thread of the network's is running when this returns.
/// Not from a socket's callback.
void settleNetwork();

}  // namespace os
