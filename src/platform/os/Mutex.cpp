/*
 * On Windows, locks by handing the class's pointer-sized word to the system as its slim lock.
 */
#include "platform/os/Mutex.h"

#ifdef _WIN32
#include <windows.h>

namespace os {

// The casts below need the word to fit an SRWLOCK exactly.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && alignof(SRWLOCK) <= alignof(void*));

void Mutex::lock() { AcquireSRWLockExclusive(static_cast<PSRWLOCK>(slim())); }
bool Mutex::try_lock() { return TryAcquireSRWLockExclusive(static_cast<PSRWLOCK>(slim())) != 0; }
void Mutex::unlock() { ReleaseSRWLockExclusive(static_cast<PSRWLOCK>(slim())); }

}  // namespace os
#endif
