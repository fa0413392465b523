#include "device/image/dib_reserve.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "device/image/image_codec.h"

namespace dibreserve {
namespace {

constexpr size_t kPageBytes = 4096;
constexpr size_t kCheckEveryBytes = 1 << 20;
constexpr size_t kSizeSlack = 64;

// A page loaded ahead: the file name it is loaded from without extension, with its quarter turns
// clockwise; the file it came from and its bitmap once loaded.
struct PageAhead {
  std::string base;
  int turns = 0;
  std::string file;
  plat::MemHandle page = nullptr;
  bool loading = false;
  bool loaded = false;
  bool wanted = true;  // false: freed as soon as its load ends
};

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

  // The pages ahead, in the job's order: at most kMaxPagesAhead asked for, plus one under way
  // that is no longer wanted. One worker loads them one after another.
  std::deque<PageAhead> pages;
  bool pageBusy = false;  // the worker is at work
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

std::deque<PageAhead>::iterator FindPage(Reserve& r, const std::string& base, int turns) {
  for (auto it = r.pages.begin(); it != r.pages.end(); ++it) {
    if (it->wanted && it->base == base && it->turns == turns) return it;
  }
  return r.pages.end();
}

// Loads the pages asked for, oldest first, until none waits or the reserve stops: the page after
// next starts as soon as the next one is loaded, not when the application has taken that one.
void LoadPagesWork() {
  Reserve& r = R();
  std::unique_lock<std::mutex> guard(r.lock);
  for (;;) {
    auto it = r.pages.begin();
    while (it != r.pages.end() && (it->loaded || !it->wanted)) ++it;
    if (!r.running || g_stopping.load() || it == r.pages.end()) break;
    it->loading = true;
    const std::string base = it->base;
    const int turns = it->turns;
    guard.unlock();
    std::string file = g_stopping.load() ? std::string() : codec::FindPageFile(base);
    plat::MemHandle h = file.empty() ? nullptr : codec::ReadPageFile(file, turns);
    guard.lock();
    // Only the worker removes a page that is loading.
    it = r.pages.begin();
    while (!it->loading) ++it;
    if (h && it->wanted) {
      it->page = h;
      it->file = file;
      it->loading = false;
      it->loaded = true;
    } else {
      // Not there or not loadable yet (the device loads it itself), or no longer wanted.
      if (h) plat::MemFree(h);
      r.pages.erase(it);
    }
    r.done.notify_all();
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
  for (PageAhead& p : r.pages) {
    if (p.page) plat::MemFree(p.page);
  }
  r.pages.clear();
  r.done.notify_all();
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

void PreparePage(const std::string& base, int turnsRight, const std::string& nextBase) {
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  const int turns = turnsRight & 3;
  if (!r.running || base.empty()) return;
  auto asked = [&](const PageAhead& p) {
    return p.turns == turns && (p.base == base || (!nextBase.empty() && p.base == nextBase));
  };
  // Pages never asked for: freed, or given up once their load ends.
  for (auto it = r.pages.begin(); it != r.pages.end();) {
    if (it->wanted && asked(*it)) {
      ++it;
    } else if (it->loading) {
      it->wanted = false;
      ++it;
    } else {
      if (it->page) plat::MemFree(it->page);
      it = r.pages.erase(it);
    }
  }
  for (const std::string* b : {&base, &nextBase}) {
    if (b->empty() || FindPage(r, *b, turns) != r.pages.end()) continue;
    PageAhead p;
    p.base = *b;
    p.turns = turns;
    r.pages.push_back(std::move(p));
  }
  if (r.pageBusy) return;  // the worker goes on to them
  if (r.pageWorker.joinable()) r.pageWorker.join();  // not busy: it has left its work
  r.pageBusy = true;
  try {
    r.pageWorker = std::thread(LoadPagesWork);
  } catch (...) {
    r.pageBusy = false;
    r.pages.clear();  // none is loading or loaded: the worker was not busy
  }
}

plat::MemHandle TakePage(const std::string& base, int turnsRight, std::string& file) {
  Reserve& r = R();
  std::unique_lock<std::mutex> guard(r.lock);
  const int turns = turnsRight & 3;
  if (base.empty()) return nullptr;
  auto it = FindPage(r, base, turns);
  if (it == r.pages.end()) return nullptr;
  r.done.wait(guard, [&] {
    it = FindPage(r, base, turns);
    return it == r.pages.end() || it->loaded;
  });
  if (it == r.pages.end()) return nullptr;
  plat::MemHandle h = it->page;
  file = it->file;
  r.pages.erase(it);
  return h;
}

bool Held() {
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.bytes != 0 || !r.pages.empty();
}

unsigned long TakenCount() {
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.taken;
}

}  // namespace dibreserve
