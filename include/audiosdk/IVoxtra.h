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
  /// Once, before anything but `setAudioEngine`; a second call is ignored. The host keeps the host interface, which
  /// must outlive the channel. The host's thread; the calls that follow may come as soon as it returns.
  virtual void initVoxtra(IAudioSessionHost* host) = 0;

  /// Points `*out` at the block of the given id (see PropertyBlocks.h), refilled now, or at null for an unknown id or
  /// before `initVoxtra`. The block stays the channel's, valid until its release, and changes only in later calls for
  /// it; the host must not write to it or delete it. A host thread.
  virtual void getProperty(int id, void** out) = 0;

  /// A packet that arrived on the host's own connection for one of `getUris`. The caller keeps the packet and may
  /// reuse it once the call returns: what is handled later is copied. A host thread.
  virtual void onRecvPacket(IProtoPacket* packet) = 0;

  /// A request of the host (see HostRequest.h); the host keeps it, and it is read during the call only. A host
  /// thread, after `initVoxtra`. Answers come back through `IAudioSessionHost::request` during the call.
  virtual void handleRequest(const protocol::session::HostRequest* request) = 0;

  /// A session event (see SessionEvent.h); the host keeps it, and it is read during the call only. A host thread, one
  /// at a time with the manager's calls, since a rebind moves the channel in the manager.
  virtual void onSessionEvent(const protocol::session::SessionEvent* event) = 0;

  /// The URIs that the host should route to `onRecvPacket`; `getUris` fills as many as `out` holds, which the caller
  /// owns. 0 and nothing before `initVoxtra`. A host thread.
  virtual int getUriCount() = 0;
  virtual void getUris(std::span<uint32_t> out) = 0;

  /// The request types that `handleRequest` takes, ascending; `getRequestTypes` fills as many as `out` holds, which
  /// the caller owns. 0 and nothing before `initVoxtra`. A host thread.
  virtual int getRequestTypeCount() = 0;
  virtual void getRequestTypes(std::span<uint32_t> out) = 0;

  /// The channel known by `asid` is now known by `sid` in the manager. A host thread, one at a time with the
  /// manager's calls; a channel that `sid` held before stays alive until the manager goes.
  virtual void rebind(uint32_t sid, uint32_t asid) = 0;
};

}  // namespace protocol::audiosdk
