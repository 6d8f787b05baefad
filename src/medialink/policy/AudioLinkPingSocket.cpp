#include "medialink/policy/AudioLinkPingSocket.h"

#include <mutex>
#include <string>
#include <utility>

#include "foundation/Tasks.h"
#include "platform/os/RecursiveMutex.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tav/Errors.h"

/// The way from the replies of one run to its request. Ending it waits for a reply being handed over on another
/// thread; the lock is recursive so that the request may stop the pinger from inside `onReceive`.
class AudioLinkPingSocket::Delivery {
 public:
  explicit Delivery(IAudioLinkPingRequest* request) : m_request(request) {}

  void deliver(std::string_view datagram, uint32_t fromIp, uint32_t arrivedAtMs) {
    std::scoped_lock lock(m_mutex);
    if (m_request != nullptr) m_request->onReceive(datagram, fromIp, arrivedAtMs);
  }

  void end() {
    std::scoped_lock lock(m_mutex);
    m_request = nullptr;
  }

 private:
  os::RecursiveMutex m_mutex;  // guards m_request, and is held while it is called
  IAudioLinkPingRequest* m_request;
};

class AudioLinkPingSocket::ReplyTask final : public BaseTask {
 public:
  ReplyTask(IProtoTaskThread& thread, std::shared_ptr<Delivery> delivery, std::string_view datagram, uint32_t fromIp,
            uint32_t arrivedAtMs)
      : BaseTask(thread),
        m_delivery(std::move(delivery)),
        m_datagram(datagram),
        m_fromIp(fromIp),
        m_arrivedAtMs(arrivedAtMs) {}

  void run() override { m_delivery->deliver(m_datagram, m_fromIp, m_arrivedAtMs); }

 private:
  std::shared_ptr<Delivery> m_delivery;
  std::string m_datagram;
  uint32_t m_fromIp;
  uint32_t m_arrivedAtMs;
};

AudioLinkPingSocket::AudioLinkPingSocket(IProtoTaskThread& replies) : m_replies(replies) {}

void AudioLinkPingSocket::start(IAudioLinkPingRequest* request) {
  // The send side of a run still going reads the request kept, so it ends before that changes.
  stop();
  m_request = request;
  if (open()) return;
  stop();
  m_failed = true;
}

bool AudioLinkPingSocket::open() {
  stop();
  m_stopping = false;
  m_failed = false;
  if (m_request == nullptr) return false;
  m_delivery = std::make_shared<Delivery>(m_request);
  m_socket =
      os::network().openDatagram({}, [this](os::Endpoint from, std::string_view bytes) { onDatagram(from, bytes); });
  if (m_socket == nullptr) return false;
  m_sender = os::startWorker({.timeoutMs = [this] { return sendTimeoutMs(); }, .step = [this] { sendOne(); }});
  return true;
}

void AudioLinkPingSocket::kick() {
  if (!m_failed && m_sender != nullptr) m_sender->wake();
}

void AudioLinkPingSocket::stop() {
  m_stopping = true;
  // Each returns once its side is done: the sender first, as it sends on the socket.
  if (m_sender != nullptr) {
    m_sender->stop();
    m_sender.reset();
  }
  m_socket.reset();
  if (m_delivery != nullptr) {
    m_delivery->end();
    m_delivery.reset();
  }
}

void AudioLinkPingSocket::close() {
  stop();
  m_request = nullptr;
}

uint32_t AudioLinkPingSocket::sendTimeoutMs() {
  if (m_stopping) return os::WorkerJob::kNoTimeout;
  return m_request->hasNextTarget() ? kSendSpacingMs : os::WorkerJob::kNoTimeout;
}

void AudioLinkPingSocket::sendOne() {
  if (m_stopping) return;
  os::Endpoint target;
  if (!m_request->getNextTarget(target) || target.port == 0) return;
  uint32_t uri = 0;
  const tav::Marshallable* record = nullptr;
  if (!m_request->getPingPacket(uri, record) || record == nullptr) return;
  std::string bytes;
  try {
    bytes = ProtoHelper::ProtoToString(uri, *record);
  } catch (const tav::PackError&) {
    return;  // a record too big for a datagram is not a ping
  }
  if (!bytes.empty()) m_socket->sendTo(target, bytes);
}

void AudioLinkPingSocket::onDatagram(os::Endpoint from, std::string_view bytes) {
  if (m_stopping || bytes.empty() || bytes.size() > kMaxDatagram) return;
  const uint32_t arrivedAtMs = os::nowMs();
  m_replies.post(new ReplyTask(m_replies, m_delivery, bytes, from.ip, arrivedAtMs));
}
