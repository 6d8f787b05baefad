#pragma once

#include <cstdint>
#include <span>

#include "audiosdk/IAudioSession.h"

class IProtoPacket;

namespace protocol::session {
struct HostRequest;
struct SessionEvent;
}  // namespace protocol::session

namespace protocol::audiosdk {

class IAudioSessionHost;

/// One channel's session object. The manager owns it; the host calls it from its own threads, one call at a time
/// unless an operation says otherwise, and never from inside one of the channel's own callbacks or tasks where that
/// would release it.
class IVoxtra : public protocol::session::IAudioSession {
 public:
  /// Once, before anything but `setAudioEngine`. The host interface must outlive the channel.
  virtual void initVoxtra(IAudioSessionHost* host) = 0;

  /// Points `*out` at the block of the given id (see PropertyBlocks.h), or at null for an unknown id.
  virtual void getProperty(int id, void** out) = 0;

  /// A packet that arrived on the host's own connection for one of `getUris`. The caller keeps the packet.
  virtual void onRecvPacket(IProtoPacket* packet) = 0;

  /// A request of the host; read during the call only.
  virtual void handleRequest(const protocol::session::HostRequest* request) = 0;

  /// A session event; read during the call only.
  virtual void onSessionEvent(const protocol::session::SessionEvent* event) = 0;

  /// The URIs that the host should route to `onRecvPacket`; `getUris` fills as many as `out` holds.
  virtual int getUriCount() = 0;
  virtual void getUris(std::span<uint32_t> out) = 0;

  /// The request types that `handleRequest` takes; `getRequestTypes` fills as many as `out` holds.
  virtual int getRequestTypeCount() = 0;
  virtual void getRequestTypes(std::span<uint32_t> out) = 0;

  /// The channel known by `asid` is now known by `sid`.
  virtual void rebind(uint32_t sid, uint32_t asid) = 0;
};

}  // namespace protocol::audiosdk
