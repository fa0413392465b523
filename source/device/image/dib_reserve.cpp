#include "device/image/dib_reserve.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "device/image/image_codec.h"

namespace dibreserve {
namespace {

constexpr size_t kPageBytes = 4096;
constexpr size_t kCheckEveryBytes = 1 << 20;
constexpr size_t kSizeSlack = 64;

struct Reserve {
  std::mutex lock;
  std::condition_variable done;
  bool running = false;  // between Start and Stop

  // The block: its size (0 when none is held) and handle (null while under way).
  size_t bytes = 0;
  plat::MemHandle block = nullptr;
  bool blockBusy = false;
  std::thread blockWorker;
  unsigned long taken = 0;

  // The page: the file name it is loaded from without extension (empty when none is held), the
  // file it came from and its bitmap (both empty while under way, or when it could not be loaded).
  std::string base;
  int turns = 0;  // quarter turns clockwise the page is loaded with
  std::string file;
  plat::MemHandle page = nullptr;
  bool pageBusy = false;
  std::thread pageWorker;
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

void MakeBlockWork(size_t bytes) {
  plat::MemHandle h = MakeBlock(bytes);
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  if (h) {
    r.block = h;
  } else {
    r.bytes = 0;  // out of memory, or stopping: the next page allocates as usual
  }
  r.blockBusy = false;
  r.done.notify_all();
}

void LoadPageWork(std::string base, int turns) {
  std::string file = g_stopping.load() ? std::string() : codec::FindPageFile(base);
  plat::MemHandle h = file.empty() ? nullptr : codec::ReadPageFile(file, turns);
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  r.page = h;
  if (h) {
    r.file = file;
  } else {
    r.base.clear();  // not there or not loadable yet: the device loads it itself
  }
  r.pageBusy = false;
  r.done.notify_all();
}

bool Suits(size_t have, size_t want) { return have >= want && have - want <= kSizeSlack; }

// With r.lock held, no block held and none under way.
void StartBlock(Reserve& r, size_t bytes) {
  if (r.blockWorker.joinable()) r.blockWorker.join();  // not busy: it has left its work
  r.bytes = bytes;
  r.blockBusy = true;
  try {
    r.blockWorker = std::thread(MakeBlockWork, bytes);
  } catch (...) {
    r.blockBusy = false;
    r.bytes = 0;
  }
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
  r.done.wait(guard, [&] { return !r.blockBusy && !r.pageBusy; });
  g_stopping = false;
  // Both have left their work: joining cannot block.
  if (r.blockWorker.joinable()) r.blockWorker.join();
  if (r.pageWorker.joinable()) r.pageWorker.join();
  if (r.block) plat::MemFree(r.block);
  r.block = nullptr;
  r.bytes = 0;
  if (r.page) plat::MemFree(r.page);
  r.page = nullptr;
  r.base.clear();
  r.file.clear();
}

void Prepare(size_t bytes) {
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  if (!r.running || r.blockBusy || bytes == 0 || bytes > kMaxAheadBytes) return;
  if (r.block && r.bytes == bytes) return;
  if (r.block) plat::MemFree(r.block);  // a page of another size
  r.block = nullptr;
  StartBlock(r, bytes);
}

plat::MemHandle Take(size_t bytes) {
  Reserve& r = R();
  std::unique_lock<std::mutex> guard(r.lock);
  if (!Suits(r.bytes, bytes)) return nullptr;
  r.done.wait(guard, [&] { return !r.blockBusy; });  // a block under way is nearly there
  if (!r.block || !Suits(r.bytes, bytes)) return nullptr;
  plat::MemHandle h = r.block;
  const size_t have = r.bytes;
  ++r.taken;
  r.block = nullptr;
  r.bytes = 0;
  // While the next page loads ahead, pages are waiting: start on the block for the one after it
  // at once, so that it is made while this one is filled. Otherwise pages arrive one by one, and
  // the block is made after the page is served, not while the application waits for it.
  if (r.running && r.pageBusy) StartBlock(r, have);
  return h;
}

void PreparePage(const std::string& base, int turnsRight) {
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  const int turns = turnsRight & 3;
  if (!r.running || r.pageBusy || base.empty() || (r.base == base && r.turns == turns)) return;
  if (r.page) plat::MemFree(r.page);  // another page, never asked for
  r.page = nullptr;
  r.file.clear();
  if (r.pageWorker.joinable()) r.pageWorker.join();  // not busy: it has left its work
  r.base = base;
  r.turns = turns;
  r.pageBusy = true;
  try {
    r.pageWorker = std::thread(LoadPageWork, base, turns);
  } catch (...) {
    r.pageBusy = false;
    r.base.clear();
  }
}

plat::MemHandle TakePage(const std::string& base, int turnsRight, std::string& file) {
  Reserve& r = R();
  std::unique_lock<std::mutex> guard(r.lock);
  const int turns = turnsRight & 3;
  if (base.empty() || r.base != base || r.turns != turns) return nullptr;
  r.done.wait(guard, [&] { return !r.pageBusy; });
  if (r.base != base || r.turns != turns || !r.page) return nullptr;
  plat::MemHandle h = r.page;
  file = r.file;
  r.page = nullptr;
  r.base.clear();
  r.file.clear();
  return h;
}

bool Held() {
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.bytes != 0 || !r.base.empty();
}

unsigned long TakenCount() {
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.taken;
}

}  // namespace dibreserve
