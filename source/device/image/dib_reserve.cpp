#include "device/image/dib_reserve.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace dibreserve {
namespace {

constexpr size_t kMaxBlocks = 2;
constexpr size_t kPageBytes = 4096;
constexpr size_t kCheckEveryBytes = 1 << 20;

// Set by Stop: a block under way is given up rather than finished.
std::atomic<bool> g_stopping{false};

struct Block {
  size_t bytes;
  plat::MemHandle handle;  // null while queued or under way
};

struct Reserve {
  std::mutex lock;
  std::condition_variable done;
  std::vector<Block> blocks;
  std::vector<size_t> recent;  // sizes the allocation asked for, newest first
  std::thread worker;
  bool running = false;  // between Start and Stop
  bool busy = false;     // the worker thread is working through the queued blocks
};

// Never destroyed: nothing may tear it down under a worker at process exit.
Reserve& R() {
  static Reserve* r = new Reserve;
  return *r;
}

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

// The worker: makes the queued blocks one after the other.
void Work() {
  Reserve& r = R();
  std::unique_lock<std::mutex> guard(r.lock);
  for (;;) {
    auto queued = std::find_if(r.blocks.begin(), r.blocks.end(), [](const Block& b) { return !b.handle; });
    if (queued == r.blocks.end() || !r.running) break;
    size_t bytes = queued->bytes;
    guard.unlock();
    plat::MemHandle h = MakeBlock(bytes);
    guard.lock();
    // Stop waits for the worker, so the queue entry is still there.
    auto it = std::find_if(r.blocks.begin(), r.blocks.end(),
                           [&](const Block& b) { return !b.handle && b.bytes == bytes; });
    if (h) {
      it->handle = h;
    } else {
      r.blocks.erase(it);  // out of memory, or stopping: the next page allocates as usual
      break;
    }
    r.done.notify_all();
  }
  // Blocks still queued when the worker gives up are dropped.
  r.blocks.erase(std::remove_if(r.blocks.begin(), r.blocks.end(), [](const Block& b) { return !b.handle; }),
                 r.blocks.end());
  r.busy = false;
  r.done.notify_all();
}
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
  for (const Block& b : r.blocks) plat::MemFree(b.handle);
  r.blocks.clear();
  r.recent.clear();  // the next job learns its own page sizes
}

void PrepareAgain() {
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  if (!r.running) return;
  bool queued = false;
  for (size_t bytes : r.recent) {
    bool held = std::any_of(r.blocks.begin(), r.blocks.end(), [&](const Block& b) { return b.bytes == bytes; });
    if (held || r.blocks.size() >= kMaxBlocks) continue;
    r.blocks.push_back({bytes, nullptr});
    queued = true;
  }
  if (!queued || r.busy) return;  // a busy worker picks the new entries up
  if (r.worker.joinable()) r.worker.join();  // not busy: it has left Work
  try {
    r.busy = true;
    r.worker = std::thread(Work);
  } catch (...) {
    r.busy = false;
    r.blocks.erase(std::remove_if(r.blocks.begin(), r.blocks.end(), [](const Block& b) { return !b.handle; }),
                   r.blocks.end());
  }
}

plat::MemHandle Take(size_t bytes) {
  Reserve& r = R();
  std::unique_lock<std::mutex> guard(r.lock);
  auto known = std::find(r.recent.begin(), r.recent.end(), bytes);
  if (known != r.recent.end()) r.recent.erase(known);
  r.recent.insert(r.recent.begin(), bytes);
  if (r.recent.size() > kMaxBlocks) r.recent.pop_back();
  for (;;) {
    auto it = std::find_if(r.blocks.begin(), r.blocks.end(), [&](const Block& b) { return b.bytes == bytes; });
    if (it == r.blocks.end()) return nullptr;
    if (!it->handle) {
      r.done.wait(guard);  // until the worker finished a block or gave up
      continue;
    }
    plat::MemHandle h = it->handle;
    r.blocks.erase(it);
    return h;
  }
}

int HeldCount() {
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  return static_cast<int>(r.blocks.size());
}

}  // namespace dibreserve
