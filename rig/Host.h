#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audiosdk/IAudioSessionHost.h"

class IProtoTaskThread;
class IProtoPacketPool;
class ProtoUInfo;

namespace rig {

/// What the host was asked or told, as a copy: the code, the sub-code of an event 3000, and the record's bytes or
/// text where it carries one. The URI is the record's, or that in the header of a whole packet to carry.
struct HostNote {
  uint32_t code = 0, sub = 0;
  uint32_t uri = 0;
  std::string bytes;
  std::vector<uint32_t> values;
};

/// A host as a client is one: it lends the channel its task thread, packet pool, user and proxy setting, fills the
/// user and channel tables, and keeps what the module asked and told it, unless told to keep nothing.
class Host final : public protocol::audiosdk::IAudioSessionHost {
 public:
  Host(IProtoTaskThread& taskThread, IProtoPacketPool& pool);
  ~Host();

  void request(const protocol::session::SessRequest& request) override;
  void event(const protocol::session::ETSessEvent& event) override;
  ProtoUInfo* currentUserInfo() override;
  IProtoPacketPool* packetPool() override { return &m_pool; }
  IProtoTaskThread* taskThread() override { return &m_taskThread; }
  protocol::IProxy* proxySetting() override { return m_proxy.load(); }

  ProtoUInfo& user();
  /// Fills the host's databases as a client does once its user has joined: the login database of the user's uid
  /// with the user's fields, and the session database of the user's sid with the user's row, the sub-channel's row
  /// and the channel's field set. The user must be set first.
  void fillDatabases();
  /// Forgets both databases.
  void closeDatabases();
  /// The proxy setting that the channel is lent from now on; null for none, as at first.
  void setProxySetting(protocol::IProxy* proxy) { m_proxy.store(proxy); }
  /// Keeps nothing from now on, as a host that only carries does.
  void setKeepNotes(bool keep);
  std::vector<HostNote> requests() const;
  std::vector<HostNote> events() const;
  /// The voice packets that the channel rebuilt from parity, as its packet-loss reports to the server say; a channel
  /// reports what is left of a period when it is released.
  uint32_t parityRebuilt() const;
  /// Who carries the requests to the server, as the host's own connection does; called on the module's thread after
  /// the request is noted, without the host's lock. Set it before the channel starts.
  void setCarrier(std::function<void(const protocol::session::SessRequest&)> carrier);

 private:
  IProtoTaskThread& m_taskThread;
  IProtoPacketPool& m_pool;
  std::unique_ptr<ProtoUInfo> m_user;
  std::atomic<protocol::IProxy*> m_proxy = nullptr;
  // Guards the notes, which the module's threads add to.
  mutable std::mutex m_lock;
  bool m_keepNotes = true;
  std::vector<HostNote> m_requests, m_events;
  std::function<void(const protocol::session::SessRequest&)> m_carrier;
};

}  // namespace rig
