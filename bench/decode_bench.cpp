// Decode time of received page files in this build (run the Windows build under Wine): each file
// read with the source's own reader, and the steps it is made of timed alone: reading the file,
// decoding from memory, and allocating and touching a bitmap of the same size.
// usage: decode_bench FILE... [--runs N]; prints "decode <file> median <ms> ..." lines.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/image/image_codec.h"
#include "platform/file_read.h"
#include "platform/global_memory.h"

#include "file_runs.h"

namespace {
using filebench::IsTiff;
using filebench::Now;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  filebench::FileRuns args;
  if (!filebench::ParseFileRuns(argc, argv, "decode_bench", args)) return 2;
  const int runs = args.runs;
  const std::vector<std::string>& files = args.files;
  for (const std::string& file : files) {
    std::vector<double> whole, read, decode, touch;
    size_t dibBytes = 0;
    for (int r = 0; r < runs; ++r) {
      double t0 = Now();
      plat::MemHandle h = IsTiff(file) ? codec::ReadTiff(file, 0) : codec::ReadJpeg(file);
      double t1 = Now();
      if (!h) {
        std::printf("FAILED: %s cannot be read\n", file.c_str());
        return 1;
      }
      dibBytes = plat::MemSize(h);
      plat::MemFree(h);
      whole.push_back(t1 - t0);

      std::vector<uint8_t> bytes;
      double t2 = Now();
      if (!plat::ReadWholeFile(file, bytes, codec::kMaxFileBytes)) return 1;
      double t3 = Now();
      plat::MemHandle d = IsTiff(file) ? codec::ReadTiffMemory(bytes.data(), bytes.size())
                                       : codec::ReadJpegMemory(bytes.data(), bytes.size());
      double t4 = Now();
      plat::MemFree(d);
      read.push_back(t3 - t2);
      decode.push_back(t4 - t3);

      double t5 = Now();
      plat::MemHandle m = plat::MemAlloc(dibBytes);
      if (!m) return 1;
      void* p = plat::MemLock(m);
      std::memset(p, 0x5A, dibBytes);
      plat::MemUnlock(m);
      plat::MemFree(m);
      touch.push_back(Now() - t5);
    }
    std::printf("decode %s median %.2f ms (read file %.2f, decode from memory %.2f, allocate and fill the "
                "%zu-byte bitmap %.2f) of %d runs\n",
                file.c_str(), Median(whole), Median(read), Median(decode), dibBytes, Median(touch), runs);
  }
  return 0;
}
