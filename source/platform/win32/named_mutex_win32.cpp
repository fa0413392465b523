/*
 * Wraps named mutexes, which processes can share; the thread that acquired one must also release
 * it.
 */
#include "platform/named_mutex.h"

#include <windows.h>

namespace plat {

MutexHandle CreateNamedMutex(const std::string& name) { return ::CreateMutexA(nullptr, FALSE, name.c_str()); }

MutexWait WaitForNamedMutex(MutexHandle mutex, uint32_t timeoutMs) {
  switch (::WaitForSingleObject(static_cast<HANDLE>(mutex), timeoutMs)) {
    case WAIT_OBJECT_0: return MutexWait::kAcquired;
    // The earlier owner ended without releasing. The caller owns the mutex now, as with kAcquired,
    // but the data it guards may be half changed.
    case WAIT_ABANDONED: return MutexWait::kAbandoned;
    case WAIT_TIMEOUT: return MutexWait::kTimeout;
    default: return MutexWait::kFailed;
  }
}

bool ReleaseNamedMutex(MutexHandle mutex) { return mutex && ::ReleaseMutex(static_cast<HANDLE>(mutex)) != 0; }

void CloseNamedMutex(MutexHandle mutex) {
  if (mutex) ::CloseHandle(static_cast<HANDLE>(mutex));
}

}  // namespace plat
