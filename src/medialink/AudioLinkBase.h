#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/AudioEventMessage.h"
#include "foundation/AudioLogCtrl.h"
#include "foundation/Tasks.h"
#include "medialink/LinkEvents.h"
#include "platform/tamrin/ProtoLink.h"

class AudioLinkComp;
class AudioLinkManager;
class MediaLinkSite;

/// One media link to a proxy, over TCP or UDP: the ports still to try, the mode it logs in with (master or slave),
/// its three timers (connect watchdog, keep-alive, no-data watchdog) and the last round trips.
///
/// Threads: the network thread calls the handler, which only logs, dispatches what arrives and queues events; the
/// manager hands the events back on the task thread (`onTransportConnected`, `onPostProtoConnected`, `onPostError`,
/// `onPostClosed`), where everything else runs too. Only its comp makes and destroys it, never from inside one of
/// its callbacks.
class AudioLinkBase : public ProtoLink, public IProtoLinkHandler {
 public:
  enum Timer : size_t { kConnectTimer = 0, kKeepAliveTimer = 1, kNoDataTimer = 2 };

  AudioLinkBase(LinkType type, uint32_t option, bool isMaster, AudioLinkComp& comp);
  ~AudioLinkBase() override;

  void close() override;
  void addRtt(uint32_t ms) override;
  uint32_t getAvgRtt() const override { return m_rttAvg.load(std::memory_order_relaxed); }
  uint32_t getLastRtt() const override;

  void setAddress(uint32_t ip, const std::vector<uint16_t>& ports);
  /// Dials the remaining ports; each attempt that starts uses one up. False, touching nothing, when none is left.
  virtual bool connectNext();
  virtual void login() = 0;
  virtual void keepAlive() = 0;
  /// The link's own URI table, on the network thread: whether the packet was one of the link's and read whole.
  virtual bool handlePacket(const IProtoPacket& packet) = 0;
  virtual void onNoData() {}
  virtual void onTransportConnected() {}
  virtual void onPostError();
  virtual void onPostClosed();
  virtual void onPostProtoConnected();

  /// Logs in again in the other mode on a link that stays connected.
  void switchRole(bool isMaster);

  void setTimerPeriod(Timer timer, uint32_t ms) { m_timerPeriod[timer] = ms; }
  void startTimer(Timer timer);
  void stopTimers();

  bool isMaster() const { return m_isMaster.load(std::memory_order_relaxed); }
  bool isLoggedIn() const { return m_loggedIn.load(std::memory_order_relaxed); }
  Transport transport() const { return isTcpLink() ? Transport::kTcp : Transport::kUdp; }
  /// The clock's reading at the last login; 0 while not logged in.
  uint32_t getProtoConnectedTime() const { return m_protoConnectedTime.load(std::memory_order_relaxed); }
  const std::vector<uint16_t>& getPorts() const { return m_ports; }
  AudioLinkComp& comp() const { return m_comp; }
  std::string description() const;

  // IProtoLinkHandler, on the network thread.
  void onConnected() override;
  void onError() override;
  void onClosed() override;
  void onKeepAlive() override { keepAlive(); }
  void onData(std::string_view bytes) override;

 protected:
  AudioLinkManager& manager() const;
  MediaLinkSite& site() const;
  void updateDescription();
  void raiseLinkEvent(LinkThreadEvent::Type type);
  /// The login or check result arrived: the link counts as logged in once the task thread hears of it.
  void onProtoConnected();
  void onLoginRejected(const IProtoPacket& result);

  /// "description text value ...": every line of a link starts with its head.
  template <class... Items>
  void log(const Items&... items) const {
    ASDK_LOG(description(), items...);
  }

 private:
  static constexpr size_t kRttSamples = 6;
  static constexpr size_t kTimers = 3;

  void onReconnecting();
  void checkNoData();

  AudioLinkComp& m_comp;
  std::atomic<uint32_t> m_peerIpSet{0};
  std::vector<uint16_t> m_ports;  // Task thread.
  std::atomic<uint32_t> m_protoConnectedTime{0};
  // When the link last took a packet of its own: what the no-data watchdog goes by, since bytes that cannot be read
  // are no sign of a live proxy. Written on the network thread, read on the task thread.
  std::atomic<uint32_t> m_lastUnderstoodMs{0};
  std::atomic<bool> m_isMaster;
  std::atomic<bool> m_loggedIn{false};
  std::array<uint32_t, kTimers> m_timerPeriod{};
  std::array<std::unique_ptr<AudioTimerTask<AudioLinkBase>>, kTimers> m_timers;

  // The round-trip ring: written by the result handlers on the network thread, read anywhere.
  mutable std::mutex m_rttLock;  // guards the ring and its sums
  std::array<uint32_t, kRttSamples> m_rtt{};
  uint32_t m_rttIndex = 0, m_rttSum = 0, m_rttCount = 0;
  std::atomic<uint32_t> m_rttAvg{0};

  mutable std::mutex m_descriptionLock;  // guards m_description, refreshed on both threads
  std::string m_description;
};
