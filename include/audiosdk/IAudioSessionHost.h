#pragma once

#include <cstdint>

class IProtoPacketPool;
class IProtoTaskThread;
class ProtoUInfo;

namespace protocol {
class IProxy;
}

namespace protocol::session {
struct SessRequest;
struct ETSessEvent;
}  // namespace protocol::session

namespace protocol::audiosdk {

/// What the host lends a channel, from `initVoxtra` until the channel is destroyed. Every operation may be called from
/// any of the module's threads, and none may call back into the channel.
class IAudioSessionHost {
 public:
  virtual void reserved0() {}

  /// Carry a request; it lives during the call only.
  virtual void request(const protocol::session::SessRequest& request) = 0;

  /// Take note of an event; it lives during the call only.
  virtual void event(const protocol::session::ETSessEvent& event) = 0;

  /// The logged-in user, or null while there is none. The module copies it.
  virtual ProtoUInfo* currentUserInfo() = 0;

  /// Makes packets and takes them back; it must outlive the channel.
  virtual IProtoPacketPool* packetPool() = 0;

  /// Runs every task and timer of the module, one at a time; it must outlive the channel, and the library must not be
  /// unloaded while it still holds one of the module's tasks.
  virtual IProtoTaskThread* taskThread() = 0;

  /// The proxy setting for the media links, or null for none.
  virtual protocol::IProxy* proxySetting() = 0;

 protected:
  ~IAudioSessionHost() = default;
};

}  // namespace protocol::audiosdk
