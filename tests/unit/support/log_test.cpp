/*
 * Checks the text log by running it against a real file in a folder of its own and comparing the
 * bytes that were written. A test usually puts the file there, logs, closes and reads back; the
 * order matters, because the first message decides whether the log opens and that decision holds
 * until CloseLog. Opening adds a start marker and closing an end marker, so the expected texts
 * contain both. The open state belongs to the process, which is why the fixture leaves the sandbox
 * after each test. The later tests write from several threads and processes at once.
 */
#include "support/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "unit/log_sandbox.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own desktop folder; the log state is closed before and after.
class LogTest : public ::testing::Test {
 protected:
  // The sandbox starts without a file because its presence is what switches logging on, and each
  // test decides that for itself.
  void SetUp() override { log_.Enter("log", /*createLog=*/false); }
  void TearDown() override { log_.Leave(); }
  fs::path LogPath() const { return log_.LogPath(); }
  // Binary mode keeps the size at exactly the given number of bytes, which the size limit test
  // depends on. An existing file is replaced.
  void CreateLog(size_t bytes) {
    std::ofstream f(LogPath(), std::ios::binary);
    std::string fill(bytes, 'x');
    f << fill;
  }
  // Binary mode again, so that line ends arrive as they are on disk and can be compared with the
  // result of Nl.
  std::string ReadLog() const {
    std::ifstream f(LogPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  CLogSandbox log_;
};

// Native text mode writes "\n" unchanged; Windows text mode writes CR LF.
std::string Nl(std::string s) {
#ifdef _WIN32
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
#else
  return s;
#endif
}

TEST_F(LogTest, WithoutFileNothingIsCreatedAndNothingFails) {
  LogMessage("hello %d\n", 1);
  EXPECT_FALSE(IsLogOpen());
  CloseLog();
  EXPECT_FALSE(fs::exists(LogPath()));
}

TEST_F(LogTest, EmptyFileGetsStartMarkerMessagesAndEndMarker) {
  CreateLog(0);
  LogMessage("STATE %d => %d\n", 3, 4);
  EXPECT_TRUE(IsLogOpen());
  // Two calls make one line: a message gets no line end of its own, and the caller must supply the
  // "\n".
  LogMessage("part ");
  LogMessage("two\n");
  CloseLog();
  EXPECT_FALSE(IsLogOpen());
  EXPECT_EQ(ReadLog(), Nl("*StartLog-------------------------\nSTATE 3 => 4\npart two\n"
                          "*EndLog---------------------------\n"));
}

TEST_F(LogTest, MarkersAreThirtyFiveCharacters) {
  EXPECT_EQ(std::string(logdetail::kStartMarker).size(), 35u);
  EXPECT_EQ(std::string(logdetail::kEndMarker).size(), 35u);
}

TEST_F(LogTest, SizeLimitIsTenMillionBytesCheckedAtOpen) {
  struct Case {
    size_t size;
    bool opens;
  } cases[] = {{9999999, true}, {10000000, false}, {10000001, false}};
  for (const Case& c : cases) {
    // Closing first starts a new period; otherwise the decision taken for the previous size would
    // still hold.
    CloseLog();
    CreateLog(c.size);
    LogMessage("x\n");
    EXPECT_EQ(IsLogOpen(), c.opens) << c.size;
    CloseLog();
    uint64_t size = 0;
    ASSERT_TRUE(plat::FileSize(LogPath().string(), size));
    // A log that opened must have grown by its markers and message, and one that was refused must
    // keep its size. A file of 9999999 bytes may therefore pass the limit while it is open.
    EXPECT_EQ(size > c.size, c.opens) << c.size;
  }
}

TEST_F(LogTest, LongMessageIsCutTo32767Characters) {
  CreateLog(0);
  std::string big(40000, 'a');
  LogMessage("%s", big.c_str());
  CloseLog();
  std::string text = ReadLog();
  std::string start = Nl(logdetail::kStartMarker), end = Nl(logdetail::kEndMarker);
  // The sizes are unsigned, so without this check a text that is too short would wrap around to a
  // huge number in the next line.
  ASSERT_GE(text.size(), start.size() + end.size());
  EXPECT_EQ(text.size() - start.size() - end.size(), 32767u);
}

TEST_F(LogTest, OpenIsTriedOncePerPeriodAndAgainAfterClose) {
  LogMessage("lost\n");  // no file yet: this period stays closed
  CreateLog(0);
  LogMessage("still lost\n");
  EXPECT_FALSE(IsLogOpen());
  // Closing ends the period even though no log was open, and the next message tries again.
  CloseLog();
  LogMessage("kept\n");
  CloseLog();
  LogMessage("again\n");
  CloseLog();
  // Each period is appended with its own pair of markers; reopening does not empty the file.
  EXPECT_EQ(ReadLog(), Nl("*StartLog-------------------------\nkept\n*EndLog---------------------------\n"
                          "*StartLog-------------------------\nagain\n*EndLog---------------------------\n"));
}

TEST_F(LogTest, ConcurrentWritersKeepLinesWhole) {
  CreateLog(0);
  LogMessage("begin\n");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) LogMessage("thread %d line %03d ..........................\n", t, i);
    });
  }
  for (auto& th : threads) th.join();
  CloseLog();
  std::string text = ReadLog();
  size_t lines = 0, pos = 0;
  while ((pos = text.find("..........................", pos)) != std::string::npos) {
    ++lines;
    // After a step of 10 the rest of the same run of dots is too short to match again, so each
    // line is counted once: 4 threads with 500 lines give 2000.
    pos += 10;
  }
  EXPECT_EQ(lines, 2000u);
  EXPECT_EQ(text.find("thread 0 line 000 ....."), text.find("thread 0 line 000"));
}

// Two processes (log_writer, beside this test), two threads each, write at once; every line is built
// from two calls (a partial line, then its end). Each line of the file must be whole and every
// writer's lines all there, in order.
TEST_F(LogTest, ProcessesWritingAtOnceNeverBreakALine) {
  CreateLog(0);
  constexpr int kProcesses = 2, kThreads = 2, kLines = 3000;
  const std::string tail(60, '.');
#ifdef _WIN32
  const std::string writer = plat::CurrentDirectory() + "\\log_writer.exe";
#else
  const std::string writer = plat::CurrentDirectory() + "/log_writer";
#endif
  // The writer program is looked up in the current directory, so the test has to be started from
  // the folder that holds both programs.
  ASSERT_TRUE(fs::exists(writer)) << writer;
  std::string outputs[kProcesses];
  plat::CaptureOutcome outcomes[kProcesses];
  std::vector<std::thread> runs;
  for (int p = 0; p < kProcesses; ++p) {
    // RunProgramCapture waits for its program, so each one gets a thread to make them overlap. p
    // is copied because the loop changes it, and each thread writes only to its own array
    // elements, which needs no lock.
    runs.emplace_back([&, p] {
      plat::CaptureLimits limits;
      limits.timeoutMs = 60000;
      std::string args = LogPath().parent_path().string() + " " + std::to_string(p) + " " +
                         std::to_string(kThreads) + " " + std::to_string(kLines);
      outcomes[p] = plat::RunProgramCapture(writer, args, limits, outputs[p]);
    });
  }
  for (auto& run : runs) run.join();
  for (int p = 0; p < kProcesses; ++p) {
    EXPECT_EQ(outcomes[p], plat::CaptureOutcome::kFinished) << p;
    EXPECT_EQ(outputs[p].substr(0, 4), "done") << p << ": " << outputs[p];
  }
  std::string text = ReadLog();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::string nl = Nl("\n"), start = Nl(logdetail::kStartMarker), end = Nl(logdetail::kEndMarker);
  // The line number expected next from each writer thread. A lost, repeated or swapped line does
  // not match it and counts as broken, and so do the lines after a lost one, since the number then
  // stands still.
  int next[kProcesses][kThreads] = {};
  int starts = 0, ends = 0;
  size_t broken = 0, pos = 0;
  std::string firstBroken;
  while (pos < text.size()) {
    size_t at = text.find('\n', pos);
    // A last line without a line end is still taken, up to the end of the text.
    if (at == std::string::npos) at = text.size() - 1;
    std::string line = text.substr(pos, at - pos + 1);
    pos = at + 1;
    // %n stores how many characters were read and is not counted in the result, hence the
    // comparison with 3. Whatever follows that position must be exactly the dots and the line end.
    int p = -1, t = -1, i = -1, used = 0;
    if (line == start) {
      ++starts;
    } else if (line == end) {
      ++ends;
    } else if (std::sscanf(line.c_str(), "writer %d.%d line %d %n", &p, &t, &i, &used) == 3 && p >= 0 &&
               p < kProcesses && t >= 0 && t < kThreads && line.substr(used) == tail + nl &&
               i == next[p][t]) {
      ++next[p][t];
    } else if (broken++ == 0) {
      firstBroken = line;
    }
  }
  EXPECT_EQ(broken, 0u) << "first broken line: " << firstBroken;
  // Each process opens and closes the log for itself, so there is one pair of markers per process.
  EXPECT_EQ(starts, kProcesses);
  EXPECT_EQ(ends, kProcesses);
  for (int p = 0; p < kProcesses; ++p)
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[p][t], kLines) << p << "." << t;
}

TEST_F(LogTest, ElapsedCountsWholeSecondsSinceScanStart) {
  CreateLog(0);
  g_scanStartTick = plat::TickCount();
  LogElapsed("StartScan");
  // Moving the start back by 2500 ms replaces waiting. The result is 2 because the part of a
  // second is cut off, not rounded.
  g_scanStartTick = plat::TickCount() - 2500;
  LogElapsed("Job Template executed");
  CloseLog();
  std::string text = ReadLog();
  EXPECT_NE(text.find("@time=00000 seconds StartScan"), std::string::npos);
  EXPECT_NE(text.find("@time=00002 seconds Job Template executed"), std::string::npos);
}

}  // namespace
