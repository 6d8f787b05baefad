#include "audiosdk/Voxtra.h"
#include "session/Voxtra.h"
#include "session/VoxtraMgr.h"

extern "C" {

VOXTRA_API protocol::audiosdk::IVoxtraMgr* VOXTRA_CALL getVoxtra(uint32_t sid) { return VoxtraMgr::getInstance(sid); }

VOXTRA_API void VOXTRA_CALL releaseVoxtra(uint32_t sid) { VoxtraMgr::release(sid); }
}
