// The calling thread's message queue and thread timers (Win32 on Windows; an in-memory queue in
// the portable build, driven by tests).
#pragma once
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

namespace plat {

#ifdef _WIN32
using Msg = ::MSG;
using WindowHandle = HWND;
constexpr uint32_t kWmNull = WM_NULL;
constexpr uint32_t kWmTimer = WM_TIMER;
constexpr uint32_t kWmQuit = WM_QUIT;
#else
using WindowHandle = void*;
// Same field names as the Win32 MSG structure.
struct Msg {
  WindowHandle hwnd = nullptr;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  uint32_t time = 0;
};
constexpr uint32_t kWmNull = 0x0000;
constexpr uint32_t kWmTimer = 0x0113;
constexpr uint32_t kWmQuit = 0x0012;
#endif

// Removes the next message of the calling thread's queue (any window, any message).
bool PeekNextMessage(Msg& msg);
// Translates and dispatches a message to its window procedure or timer callback.
void DispatchMsg(const Msg& msg);
// Posts WM_QUIT with the exit code to the calling thread.
void PostQuit(int exitCode);
// Posts WM_NULL to the window (null: to the calling thread), so that a message loop waiting for
// its next message runs once.
void PostWakeMessage(WindowHandle window);

// Starts a thread timer without a window. The callback receives the system time of the tick.
// Returns the id the system assigned (0 on failure).
using TimerCallback = void (*)(uint32_t time);
uintptr_t StartThreadTimer(uintptr_t requestedId, uint32_t periodMs, TimerCallback callback);
void StopThreadTimer(uintptr_t id);

#ifndef _WIN32
// Portable build only: test access to the simulated queue and timers.
namespace fake {
void PostMsg(const Msg& msg);
int PendingCount();
void Clear();
// Messages handed to DispatchMsg, in order.
int DispatchedCount();
uint32_t LastDispatched();
bool TimerActive(uintptr_t id);
int ActiveTimerCount();
// Runs the callback of every active timer once, as a WM_TIMER dispatch would.
void FireTimers(uint32_t time);
}  // namespace fake
#endif

}  // namespace plat
