/*
 * Serves the calling thread's message queue and its timers. StartThreadTimer files the callback
 * under the timer's id, and TimerTrampoline looks it up when the timer message is dispatched, so
 * timers fire only while messages are pumped.
 */
#include "platform/messages.h"

#include <map>
#include <mutex>

namespace plat {
namespace {
std::mutex g_timerLock;
std::map<UINT_PTR, TimerCallback> g_timers;

void CALLBACK TimerTrampoline(HWND, UINT, UINT_PTR id, DWORD time) {
  TimerCallback cb = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_timerLock);
    auto it = g_timers.find(id);
    if (it != g_timers.end()) cb = it->second;
  }
  // Called after the lock is released: a callback that starts or stops a timer takes the same
  // non-recursive mutex.
  if (cb) cb(time);
}
}  // namespace

bool PeekNextMessage(Msg& msg) { return ::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != 0; }

void DispatchMsg(const Msg& msg) {
  ::TranslateMessage(&msg);
  ::DispatchMessageA(&msg);
}

void PostQuit(int exitCode) { ::PostQuitMessage(exitCode); }

void PostWakeMessage(WindowHandle window) {
  // WM_NULL does nothing except end a wait for messages.
  if (!window || !::PostMessageA(window, WM_NULL, 0, 0)) ::PostThreadMessageA(::GetCurrentThreadId(), WM_NULL, 0, 0);
}

uintptr_t StartThreadTimer(uintptr_t requestedId, uint32_t periodMs, TimerCallback callback) {
  // Without a window the system may choose another id than requestedId; StopThreadTimer needs the
  // returned one.
  UINT_PTR id = ::SetTimer(nullptr, requestedId, periodMs, TimerTrampoline);
  if (id != 0) {
    std::lock_guard<std::mutex> lock(g_timerLock);
    g_timers[id] = callback;
  }
  return id;
}

void StopThreadTimer(uintptr_t id) {
  ::KillTimer(nullptr, id);
  std::lock_guard<std::mutex> lock(g_timerLock);
  g_timers.erase(id);
}
}  // namespace plat
