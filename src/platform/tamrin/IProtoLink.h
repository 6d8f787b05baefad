#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tamrin/IProtoPacket.h"

class IProtoLinkHandler;

namespace protocol {
class IProxy;
}

enum class LinkType : uint32_t { kTcp = 0, kUdp = 1 };

enum class LinkStatus : int { kClosed = 0, kConnecting = 1, kConnected = 2 };

/// Why a link broke, when it was not the system that said so. System codes are positive.
inline constexpr int kLinkErrorBadLength = -1;  ///< A TCP packet's length that the framing does not allow.

/// A link to one peer over TCP or UDP that carries framed packets. Every operation may be called from any thread;
/// none blocks on the peer. The operations keep the library's slot order, the four that this library leaves empty
/// among them, since the media links derive from it.
class IProtoLink {
 public:
  virtual ~IProtoLink() = default;

  /// As the other `connect`, for an address in dotted decimal; anything else is refused with false.
  virtual bool connect(const std::string& host, const std::vector<uint16_t>& ports) = 0;
  /// Ends the current connection without a callback, then connects to the last port of the list. True when an
  /// attempt started; its outcome arrives through the handler. Every call gives the link a new connection id.
  virtual bool connect(uint32_t ip, const std::vector<uint16_t>& ports) = 0;
  /// Connects again to what the last `connect` named.
  virtual bool reconnect() = 0;

  // Each queues one packet and returns at once; on a closed link the packet is dropped.
  virtual void send(uint32_t uri, const tav::Marshallable& record) = 0;
  virtual void send(std::string_view bytes) = 0;
  /// The packet stays the caller's.
  virtual void send(const IProtoPacket& packet) = 0;

  /// Ends the connection without a callback. What was sent before still goes out, as far as the peer takes it at
  /// once. Returns when no callback runs or will run, unless it is called from inside one.
  virtual void close() = 0;

  /// Empty: the status follows the connection.
  virtual void setStatus(LinkStatus status) = 0;
  virtual LinkStatus getStatus() const = 0;
  /// Empty: the link sends nothing of its own accord, and keeping alive is the owner's.
  virtual void startKeepAlive(uint32_t periodMs) = 0;
  /// Why the last connection broke: 0 when it did not, else a system's code or a `kLinkError...`.
  virtual int getLastError() const = 0;

  /// IPv4 addresses in network byte order.
  virtual uint32_t getPeerIp() const = 0;
  virtual uint32_t getLocalIp() const = 0;
  /// The port being tried or connected, from the moment `connect` returns.
  virtual uint16_t getPeerPort() const = 0;
  virtual uint16_t getLocalPort() const = 0;
  /// Unique among all links of the process; it changes at `connect`, and only there.
  virtual uint32_t getConnId() const = 0;

  virtual void addRtt(uint32_t ms) = 0;
  virtual uint32_t getAvgRtt() const = 0;
  virtual uint32_t getLastRtt() const = 0;

  virtual bool isConnected() const = 0;
  virtual bool isConnecting() const = 0;
  /// Whether packets sent now go out.
  virtual bool isReady() const = 0;
  virtual bool isTcpLink() const = 0;
  /// Whether `connId` names this link's current connection.
  virtual bool isSameLink(uint32_t connId) const = 0;
  /// The millisecond clock's reading when data last arrived.
  virtual uint32_t getLastRecvTime() const = 0;
  virtual uint64_t getRecvBytes() const = 0;
  virtual IProtoLinkHandler* getLinkHandler() const = 0;

  /// Kept for whoever asks; links connect directly.
  virtual void setProxy(protocol::IProxy* proxy) = 0;
  /// Empty: packets go as they are.
  virtual void setCompress(bool compress) = 0;
  /// Empty: TCP links never wait to fill a segment.
  virtual void setTcpNodelay(bool noDelay) = 0;
  virtual void setLinkOpt(uint32_t option) = 0;
};
