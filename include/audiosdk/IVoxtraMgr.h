#pragma once

#include <cstdint>

namespace protocol::audiosdk {

class IVoxtra;

/// The process's channels. One thread at a time: the manager takes no lock.
class IVoxtraMgr {
 public:
  /// The channel's session object, made now if the channel has none; never null. The manager owns it until
  /// `releaseVoxtra` of the channel.
  virtual IVoxtra* getVoxtra(uint32_t sid) = 0;
  virtual uint32_t getVoxtraCount() = 0;

 protected:
  // Only the module destroys its manager.
  ~IVoxtraMgr() = default;
};

}  // namespace protocol::audiosdk
