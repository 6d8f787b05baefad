#pragma once

#include <cstdint>

namespace protocol::session {

/// Handed to the audio engine with the pull notifier; the module does nothing on either call.
class IPacketNotifyer {
 public:
  virtual void onPacketNotify(uint32_t first, uint32_t second) = 0;
  virtual void onPacketNotifyEx(uint32_t first, uint32_t second) = 0;

 protected:
  ~IPacketNotifyer() = default;
};

}  // namespace protocol::session
