/*
 * Lets a thread sleep until a signal is raised, a watched folder changes, a window message arrives
 * or the time runs out. WaitForWake only names the reason; the caller then calls Take on the
 * signal or the watch to consume it.
 */
#include "platform/wake_wait.h"

#include <windows.h>

namespace plat {

WakeSignal::WakeSignal() { m_handle = ::CreateEventA(nullptr, FALSE, FALSE, nullptr); }
WakeSignal::~WakeSignal() {
  if (m_handle) ::CloseHandle(m_handle);
}
void WakeSignal::Set() {
  m_bRaised = true;
  if (m_handle) ::SetEvent(m_handle);
}
bool WakeSignal::Take() {
  // Reset before the flag is read: a Set in between costs one extra wake-up, while the other order
  // could lose its event.
  if (m_handle) ::ResetEvent(m_handle);
  return m_bRaised.exchange(false);
}

FolderWatch::~FolderWatch() { Stop(); }

bool FolderWatch::Start(const std::string& folder) {
  Stop();
  HANDLE h = ::FindFirstChangeNotificationA(
      folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
  if (h == INVALID_HANDLE_VALUE) return false;
  m_handle = h;
  return true;
}

void FolderWatch::Stop() {
  if (m_handle) ::FindCloseChangeNotification(m_handle);
  m_handle = nullptr;
}

bool FolderWatch::Take() {
  if (!m_handle) return false;
  if (::WaitForSingleObject(m_handle, 0) != WAIT_OBJECT_0) return false;
  // Rearms the watch; until then the handle stays signalled and each wait returns at once.
  if (!::FindNextChangeNotification(m_handle)) Stop();
  return true;
}

WakeReason WaitForWake(WakeSignal* signal, FolderWatch* folder, uint32_t ms) {
  HANDLE handles[2];
  WakeReason reasons[2];
  DWORD count = 0;
  if (signal && signal->Handle()) {
    handles[count] = signal->Handle();
    reasons[count++] = WakeReason::kSignal;
  }
  if (folder && folder->IsActive()) {
    handles[count] = folder->Handle();
    reasons[count++] = WakeReason::kFolder;
  }
  DWORD r = ::MsgWaitForMultipleObjectsEx(count, count ? handles : nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  // With both handles, 0 and 1 are their places in the array and 2 means a message.
  if (r < WAIT_OBJECT_0 + count) return reasons[r - WAIT_OBJECT_0];
  if (r == WAIT_OBJECT_0 + count) return WakeReason::kMessage;
  return WakeReason::kTimeout;
}

}  // namespace plat
