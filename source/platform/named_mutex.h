// Named system mutexes shared by every process of the user's session (Win32 on Windows; an
// in-process table in the portable build, with test access to abandoned owners and failures).
#pragma once
#include <cstdint>
#include <string>

namespace plat {

using MutexHandle = void*;

enum class MutexWait {
  kAcquired,   // the caller owns the mutex now
  kAbandoned,  // the caller owns it; its previous owner ended without releasing it
  kTimeout,    // another owner kept it for the whole wait
  kFailed,     // the wait itself failed
};

// Opens the mutex of that name, creating it not owned when it does not exist yet; null on failure.
MutexHandle CreateNamedMutex(const std::string& name);
// Waits up to timeoutMs for ownership. Ownership belongs to the calling thread and nests.
MutexWait WaitForNamedMutex(MutexHandle mutex, uint32_t timeoutMs);
// Gives up one level of ownership held by the calling thread; false when it held none.
bool ReleaseNamedMutex(MutexHandle mutex);
void CloseNamedMutex(MutexHandle mutex);

#ifndef _WIN32
// Portable build only.
namespace fake {
// The owner of the named mutex ends without releasing it: the next wait reports kAbandoned.
void AbandonNamedMutex(const std::string& name);
// The next wait on any mutex fails.
void FailNextMutexWait();
// Whether the named mutex exists and is owned by some thread.
bool IsNamedMutexOwned(const std::string& name);
// Forgets every mutex (handles still open stay valid but unnamed).
void ClearNamedMutexes();
}  // namespace fake
#endif

}  // namespace plat
