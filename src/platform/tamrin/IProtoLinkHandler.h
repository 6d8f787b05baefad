#pragma once

#include <string_view>

/// Hears from one `ProtoLink`. It is called on the network's thread, one call at a time, never from inside a call
/// to the link, and never again once the owner's `close` or `connect` has returned. A call may use the link, close
/// it or connect it anew, but must not destroy it.
class IProtoLinkHandler {
 public:
  /// A TCP link reached its peer. A UDP link is connected when `connect` returns and raises none.
  virtual void onConnected() = 0;
  /// The connection failed or broke; `getLastError` says why. The link is closed now.
  virtual void onError() = 0;
  /// The peer closed the connection in good order. The link is closed now.
  virtual void onClosed() = 0;
  /// The link raises none; an owner may use it for a timer of its own.
  virtual void onKeepAlive() {}
  virtual void reservedSlot4() {}
  /// One whole packet on TCP; one datagram, checked for nothing, on UDP. Valid during the call.
  virtual void onData(std::string_view bytes) = 0;
  virtual void reservedSlot6() {}

 protected:
  ~IProtoLinkHandler() = default;
};
