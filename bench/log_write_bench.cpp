// Cost of the diagnostic log's write path: lines logged whole and lines logged in two calls (a
// partial line, then its end), each line one append to the file.
//
// usage: log_write_bench [FOLDER]   (the log is FOLDER/kdslog.txt, made empty; default: a temporary folder)
// Prints microseconds per line for each way; the Windows build runs it under Wine
// (tools/wine/winerun.sh log_write_bench.exe).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/paths.h"
#include "support/log.h"

namespace {

template <class F>
double MicrosecondsPerLine(const std::string& log, int lines, F writeLine) {
  std::ofstream(log, std::ios::trunc).close();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < lines; ++i) writeLine(i);
  CloseLog();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / lines;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "talvo-log-bench";
  fs::create_directories(folder);
  plat::SetDesktopFolderOverride(folder.string());
  const std::string log = (folder / "kdslog.txt").string();
  constexpr int kLines = 100000;
  double whole = MicrosecondsPerLine(log, kLines, [](int i) {
    LogMessage("STATE %d => %d  MSG_XFERREADY line %06d of the job\n", 6, 7, i);
  });
  double parts = MicrosecondsPerLine(log, kLines, [](int i) {
    LogMessage("  My IDENTITY=%06d", i);
    LogMessage(" %s\n", "Talvo Corporation/Talvo Network Scanners");
  });
  std::printf("log write: %d lines, whole %.2f us per line, in two calls %.2f us per line\n", kLines, whole, parts);
  fs::remove(log);
  return 0;
}
