// The in-process yardstick of the page figures (bench/reference_decode.h), as a program: each file
// read into memory once, then per run decoded into a plain page buffer, and a fresh block of the
// page's size taken, touched and given back. The Windows build runs under the same Wine as the
// source, so that both sides of a ratio pay the same emulation.
// usage: reference_decode FILE... [--runs N]   (.tif files with libtiff, the rest with libjpeg-turbo)
// Prints per file "reference decode <file> median <ms> ms, fresh block <bytes> bytes median <ms> ms",
// then every decode time and every block time of the run, in ms, on a "decode times:" and a
// "block times:" line, so that a caller can pool runs made at different moments.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reference_decode.h"

#include "file_runs.h"

namespace {
using filebench::IsTiff;
using filebench::Now;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void PrintTimes(const char* what, const std::vector<double>& times) {
  std::printf("%s times:", what);
  for (double t : times) std::printf(" %.3f", t);
  std::printf("\n");
}
}  // namespace

int main(int argc, char** argv) {
  filebench::FileRuns args;
  if (!filebench::ParseFileRuns(argc, argv, "reference_decode", args)) return 2;
  const int runs = args.runs;
  const std::vector<std::string>& files = args.files;
  std::vector<std::vector<uint8_t>> bytes;
  for (const std::string& file : files) {
    std::ifstream f(file, std::ios::binary);
    bytes.emplace_back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!f.good() && !f.eof()) bytes.back().clear();
    if (bytes.back().empty()) {
      std::printf("FAILED: %s cannot be read\n", file.c_str());
      return 1;
    }
  }
  std::vector<uint8_t> page;
  std::vector<double> allDecode, allBlock;
  std::vector<std::vector<double>> decode(files.size()), block(files.size());
  std::vector<size_t> pageBytes(files.size());
  // Files in turn within each run, so that a change of the machine's load falls on all of them.
  for (int r = 0; r < runs; ++r) {
    for (size_t i = 0; i < files.size(); ++i) {
      double t0 = Now();
      bool ok = IsTiff(files[i]) ? refdecode::DecodeTiff(bytes[i], page) : refdecode::DecodeJpeg(bytes[i], page);
      double t1 = Now();
      if (!ok) {
        std::printf("FAILED: %s cannot be decoded\n", files[i].c_str());
        return 1;
      }
      // The page's pixel bytes: the buffer is at least that large (it grows to the largest page).
      if (!pageBytes[i]) {
        std::vector<uint8_t> alone;
        IsTiff(files[i]) ? refdecode::DecodeTiff(bytes[i], alone) : refdecode::DecodeJpeg(bytes[i], alone);
        pageBytes[i] = alone.size();
      }
      double t2 = Now();
      if (!refdecode::FreshBlock(pageBytes[i])) {
        std::printf("FAILED: no block of %zu bytes\n", pageBytes[i]);
        return 1;
      }
      double t3 = Now();
      decode[i].push_back(t1 - t0);
      block[i].push_back(t3 - t2);
      allDecode.push_back(t1 - t0);
      allBlock.push_back(t3 - t2);
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    std::printf("reference decode %s median %.3f ms, fresh block %zu bytes median %.3f ms, of %d runs\n",
                files[i].c_str(), Median(decode[i]), pageBytes[i], Median(block[i]), runs);
  }
  PrintTimes("decode", allDecode);
  PrintTimes("block", allBlock);
  return 0;
}
