// Waiting on the application's thread for an event from another thread or the file system while
// the thread's message queue stays served: the wait ends at the first of a signal, a new message
// or the time limit.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace plat {

// A flag that any thread may raise and the waiting thread takes (an auto-reset event).
class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void Set();
  // Whether it was raised since the last call; lowers it.
  bool Take();
  bool IsRaised() const { return m_bRaised.load(); }
  void* Handle() const { return m_handle; }

 private:
  void* m_handle = nullptr;
  std::atomic<bool> m_bRaised{false};
};

// Raised when a file in a folder is created, renamed, grows or is written (not in sub-folders).
class FolderWatch {
 public:
  FolderWatch() = default;
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Starts watching (an earlier watch ends); false when the folder cannot be watched.
  bool Start(const std::string& folder);
  void Stop();
  bool IsActive() const { return m_handle != nullptr; }
  // Whether a change happened since the last call; watches on.
  bool Take();
  void* Handle() const { return m_handle; }

 private:
  void* m_handle = nullptr;
};

enum class WakeReason { kTimeout, kSignal, kFolder, kMessage };

// Waits up to ms for the signal, the folder watch (either may be null or inactive) or a message
// in the calling thread's queue. Messages are left in the queue for the caller to pump.
WakeReason WaitForWake(WakeSignal* signal, FolderWatch* folder, uint32_t ms);

}  // namespace plat
