#include "device/image/dib_reserve.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "device/image/image_codec.h"
#include "platform/file_read.h"

namespace dibreserve {
namespace {

constexpr size_t kPageBytes = 4096;
constexpr size_t kCheckEveryBytes = 1 << 20;
constexpr size_t kSizeSlack = 64;
// Uploads remembered at once: a job's scanner sends one page at a time, a few at most.
constexpr size_t kMaxUploads = 16;
// A load that has caught up with its upload waits for the receiver's word that more was written
// (UploadGrows) or that the upload ended; it looks at the file again after this long in any case,
// which costs little while an upload stalls.
constexpr auto kArrivalPoll = std::chrono::milliseconds(20);

enum class UploadState { kReceiving, kComplete, kBroken };

// A file the receiver is storing or has stored during this job, numbered in the order they began.
struct Upload {
  std::string file;
  UploadState state = UploadState::kReceiving;
  unsigned long serial = 0;
};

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
  unsigned long upload = 0;  // loaded while this upload arrives (0: from a complete file)
};

struct Reserve {
  std::mutex lock;
  std::condition_variable done;  // a block or a page is ready, a load ended, an upload moved on
  std::condition_variable work;  // there is work for the workers, or they are to leave
  bool running = false;  // between Start and Stop
  bool quit = false;     // the workers leave (Stop)

  // The block: its size (0 when none is held) and handle (null while under way).
  size_t bytes = 0;
  plat::MemHandle block = nullptr;
  bool blockBusy = false;   // asked for or being made
  bool blockAsked = false;  // the worker has not begun it yet
  std::thread blockWorker;
  unsigned long taken = 0;

  // The pages ahead, in the job's order: at most kMaxPagesAhead asked for, plus one under way
  // that is no longer wanted. One worker loads them one after another.
  std::deque<PageAhead> pages;
  bool pageBusy = false;  // the worker is loading a page
  std::thread pageWorker;

  // The receiver's uploads, and the page the device waits for: it loads while its upload arrives.
  std::deque<Upload> uploads;
  unsigned long lastUpload = 0;
  std::string expected;
  int expectedTurns = 0;
};

// Never destroyed: nothing may tear it down under a worker at process exit.
Reserve& R() {
  static Reserve* r = new Reserve;
  return *r;
}

// Set by Stop: a block under way is given up rather than finished, a load that waits for its
// upload gives up.
std::atomic<bool> g_stopping{false};
// Counts the receiver's words that an upload grew: a load that read to the end of what was there
// waits until the count moves on from what it was before that read.
std::atomic<unsigned long> g_growth{0};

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

// The block worker: makes each block asked for, until Stop.
void BlockWork() {
  Reserve& r = R();
  std::unique_lock<std::mutex> guard(r.lock);
  for (;;) {
    r.work.wait(guard, [&] { return r.quit || r.blockAsked; });
    if (r.quit) break;
    r.blockAsked = false;
    const size_t bytes = r.bytes;
    guard.unlock();
    plat::MemHandle h = MakeBlock(bytes);
    guard.lock();
    if (h) {
      r.block = h;
    } else {
      r.bytes = 0;  // out of memory, or stopping: the next page allocates as usual
    }
    r.blockBusy = false;
    r.done.notify_all();
  }
}

// Whether two names are one file: separators alike, and on Windows letters of either case.
bool SameFile(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x == '/') x = '\\';
    if (y == '/') y = '\\';
#ifdef _WIN32
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
#endif
    if (x != y) return false;
  }
  return true;
}

// The page file of `base` that `file` names (base with ".jpg" or ".tif"), or empty.
std::string PageFileOf(const std::string& base, const std::string& file) {
  for (const char* ext : {".jpg", ".tif"}) {
    if (SameFile(base + ext, file)) return base + ext;
  }
  return std::string();
}

const Upload* FindUpload(const Reserve& r, unsigned long serial) {
  for (const Upload& u : r.uploads) {
    if (u.serial == serial) return &u;
  }
  return nullptr;
}

std::deque<PageAhead>::iterator FindPage(Reserve& r, const std::string& base, int turns) {
  for (auto it = r.pages.begin(); it != r.pages.end(); ++it) {
    if (it->wanted && it->base == base && it->turns == turns) return it;
  }
  return r.pages.end();
}

// A page file read while its upload arrives: at the end of what is written so far it waits for
// more, until the upload has ended (or broke off, or the reserve stops).
class ArrivingFile : public codec::ByteStream {
 public:
  explicit ArrivingFile(unsigned long upload) : m_nUpload(upload) {}
  bool Open(const std::string& file) { return m_file.Open(file); }

  long long Read(void* buffer, size_t size) override {
    for (;;) {
      const unsigned long growth = g_growth.load();
      long long got = m_file.Read(buffer, size);
      if (got != 0) return got;
      UploadState state = UploadState::kBroken;
      if (!WaitForChange(growth, state)) return -1;
      if (state == UploadState::kComplete) return m_file.Read(buffer, size);  // its last bytes, or the end
    }
  }

  // Waits until the upload has ended; whether it is complete.
  bool WaitForEnd() {
    UploadState state = UploadState::kReceiving;
    while (state == UploadState::kReceiving) {
      if (!WaitForChange(g_growth.load(), state)) return false;
    }
    return state == UploadState::kComplete;
  }

 private:
  // Waits until the upload grew past `growth` or ended (at most kArrivalPoll) and gives its
  // state; false when it is gone or broken, or the reserve stops.
  bool WaitForChange(unsigned long growth, UploadState& state) {
    Reserve& r = R();
    std::unique_lock<std::mutex> guard(r.lock);
    for (int round = 0;; ++round) {
      const Upload* u = FindUpload(r, m_nUpload);
      if (!u || u->state == UploadState::kBroken || g_stopping.load() || !r.running) return false;
      state = u->state;
      if (state == UploadState::kComplete || g_growth.load() != growth || round > 0) return true;
      r.done.wait_for(guard, kArrivalPoll);
    }
  }

  plat::GrowingFile m_file;
  unsigned long m_nUpload;
};

// Loads a page while its upload arrives: a JPEG file is decoded as its bytes come, a TIFF file
// (read from anywhere in it) once it is complete.
plat::MemHandle LoadArriving(const std::string& file, unsigned long upload, int turns) {
  ArrivingFile in(upload);
  if (!in.Open(file)) return nullptr;
  const bool jpeg = file.size() >= 4 && file.compare(file.size() - 4, 4, ".jpg") == 0;
  if (jpeg) return codec::ReadJpegStream(in, codec::kMaxDibBytes, turns);
  return in.WaitForEnd() ? codec::ReadPageFile(file, turns) : nullptr;
}

std::deque<PageAhead>::iterator NextToLoad(Reserve& r) {
  auto it = r.pages.begin();
  while (it != r.pages.end() && (it->loaded || it->loading || !it->wanted)) ++it;
  return it;
}

// The page worker: loads the pages asked for, oldest first, until Stop. The page after next starts
// as soon as the next one is loaded, not when the application has taken that one.
void PageWork() {
  Reserve& r = R();
  std::unique_lock<std::mutex> guard(r.lock);
  for (;;) {
    if (r.quit) break;
    auto it = NextToLoad(r);
    if (!r.running || g_stopping.load() || it == r.pages.end()) {
      r.pageBusy = false;
      r.done.notify_all();
      r.work.wait(guard);
      continue;
    }
    r.pageBusy = true;
    it->loading = true;
    const std::string base = it->base;
    const int turns = it->turns;
    const std::string arriving = it->file;
    const unsigned long upload = it->upload;
    guard.unlock();
    std::string file;
    plat::MemHandle h = nullptr;
    if (upload != 0) {
      file = arriving;
      h = LoadArriving(file, upload, turns);
    } else {
      file = g_stopping.load() ? std::string() : codec::FindPageFile(base);
      h = file.empty() ? nullptr : codec::ReadPageFile(file, turns);
    }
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
  if (!r.blockWorker.joinable()) return;  // no worker: blocks are allocated as they are needed
  r.bytes = bytes;
  r.blockBusy = true;
  r.blockAsked = true;
  r.work.notify_all();
}

// With r.lock held: asks the worker for a page of `base` that loads while `upload` arrives,
// unless that page is asked for already.
void LoadWhileArriving(Reserve& r, const std::string& base, int turns, const Upload& upload) {
  if (!r.pageWorker.joinable() || FindPage(r, base, turns) != r.pages.end()) return;
  PageAhead p;
  p.base = base;
  p.turns = turns;
  p.file = PageFileOf(base, upload.file);
  p.upload = upload.serial;
  r.pages.push_back(std::move(p));
  r.work.notify_all();
}
}  // namespace

void Start() {
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  r.running = true;
  // The workers live as long as the job: starting a thread is slow on some systems (Wine), and is
  // kept out of the moments when the application waits for a page.
  try {
    if (!r.blockWorker.joinable()) r.blockWorker = std::thread(BlockWork);
    if (!r.pageWorker.joinable()) r.pageWorker = std::thread(PageWork);
  } catch (...) {
    // Without a worker nothing is made ahead: pages are loaded as they are asked for.
  }
}

void Stop() {
  Reserve& r = R();
  std::unique_lock<std::mutex> guard(r.lock);
  r.running = false;
  g_stopping = true;
  r.done.notify_all();  // a load waiting for its upload gives up
  r.work.notify_all();
  r.done.wait(guard, [&] { return !r.blockBusy && !r.pageBusy; });
  r.blockAsked = false;
  r.quit = true;
  r.work.notify_all();
  std::thread blockWorker = std::move(r.blockWorker);
  std::thread pageWorker = std::move(r.pageWorker);
  guard.unlock();
  if (blockWorker.joinable()) blockWorker.join();
  if (pageWorker.joinable()) pageWorker.join();
  guard.lock();
  r.quit = false;
  g_stopping = false;
  if (r.block) plat::MemFree(r.block);
  r.block = nullptr;
  r.bytes = 0;
  for (PageAhead& p : r.pages) {
    if (p.page) plat::MemFree(p.page);
  }
  r.pages.clear();
  r.uploads.clear();
  r.expected.clear();
  r.done.notify_all();
}

void Prepare(size_t bytes) {
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  if (!r.running || r.blockBusy || bytes == 0 || bytes > kMaxAheadBytes) return;
  if (r.block && r.bytes == bytes) return;
  if (r.block) plat::MemFree(r.block);  // a page of another size
  r.block = nullptr;
  r.bytes = 0;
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
  if (!r.running || base.empty() || !r.pageWorker.joinable()) return;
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
  r.work.notify_all();
}

void ExpectPage(const std::string& base, int turnsRight) {
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  if (!r.running || base.empty()) return;
  r.expected = base;
  r.expectedTurns = turnsRight & 3;
  for (auto it = r.uploads.rbegin(); it != r.uploads.rend(); ++it) {
    if (it->state == UploadState::kReceiving && !PageFileOf(base, it->file).empty()) {
      LoadWhileArriving(r, base, r.expectedTurns, *it);
      break;
    }
  }
}

void UploadBegins(const std::string& file) {
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  if (!r.running) return;
  // The same file stored again: a load reading the earlier upload cannot trust its bytes.
  for (Upload& u : r.uploads) {
    if (SameFile(u.file, file)) u.state = UploadState::kBroken;
  }
  if (r.uploads.size() >= kMaxUploads) r.uploads.pop_front();
  Upload u;
  u.file = file;
  u.serial = ++r.lastUpload;
  r.uploads.push_back(u);
  if (!r.expected.empty() && !PageFileOf(r.expected, file).empty()) {
    LoadWhileArriving(r, r.expected, r.expectedTurns, r.uploads.back());
  }
  r.done.notify_all();
}

void UploadGrows() {
  g_growth.fetch_add(1);
  // Taken and let go, so that a load between its look at the count and its wait hears of it.
  Reserve& r = R();
  { std::lock_guard<std::mutex> guard(r.lock); }
  r.done.notify_all();
}

void UploadEnds(const std::string& file, bool complete) {
  Reserve& r = R();
  std::lock_guard<std::mutex> guard(r.lock);
  for (auto it = r.uploads.rbegin(); it != r.uploads.rend(); ++it) {
    if (it->state == UploadState::kReceiving && SameFile(it->file, file)) {
      it->state = complete ? UploadState::kComplete : UploadState::kBroken;
      break;
    }
  }
  r.done.notify_all();
}

plat::MemHandle TakePage(const std::string& base, int turnsRight, std::string& file) {
  Reserve& r = R();
  std::unique_lock<std::mutex> guard(r.lock);
  const int turns = turnsRight & 3;
  if (base.empty()) return nullptr;
  auto it = FindPage(r, base, turns);
  if (it == r.pages.end()) return nullptr;
  // A page whose upload is still arriving is not waited for: the caller goes on waiting for its file.
  if (!it->loaded && it->upload != 0) {
    const Upload* u = FindUpload(r, it->upload);
    if (u && u->state == UploadState::kReceiving) return nullptr;
  }
  r.done.wait(guard, [&] {
    it = FindPage(r, base, turns);
    return it == r.pages.end() || it->loaded;
  });
  if (it == r.pages.end()) return nullptr;
  plat::MemHandle h = it->page;
  file = it->file;
  r.pages.erase(it);
  if (r.expected == base) r.expected.clear();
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
