#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "audiosdk/IVoxtraMgr.h"
#include "session/Voxtra.h"

/// The process's channels, one session object per channel id. The exports reach it; it takes no lock, so the host
/// calls it from one thread at a time.
class VoxtraMgr final : public protocol::audiosdk::IVoxtraMgr {
 public:
  /// Makes the manager on first use, and a session object for the channel if it has none.
  static VoxtraMgr* getInstance(uint32_t sid);
  /// Destroys the channel's object, and the manager with the last one.
  static void release(uint32_t sid);

  VoxtraMgr();
  VoxtraMgr(const VoxtraMgr&) = delete;
  VoxtraMgr& operator=(const VoxtraMgr&) = delete;
  ~VoxtraMgr();

  Voxtra* getVoxtra(uint32_t sid) override;
  uint32_t getVoxtraCount() override;

  Voxtra* addModlue(uint32_t sid);

  /// Moves the object of the alias `asid` to `sid`. An object that `sid` held before stays alive, since the host may
  /// still hold it, and goes with the manager.
  void rebind(uint32_t sid, uint32_t asid);

 private:
  std::map<uint32_t, std::unique_ptr<Voxtra>> m_channels;
  // Objects that a rebind took the channel id from.
  std::vector<std::unique_ptr<Voxtra>> m_displaced;
};
