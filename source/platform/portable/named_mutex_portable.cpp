// Named mutexes within this process: enough for tests of exclusive sessions, where a second
// "process" is a second thread.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/named_mutex.h"

namespace plat {
namespace {

// State shared by all handles to one name. The fields are read and written under Table::lock;
// owner means something only while depth is above 0.
struct NamedMutex {
  std::thread::id owner;
  int depth = 0;
  bool abandoned = false;
};

struct Table {
  std::mutex lock;
  // One condition serves all mutexes, so a waiter may wake for another name's change and must test
  // its own mutex again.
  std::condition_variable changed;
  std::map<std::string, std::shared_ptr<NamedMutex>> byName;
  bool failNextWait = false;
};

// Built on first use, which C++ makes safe when several threads arrive at once.
Table& TheTable() {
  static Table table;
  return table;
}

// A handle keeps its mutex alive even after the table forgot the name.
struct Handle {
  std::shared_ptr<NamedMutex> mutex;
};

}  // namespace

// The same name gives the same mutex but a new handle each time. Creating does not acquire it.
MutexHandle CreateNamedMutex(const std::string& name) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  std::shared_ptr<NamedMutex>& entry = t.byName[name];
  if (!entry) entry = std::make_shared<NamedMutex>();
  return new Handle{entry};
}

MutexWait WaitForNamedMutex(MutexHandle handle, uint32_t timeoutMs) {
  if (!handle) return MutexWait::kFailed;
  Table& t = TheTable();
  NamedMutex& m = *static_cast<Handle*>(handle)->mutex;
  std::unique_lock<std::mutex> guard(t.lock);
  if (t.failNextWait) {
    // The forced failure applies to one wait, whichever mutex that is for.
    t.failNextWait = false;
    return MutexWait::kFailed;
  }
  const std::thread::id self = std::this_thread::get_id();
  // The owner may enter again, which only raises depth; other threads need depth 0 or an abandoned
  // mutex.
  auto available = [&] { return m.depth == 0 || m.owner == self || m.abandoned; };
  if (!t.changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), available)) return MutexWait::kTimeout;
  bool abandoned = m.abandoned;
  if (abandoned) {
    m.abandoned = false;
    // The lost owner's nested holds are dropped: an abandoned depth of 2 becomes 0 here and 1
    // below, so a single release frees it.
    m.depth = 0;
  }
  m.owner = self;
  ++m.depth;
  return abandoned ? MutexWait::kAbandoned : MutexWait::kAcquired;
}

bool ReleaseNamedMutex(MutexHandle handle) {
  if (!handle) return false;
  Table& t = TheTable();
  NamedMutex& m = *static_cast<Handle*>(handle)->mutex;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    // Only the owning thread may release, once for each successful wait.
    if (m.depth == 0 || m.owner != std::this_thread::get_id()) return false;
    --m.depth;
  }
  // Also runs while depth is still above 0; waiters then find the mutex taken and sleep on.
  t.changed.notify_all();
  return true;
}

// Frees the handle only. Ownership is not released, and the table keeps the mutex under its name.
void CloseNamedMutex(MutexHandle handle) { delete static_cast<Handle*>(handle); }

namespace fake {
void AbandonNamedMutex(const std::string& name) {
  Table& t = TheTable();
  {
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.byName.find(name);
    // Only a held mutex can be abandoned.
    if (it == t.byName.end() || it->second->depth == 0) return;
    it->second->abandoned = true;
  }
  t.changed.notify_all();
}

void FailNextMutexWait() {
  std::lock_guard<std::mutex> guard(TheTable().lock);
  TheTable().failNextWait = true;
}

bool IsNamedMutexOwned(const std::string& name) {
  std::lock_guard<std::mutex> guard(TheTable().lock);
  auto it = TheTable().byName.find(name);
  return it != TheTable().byName.end() && it->second->depth > 0 && !it->second->abandoned;
}

void ClearNamedMutexes() {
  std::lock_guard<std::mutex> guard(TheTable().lock);
  // Open handles keep their old mutex, while a later CreateNamedMutex with the same name makes a
  // separate one.
  TheTable().byName.clear();
  TheTable().failNextWait = false;
}
}  // namespace fake

}  // namespace plat
