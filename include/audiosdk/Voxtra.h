#pragma once

#include <cstdint>

#include "audiosdk/Api.h"
#include "audiosdk/IVoxtraMgr.h"

extern "C" {

/// Makes sure that the channel has a session object and returns the manager, never null. Call it, and
/// `releaseVoxtra`, from one thread at a time.
VOXTRA_API protocol::audiosdk::IVoxtraMgr* VOXTRA_CALL getVoxtra(uint32_t sid);

/// Destroys the channel's session object, and the manager with the last one. Not from inside any of the channel's
/// callbacks or tasks. The library may be unloaded only once the host's task thread holds none of the module's tasks
/// any more: after the last release, run or clear that thread before unloading.
VOXTRA_API void VOXTRA_CALL releaseVoxtra(uint32_t sid);
}
