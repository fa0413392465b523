#include "device/image/dib_reserve.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace dibreserve {
namespace {

constexpr size_t kPageBytes = 4096;
constexpr size_t kCheckEveryBytes = 1 << 20;
constexpr size_t kSizeSlack = 64;

struct Reserve {
  std::mutex lock;
  std::condition_variable done;
  size_t bytes = 0;                 // the block's size; 0 when none is held
  plat::MemHandle handle = nullptr;  // null while under way
  std::thread worker;
  bool running = false;  // between Start and Stop
  bool busy = false;     // the worker is making the block
};

// Never destroyed: nothing may tear it down under a worker at process exit.
Reserve& R() {
  static Reserve* r = new Reserve;
  return *r;
}

// Set by Stop: a block under way is given up rather than finished.
std::atomic<bool> g_stopping{false};

plat::MemHandle MakeBlock(size_t bytes) {
  plat::MemHandle h = plat::MemAlloc(bytes);
  auto* p = h ? static_cast<volatile uint8_t*>(plat::MemLock(h)) : nullptr;
  if (!p) {
    if (h) plat::MemFree(h);
    return nullptr;
  }
  // The block is zero-filled already: writing a zero into every page maps it and keeps it so.
  for (size_t at = 0; at < bytes; at += kPageBytes) {
    if (at % kCheckEveryBytes == 0 && g_stopping.load(std::memory_order_relaxed)) {
      plat::MemUnlock(h);
      plat::MemFree(h);
      return nullptr;
    }
    p[at] = 0;
  }
  plat::MemUnlock(h);
  return h;
}

void Work(size_t bytes) {
  plat::MemHandle h = MakeBlock(bytes);
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  if (h) {
    r.handle = h;
  } else {
    r.bytes = 0;  // out of memory, or stopping: the next page allocates as usual
  }
  r.busy = false;
  r.done.notify_all();
}

bool Suits(size_t have, size_t want) { return have >= want && have - want <= kSizeSlack; }
}  // namespace

void Start() {
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  r.running = true;
}

void Stop() {
  Reserve& r = R();
  std::unique_lock<std::mutex> guard(r.lock);
  r.running = false;
  g_stopping = true;
  r.done.wait(guard, [&] { return !r.busy; });
  g_stopping = false;
  if (r.worker.joinable()) r.worker.join();  // it has left Work: joining cannot block
  if (r.handle) plat::MemFree(r.handle);
  r.handle = nullptr;
  r.bytes = 0;
}

void Prepare(size_t bytes) {
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  if (!r.running || r.busy || bytes == 0) return;
  if (r.handle && r.bytes == bytes) return;
  if (r.handle) plat::MemFree(r.handle);  // a page of another size
  r.handle = nullptr;
  if (r.worker.joinable()) r.worker.join();  // not busy: it has left Work
  r.bytes = bytes;
  r.busy = true;
  try {
    r.worker = std::thread(Work, bytes);
  } catch (...) {
    r.busy = false;
    r.bytes = 0;
  }
}

plat::MemHandle Take(size_t bytes) {
  Reserve& r = R();
  std::unique_lock<std::mutex> guard(r.lock);
  if (!Suits(r.bytes, bytes)) return nullptr;
  r.done.wait(guard, [&] { return !r.busy; });  // a block under way is nearly there
  if (!r.handle || !Suits(r.bytes, bytes)) return nullptr;
  plat::MemHandle h = r.handle;
  r.handle = nullptr;
  r.bytes = 0;
  return h;
}

bool Held() {
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.bytes != 0;
}

}  // namespace dibreserve
