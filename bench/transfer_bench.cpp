// What an application waits on once a page is loaded, through the source's entry point:
//   - a memory transfer of an A4 300 dpi page into 128 KiB buffers (DAT_IMAGEMEMXFER, every
//     buffer until TWRC_XFERDONE) against memcpy of the same pixel bytes, at 24, 8 and 1 bits;
//   - with --peak FILE.jpg: the peak memory of one page loaded from a JPEG file, turned a quarter
//     and taken by memory transfer, against the size of the page's bitmap (run in a fresh process;
//     Linux VmHWM minus the resident size before loading).
//   transfer_bench [--peak FILE.jpg] [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/gen_ds.h"
#include "device/image/dib.h"
#include "device/image/image_codec.h"
#include "fakes/fake_ds.h"
#include "framework/win_app.h"
#include "platform/messages.h"
#include "platform/module.h"

namespace {

const int kA4Width = 2480, kA4Height = 3508;
const size_t kBuffer = 128 * 1024;

TW_UINT16 TW_CALLINGSTYLE NullDsm(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) {
  return TWRC_SUCCESS;
}

// A device whose every image is one prepared bitmap, shared (never copied) with the transfer.
class PageDevice : public FakeDevice {
 public:
  explicit PageDevice(CGenDS* ds) : FakeDevice(ds) {}
  int GetNativeImage(CDib& out) override {
    out.Assign(page);
    return page.IsEmpty() ? 1 : 0;
  }
  CDib page;
};

class PageDS : public FakeDS {
 public:
  PageDS() : pageDevice(this) {}
  CGenDevice* GetDevice() override { return &pageDevice; }
  PageDevice pageDevice;
};

// The application object in state 6 with `page` announced; made once per process.
struct Session {
  std::unique_ptr<PageDS> ds;
  TW_IDENTITY app{};

  Session() {
    plat::fake::RegisterModule(kSourceManagerLibrary, "DSM_Entry", reinterpret_cast<void*>(&NullDsm));
    plat::fake::RegisterModule("/opt/talvo/pelvorENU.dll", "", nullptr);
    ds = std::make_unique<PageDS>();
    AfxResetInitialisationForTest();
    app.Id = 7;
    std::strcpy(app.ProductName, "bench");
    TW_IDENTITY id{};
    id.Id = 12;
    Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id);
  }
  TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return CallEntrySafely(&app, dg, dat, msg, data);
  }
  // Announces the page and moves to state 6.
  void Announce(const CDib& page) {
    PageDevice& d = ds->pageDevice;
    d.page.Assign(page);
    d.imageWidth = page.GetWidth();
    d.imageHeight = page.GetHeight();
    d.imageDepth = page.GetBitCount();
    ds->SetState(5);
    d.Announce();
    plat::Msg msg;
    msg.message = plat::kWmNull;
    TW_EVENT ev{&msg, 0};
    Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev);
  }
  // One whole memory transfer; false when it did not end with TWRC_XFERDONE.
  bool MemoryTransfer(std::vector<uint8_t>& buffer) {
    for (;;) {
      TW_IMAGEMEMXFER mx{};
      mx.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
      mx.Memory.Length = static_cast<TW_UINT32>(buffer.size());
      mx.Memory.TheMem = buffer.data();
      TW_UINT16 rc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mx);
      if (rc == TWRC_XFERDONE) break;
      if (rc != TWRC_SUCCESS || mx.Rows == 0) return false;
    }
    TW_PENDINGXFERS p{};
    ds->pageDevice.pending = 0;
    Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p);
    return true;
  }
};

// Process-long objects, never destroyed: the bitmap registry they refer to may go first at exit.
Session& TheSession() {
  static Session* session = new Session;
  return *session;
}

const CDib& A4Page(int depth) {
  static auto* pages = new std::map<int, CDib>;
  CDib& p = (*pages)[depth];
  if (p.IsEmpty()) {
    p.Create(kA4Width, kA4Height, depth, 11811, 11811);
    std::mt19937 rng(depth);
    size_t bytes = p.GetRowBytes() * p.GetHeight();
    for (size_t i = 0; i < bytes; ++i) p.GetBits()[i] = static_cast<uint8_t>(rng());
  }
  return p;
}

void BM_MemoryTransfer(benchmark::State& state) {
  int depth = static_cast<int>(state.range(0));
  const CDib& page = A4Page(depth);
  Session& s = TheSession();
  std::vector<uint8_t> buffer(kBuffer);
  for (auto _ : state) {
    state.PauseTiming();
    s.Announce(page);
    state.ResumeTiming();
    if (!s.MemoryTransfer(buffer)) state.SkipWithError("memory transfer failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.GetRowBytes() * page.GetHeight()));
}

// The yardstick: the same bytes copied row by row into the same 128 KiB buffer.
void BM_Memcpy(benchmark::State& state) {
  int depth = static_cast<int>(state.range(0));
  const CDib& page = A4Page(depth);
  size_t bytes = page.GetRowBytes() * page.GetHeight();
  std::vector<uint8_t> buffer(kBuffer);
  for (auto _ : state) {
    for (size_t done = 0; done < bytes; done += kBuffer) {
      std::memcpy(buffer.data(), page.GetBits() + done, std::min(kBuffer, bytes - done));
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

BENCHMARK(BM_MemoryTransfer)->Arg(24)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Memcpy)->Arg(24)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Collects the medians so that the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.aggregate_name == "median") {
        std::string key = r.run_name.function_name + "/" + r.run_name.args;
        medians[key] = r.GetAdjustedRealTime();
        cpuMedians[key] = r.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians, cpuMedians;
};

long StatusKb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.compare(0, std::strlen(field), field) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  }
  return -1;
}

// One page: loaded from the file turned a quarter clockwise (as the device loads a page when
// ICAP_ROTATION asks for 90 degrees), taken by memory transfer and freed. Returns the size of its
// bitmap, 0 on failure.
size_t OnePage(Session& s, const std::string& jpeg, std::vector<uint8_t>& buffer) {
  CDib page;
  if (!page.Attach(codec::ReadPageFile(jpeg, 1))) return 0;
  size_t bitmap = page.GetRowBytes() * page.GetHeight();
  s.Announce(page);
  page.Free();  // the device holds the only reference, as after loading
  bool ok = s.MemoryTransfer(buffer);
  s.ds->pageDevice.page.Free();
  return ok ? bitmap : 0;
}

int PeakMemory(const std::string& jpeg) {
  Session& s = TheSession();
  std::vector<uint8_t> buffer(kBuffer);
  // The first page also brings the code and the allocator's pools in; the figure is for the page
  // after it, as in every job past its first page. Writing 5 to clear_refs resets VmHWM.
  if (!OnePage(s, jpeg, buffer)) {
    std::fprintf(stderr, "cannot load, turn or transfer %s\n", jpeg.c_str());
    return 1;
  }
  std::ofstream("/proc/self/clear_refs") << "5";
  long before = StatusKb("VmRSS:");
  size_t bitmap = OnePage(s, jpeg, buffer);
  long peak = StatusKb("VmHWM:");
  if (!bitmap) return 1;
  double ratio = (peak - before) * 1024.0 / static_cast<double>(bitmap);
  std::printf("peak memory: load + quarter turn + memory transfer of %s\n", jpeg.c_str());
  std::printf("  bitmap %.1f MiB, peak above the resident size before the page %.1f MiB, ratio %.6f (limit 2.0)\n",
              bitmap / 1048576.0, (peak - before) / 1024.0, ratio);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--peak") == 0) return PeakMemory(argv[i + 1]);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Wall time is what a user sees on a quiet machine; on a shared one CPU time is the fair figure.
  std::printf("\nmemory transfer into 128 KiB buffers against memcpy (medians; wall time, then CPU time):\n");
  for (const char* depth : {"24", "8", "1"}) {
    std::string x = std::string("BM_MemoryTransfer/") + depth, m = std::string("BM_Memcpy/") + depth;
    double xw = reporter.medians[x], mw = reporter.medians[m], xc = reporter.cpuMedians[x], mc = reporter.cpuMedians[m];
    std::printf("  %2s-bit: wall %6.3f vs %6.3f ms ratio %.6f | cpu %6.3f vs %6.3f ms ratio %.6f (limit %s)\n", depth,
                xw, mw, mw > 0 ? xw / mw : 0.0, xc, mc, mc > 0 ? xc / mc : 0.0,
                std::strcmp(depth, "24") == 0 ? "2.0" : "1.5");
  }
  benchmark::Shutdown();
  return 0;
}
