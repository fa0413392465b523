// One writer process of LogTest.ProcessesWritingAtOnceNeverBreakALine:
//   log_writer <desktop folder> <writer number> <threads> <lines per thread>
// Each thread logs its lines, each in two calls (a partial line, then its end); prints "done".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "support/log.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  plat::SetDesktopFolderOverride(argv[1]);
  const int writer = std::atoi(argv[2]), threads = std::atoi(argv[3]), lines = std::atoi(argv[4]);
  const std::string tail(60, '.');
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([=, &tail] {
      for (int i = 0; i < lines; ++i) {
        LogMessage("writer %d.%d line %05d ", writer, t, i);
        LogMessage("%s\n", tail.c_str());
      }
    });
  }
  for (auto& th : running) th.join();
  CloseLog();
  std::printf("done\n");
  return 0;
}
