/*
 * Takes the slim lock in shared mode on Windows; a shared hold must end in `unlock_shared`, not
 * the exclusive release.
 */
#include "platform/os/SharedMutex.h"

#ifdef _WIN32
#include <windows.h>

namespace os {

void SharedMutex::lock_shared() { AcquireSRWLockShared(static_cast<PSRWLOCK>(slim())); }
bool SharedMutex::try_lock_shared() { return TryAcquireSRWLockShared(static_cast<PSRWLOCK>(slim())) != 0; }
void SharedMutex::unlock_shared() { ReleaseSRWLockShared(static_cast<PSRWLOCK>(slim())); }

}  // namespace os
#endif
