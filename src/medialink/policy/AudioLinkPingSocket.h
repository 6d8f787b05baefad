#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/os/Clock.h"
#include "platform/os/Network.h"

class IProtoTaskThread;

namespace tav {
struct Marshallable;
}

/// What a proxy-selection policy measures with: it names the targets and the datagram for each, and takes the
/// answers. The pinger only moves datagrams.
class IAudioLinkPingRequest {
 public:
  virtual ~IAudioLinkPingRequest() = default;

  // The send side runs on the pinger's send thread, beside the policy's work on the task thread: what these read the
  // request keeps apart itself.

  /// The URI and record for the target just taken; false sends nothing to it. The record stays the request's and is
  /// packed before the next call.
  virtual bool getPingPacket(uint32_t& uri, const tav::Marshallable*& record) = 0;
  /// On the task thread: one datagram that came to the pinger, from that IPv4 address (network byte order), at
  /// `arrivedAtMs` (os::nowMs as it came off the network). The bytes are valid during the call.
  virtual void onReceive(std::string_view datagram, uint32_t fromIp, uint32_t arrivedAtMs) = 0;
  /// Whether the current round has targets left.
  virtual bool hasNextTarget() = 0;
  /// Takes the next target; false when there is none. A target on port 0 (a proxy without UDP ports) gets nothing.
  virtual bool getNextTarget(os::Endpoint& target) = 0;
};

/// One datagram socket of its own for a policy's measurements. A send thread goes through the request's targets one
/// datagram per 50 ms and then sleeps until `kick`; every reply is copied and handed to the request on the task
/// thread, with the time it arrived. Stopping joins both sides: once `stop` returns, the request is called no more,
/// and replies that still wait on the task thread are dropped.
///
/// Threads: `start`, `open`, `kick`, `stop`, `close` and destruction on the task thread, or with the channel's gate
/// held. The request must outlive the pinger's run; it may stop or close the pinger from `onReceive`.
class AudioLinkPingSocket {
 public:
  /// Between two datagrams of a round.
  static constexpr uint32_t kSendSpacingMs = 50;
  /// A longer datagram is not a reply to us, and is dropped.
  static constexpr size_t kMaxDatagram = 1024;

  /// Replies go to `replies`, which must outlive the pinger.
  explicit AudioLinkPingSocket(IProtoTaskThread& replies);
  AudioLinkPingSocket(const AudioLinkPingSocket&) = delete;
  AudioLinkPingSocket& operator=(const AudioLinkPingSocket&) = delete;
  ~AudioLinkPingSocket() { stop(); }

  /// Runs afresh for `request`; when the socket cannot be had, everything stays stopped and `kick` does nothing.
  void start(IAudioLinkPingRequest* request);
  /// Runs afresh for the request kept; false, with the pinger partly started, when that cannot be done.
  bool open();
  /// The send thread looks for a target at once.
  void kick();
  /// Closes the socket and joins the send thread. Harmless when not running.
  void stop();
  /// `stop`, and forgets the request.
  void close();

  bool isRunning() const { return m_socket != nullptr; }
  bool hasFailed() const { return m_failed; }

 private:
  class Delivery;
  class ReplyTask;

  uint32_t sendTimeoutMs();
  void sendOne();
  void onDatagram(os::Endpoint from, std::string_view bytes);

  IProtoTaskThread& m_replies;
  IAudioLinkPingRequest* m_request = nullptr;
  /// What the replies of the current run reach the request through; shared with those waiting in the queue.
  std::shared_ptr<Delivery> m_delivery;
  std::unique_ptr<os::IDatagramSocket> m_socket;
  std::unique_ptr<os::IWorker> m_sender;
  std::atomic<bool> m_stopping{false};
  bool m_failed = false;
};
