// What a user waits on in the image module, each against a yardstick, in one run:
//   - a quarter turn (RotateDibCopy) of an A4 300 dpi bitmap at 24, 8 and 1 bits against memcpy of
//     the same pixel bytes into a buffer that exists, and against a copy into a new block
//     (allocate, memcpy, free), which is what a turn has to do as well;
//   - loading the A4 300 dpi colour JPEG (codec::ReadJpeg: file read, fresh bitmap, decode)
//     against libjpeg-turbo decoding the same bytes, already in memory, into a plain page buffer
//     that exists, in this process (bench/reference_decode.h);
//   - loading the A4 300 dpi G4 TIFF (codec::ReadTiff) against libtiff doing the same.
//   - loading that JPEG turned a quarter (decoded into its turned rows) against loading it and
//     then turning it.
// Each benchmark runs ours and the yardstick alternately in every iteration, so that the load of a
// shared machine falls on both alike, and reports the median of the per-iteration ratios: in wall
// time, and in CPU time (this thread's).
//   image_bench --fixtures <folder with bw-300-p1.tif and color-300-p1.jpg> [benchmark flags]
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "device/image/dib.h"
#include "device/image/image_codec.h"
#include "reference_decode.h"

namespace {

std::string g_fixtures;
const int kA4Width = 2480, kA4Height = 3508;

std::string Fixture(const char* name) { return g_fixtures + "/" + name; }

// ---------------------------------------------------------------------------------------------
// Timing of pairs

struct Cost {
  double wall = 0, cpu = 0;  // seconds
  bool ok = true;
};

double Seconds(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

template <class F>
Cost Measure(F&& f) {
  Cost c;
  double wall = Seconds(CLOCK_MONOTONIC), cpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
  c.ok = f();
  c.cpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
  c.wall = Seconds(CLOCK_MONOTONIC) - wall;
  return c;
}

struct Samples {
  std::vector<double> oursWall, oursCpu, yardWall, yardCpu;
};
std::map<std::string, Samples> g_samples;
std::vector<std::string> g_order;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (b[i] > 0) r.push_back(a[i] / b[i]);
  }
  return r;
}

// One iteration runs ours and the yardstick, in alternating order; the reported time is ours.
template <class Ours, class Yard>
void Paired(benchmark::State& state, const std::string& name, Ours ours, Yard yard) {
  if (!g_samples.count(name)) g_order.push_back(name);
  Samples& s = g_samples[name];
  size_t i = 0;
  for (auto _ : state) {
    Cost a, b;
    if (i++ % 2) {
      a = ours();
      b = yard();
    } else {
      b = yard();
      a = ours();
    }
    if (!a.ok || !b.ok) {
      state.SkipWithError("an operation failed");
      break;
    }
    s.oursWall.push_back(a.wall);
    s.oursCpu.push_back(a.cpu);
    s.yardWall.push_back(b.wall);
    s.yardCpu.push_back(b.cpu);
    state.SetIterationTime(a.wall);
  }
  state.counters["ours_ms"] = Median(s.oursWall) * 1e3;
  state.counters["yardstick_ms"] = Median(s.yardWall) * 1e3;
  state.counters["ratio_wall"] = Median(Ratios(s.oursWall, s.yardWall));
  state.counters["ratio_cpu"] = Median(Ratios(s.oursCpu, s.yardCpu));
}

// ---------------------------------------------------------------------------------------------
// Quarter turns

struct Page {
  plat::MemHandle handle = nullptr;
  const uint8_t* bits = nullptr;
  size_t bytes = 0;
};

const Page& A4Page(int depth) {
  static std::map<int, Page> pages;
  Page& p = pages[depth];
  if (!p.handle) {
    p.handle = AllocDib(depth, kA4Width, kA4Height, -1);
    auto* block = static_cast<uint8_t*>(plat::MemLock(p.handle));
    auto* hdr = reinterpret_cast<DibHeader*>(block);
    p.bits = block + DibBitsOffset(*hdr);
    p.bytes = hdr->biSizeImage;
    std::mt19937 rng(static_cast<unsigned>(depth));
    for (size_t i = 0; i < p.bytes; ++i) const_cast<uint8_t*>(p.bits)[i] = static_cast<uint8_t>(rng());
  }
  return p;
}

Cost Turn(const Page& page) {
  return Measure([&] {
    plat::MemHandle turned = RotateDibCopy(page.handle, 1);
    FreeGlobal(turned);
    return turned != nullptr;
  });
}

void BM_RotateVsMemcpy(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  const Page& page = A4Page(depth);
  std::vector<uint8_t> dest(page.bytes, 1);
  Paired(state, "rotate" + std::to_string(depth) + "/memcpy", [&] { return Turn(page); },
         [&] {
           return Measure([&] {
             std::memcpy(dest.data(), page.bits, page.bytes);
             benchmark::DoNotOptimize(dest.data());
             benchmark::ClobberMemory();
             return true;
           });
         });
}

void BM_RotateVsCopyIntoNewBlock(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  const Page& page = A4Page(depth);
  Paired(state, "rotate" + std::to_string(depth) + "/copy-into-new-block", [&] { return Turn(page); },
         [&] {
           return Measure([&] {
             plat::MemHandle copy = AllocGlobal(page.bytes);
             void* dest = plat::MemLock(copy);
             if (dest) std::memcpy(dest, page.bits, page.bytes);
             benchmark::DoNotOptimize(dest);
             benchmark::ClobberMemory();
             plat::MemUnlock(copy);
             FreeGlobal(copy);
             return dest != nullptr;
           });
         });
}

// ---------------------------------------------------------------------------------------------
// Loading

Cost LoadJpeg() {
  static const std::string path = Fixture("color-300-p1.jpg");
  return Measure([&] {
    plat::MemHandle h = codec::ReadJpeg(path);
    FreeGlobal(h);
    return h != nullptr;
  });
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// libjpeg-turbo decoding the same bytes, already in memory, into a page buffer that exists, in
// this process: the decoder's own work, without reading the file or taking fresh memory.
void BM_LoadJpegVsInProcess(benchmark::State& state) {
  const std::vector<uint8_t> file = FileBytes(Fixture("color-300-p1.jpg"));
  std::vector<uint8_t> page;
  Paired(state, "load-jpeg/libjpeg-in-process", LoadJpeg, [&] {
    return Measure([&] {
      bool ok = refdecode::DecodeJpeg(file, page);
      benchmark::DoNotOptimize(page.data());
      return ok;
    });
  });
}

// A page loaded turned a quarter (decoded band by band into its turned rows, as the device loads
// a page when ICAP_ROTATION asks for 90 degrees) against loading it and then turning it.
void BM_LoadTurnedVsLoadThenTurn(benchmark::State& state) {
  const std::string path = Fixture("color-300-p1.jpg");
  Paired(state, "load-jpeg-turned/load-then-turn",
         [&] {
           return Measure([&] {
             plat::MemHandle h = codec::ReadPageFile(path, 1);
             FreeGlobal(h);
             return h != nullptr;
           });
         },
         [&] {
           return Measure([&] {
             plat::MemHandle h = codec::ReadJpeg(path);
             plat::MemHandle turned = RotateDibCopy(h, 1);
             FreeGlobal(h);
             FreeGlobal(turned);
             return turned != nullptr;
           });
         });
}

// libtiff decoding the same bytes, already in memory, strip by strip into a page buffer that
// exists, in this process.
void BM_LoadG4VsInProcess(benchmark::State& state) {
  const std::string path = Fixture("bw-300-p1.tif");
  const std::vector<uint8_t> file = FileBytes(path);
  std::vector<uint8_t> page;
  Paired(state, "load-g4/libtiff-in-process",
         [&] {
           return Measure([&] {
             plat::MemHandle h = codec::ReadTiff(path, 0);
             FreeGlobal(h);
             return h != nullptr;
           });
         },
         [&] {
           return Measure([&] {
             bool ok = refdecode::DecodeTiff(file, page);
             benchmark::DoNotOptimize(page.data());
             return ok;
           });
         });
}

}  // namespace

BENCHMARK(BM_RotateVsMemcpy)->Arg(24)->Arg(8)->Arg(1)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateVsCopyIntoNewBlock)->Arg(24)->Arg(8)->Arg(1)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJpegVsInProcess)->UseManualTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadG4VsInProcess)->UseManualTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTurnedVsLoadThenTurn)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fixtures") == 0 && i + 1 < argc) {
      g_fixtures = argv[++i];
    } else {
      args.push_back(argv[i]);
    }
  }
  if (g_fixtures.empty()) {
    std::fprintf(stderr, "image_bench: --fixtures <folder of the A4 pages> is required\n");
    return 2;
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();

  const std::map<std::string, double> targets = {
      {"rotate24/memcpy", 3.0}, {"rotate8/memcpy", 3.0}, {"rotate1/memcpy", 6.0},
      {"load-jpeg/libjpeg-in-process", 1.15}, {"load-g4/libtiff-in-process", 1.15}};
  std::printf("\nMedians of per-iteration ratios, ours / yardstick (median times in ms):\n");
  for (const std::string& name : g_order) {
    const Samples& s = g_samples[name];
    double wall = Median(Ratios(s.oursWall, s.yardWall)), cpu = Median(Ratios(s.oursCpu, s.yardCpu));
    std::printf("ratio %-34s wall %.6f  cpu %.6f  (%8.3f ms / %8.3f ms, %zu pairs)", name.c_str(), wall, cpu,
                Median(s.oursWall) * 1e3, Median(s.yardWall) * 1e3, s.oursWall.size());
    auto t = targets.find(name);
    if (t != targets.end()) std::printf("  target <= %.2f: %s", t->second, wall <= t->second ? "met" : "NOT MET");
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
