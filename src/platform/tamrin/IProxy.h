#pragma once

#include <cstdint>
#include <string>

namespace protocol {

/// How the host reaches the network, as its user set it. The password is a secret: nothing logs or shows it.
struct ProxyConfig {
  enum Type : uint32_t { kNone = 0, kSocks5 = 1, kHttp = 2 };

  uint32_t type = kNone;   ///< Non-zero when a proxy is in use.
  std::u16string address;  ///< A name or a dotted address.
  uint32_t port = 0;
  std::u16string user;
  std::u16string password;
};

/// The host's proxy setting. The host implements it and keeps it alive while a channel may read it.
class IProxy {
 public:
  virtual ~IProxy() = default;
  virtual void reservedSlot1() {}
  virtual void reservedSlot2() {}
  virtual void reservedSlot3() {}
  /// A copy of the current setting; any thread.
  virtual ProxyConfig getProxyConfig() const = 0;
};

}  // namespace protocol
