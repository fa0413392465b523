// The command line and clock of the decode benchmark programs (decode_bench, reference_decode):
// FILE... [--runs N], times in milliseconds.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace filebench {

inline double Now() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

inline bool IsTiff(const std::string& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".tif") == 0;
}

struct FileRuns {
  int runs = 20;
  std::vector<std::string> files;
};

// The files and the number of runs; false, with the usage on stderr, when no file is named.
inline bool ParseFileRuns(int argc, char** argv, const char* program, FileRuns& out) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      out.runs = std::max(1, std::atoi(argv[++i]));
    } else {
      out.files.push_back(argv[i]);
    }
  }
  if (out.files.empty()) std::fprintf(stderr, "usage: %s FILE... [--runs N]\n", program);
  return !out.files.empty();
}

}  // namespace filebench
