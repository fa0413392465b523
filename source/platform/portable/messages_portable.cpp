/*
 * Simulates a thread's message queue and its timers. Posted messages wait in order until
 * PeekNextMessage removes them, and the caller passes them on to DispatchMsg. No clock drives the
 * timers: a callback runs when a timer message with its id is dispatched or when a test calls
 * FireTimers.
 */
#include "platform/messages.h"

#include <deque>
#include <map>

namespace plat {
namespace {
// The portable build runs the core single-threaded in tests: one simulated queue.
std::deque<Msg> g_queue;
std::map<uintptr_t, TimerCallback> g_timers;
uintptr_t g_nextTimerId = 0x7f00;
int g_dispatched = 0;
uint32_t g_lastDispatched = 0;
}  // namespace

bool PeekNextMessage(Msg& msg) {
  if (g_queue.empty()) return false;
  msg = g_queue.front();
  g_queue.pop_front();
  return true;
}

void DispatchMsg(const Msg& msg) {
  ++g_dispatched;
  g_lastDispatched = msg.message;
  if (msg.message == kWmTimer) {
    // For a timer message wParam holds the timer's id. An id no longer in the map is ignored,
    // though the message has been counted.
    auto it = g_timers.find(msg.wParam);
    if (it != g_timers.end()) it->second(msg.time);
  }
}

void PostQuit(int exitCode) {
  Msg m;
  m.message = kWmQuit;
  m.wParam = static_cast<uintptr_t>(exitCode);
  g_queue.push_back(m);
}

void PostWakeMessage(WindowHandle window) {
  Msg m;
  m.hwnd = window;
  m.message = kWmNull;
  g_queue.push_back(m);
}

uintptr_t StartThreadTimer(uintptr_t, uint32_t, TimerCallback callback) {
  // The requested id and interval are not used. Clear does not reset the counter, so ids from
  // before it are not given out again.
  uintptr_t id = ++g_nextTimerId;
  g_timers[id] = callback;
  return id;
}

void StopThreadTimer(uintptr_t id) { g_timers.erase(id); }

namespace fake {
void PostMsg(const Msg& msg) { g_queue.push_back(msg); }
int PendingCount() { return static_cast<int>(g_queue.size()); }
void Clear() {
  g_queue.clear();
  g_timers.clear();
  g_dispatched = 0;
  g_lastDispatched = 0;
}
int DispatchedCount() { return g_dispatched; }
uint32_t LastDispatched() { return g_lastDispatched; }
bool TimerActive(uintptr_t id) { return g_timers.count(id) != 0; }
int ActiveTimerCount() { return static_cast<int>(g_timers.size()); }
void FireTimers(uint32_t time) {
  // Callbacks may start or stop timers, which would disturb a loop over the map itself. Timers
  // they start wait for the next call.
  auto copy = g_timers;
  for (auto& t : copy) t.second(time);
}
}  // namespace fake
}  // namespace plat
