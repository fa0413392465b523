// Running a program and reading its output within the limits (portable implementation), and the
// share listing's use of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "net/net_share.h"
#include "platform/child_process.h"
#include "unit/log_sandbox.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each test works in a directory named after itself, so a script or a missing path in one test
// cannot meet a file of another.
class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("talvo-child-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Removing first clears what an interrupted run left, since TearDown did not run then.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Script(const std::string& name, const std::string& body) {
    fs::path path = dir_ / name;
    // The stream is a temporary and closes at the end of this statement. The script must be closed
    // before it runs: executing a file still open for writing can fail.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path.string();
  }

  static double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
  }

  fs::path dir_;
};

TEST_F(ChildProcessTest, OutputAndErrorArriveTogetherWithTheArguments) {
  std::string program = Script("both.sh", "echo \"out $1 $2\"; echo err >&2");
  // The old text must be replaced, not appended to; the same holds when the program does not
  // start.
  std::string output = "stale";
  EXPECT_EQ(plat::RunProgramCapture(program, "share /n", {}, output), plat::CaptureOutcome::kFinished);
  EXPECT_EQ(output, "out share /n\nerr\n");
}

TEST_F(ChildProcessTest, MissingProgramIsNotStarted) {
  std::string output = "stale";
  EXPECT_EQ(plat::RunProgramCapture((dir_ / "missing").string(), "", {}, output), plat::CaptureOutcome::kNotStarted);
  EXPECT_EQ(output, "");
  EXPECT_EQ(plat::RunProgramCapture("", "", {}, output), plat::CaptureOutcome::kNotStarted);
}

TEST_F(ChildProcessTest, TooMuchOutputEndsTheChildAtTheLimit) {
  // The program never stops by itself, so only a limit can end it. The 20 s timeout lies well
  // above the 5 s checked below, so a quick return comes from the byte limit.
  std::string program = Script("flood.sh", "yes 0123456789abcdef");
  plat::CaptureLimits limits;
  limits.maxBytes = 64 * 1024;
  limits.timeoutMs = 20000;
  std::string output;
  Clock::time_point start = Clock::now();
  EXPECT_EQ(plat::RunProgramCapture(program, "", limits, output), plat::CaptureOutcome::kTooMuchOutput);
  EXPECT_EQ(output.size(), limits.maxBytes);
  EXPECT_LT(Seconds(start), 5.0);
}

TEST_F(ChildProcessTest, AHangingChildIsEndedAfterTheTimeout) {
  // exec turns the shell into the sleep, so ending the child leaves no second process holding the
  // pipe. The text read before the timeout is kept.
  std::string program = Script("hang.sh", "echo partial; exec sleep 30");
  plat::CaptureLimits limits;
  limits.timeoutMs = 300;
  std::string output;
  Clock::time_point start = Clock::now();
  EXPECT_EQ(plat::RunProgramCapture(program, "", limits, output), plat::CaptureOutcome::kTimedOut);
  EXPECT_EQ(output, "partial\n");
  EXPECT_LT(Seconds(start), 3.0);
}

// A program that leaves a process behind holding the pipe is finished when it ends itself.
TEST_F(ChildProcessTest, AGrandchildHoldingThePipeIsNotWaitedFor) {
  // The background sleep inherits the pipe, so end of file would come only after 30 s. Waiting for
  // it would break the 5 s bound.
  std::string program = Script("detach.sh", "(sleep 30 &); echo done");
  std::string output;
  Clock::time_point start = Clock::now();
  EXPECT_EQ(plat::RunProgramCapture(program, "", {}, output), plat::CaptureOutcome::kFinished);
  EXPECT_EQ(output, "done\n");
  EXPECT_LT(Seconds(start), 5.0);
}

// The share listing reads at most 1 MiB: more is an empty listing, and the log says why.
TEST_F(ChildProcessTest, RunAndCaptureTreatsOverflowAsEmptyAndLogsIt) {
  CLogSandbox log;
  log.Enter("child");
  // 3000000 bytes is nearly three times the limit of 1048576.
  std::string program = Script("big.sh", "head -c 3000000 /dev/zero | tr '\\000' 'x'");
  EXPECT_EQ(RunAndCapture(program, ""), "");
  EXPECT_NE(log.Text().find("wrote more than 1048576 bytes"), std::string::npos) << log.Text();
  std::string small = Script("small.sh", "echo fine");
  EXPECT_EQ(RunAndCapture(small, ""), "fine\n");
  // A missing program also gives an empty listing, so only the log tells the two failures apart.
  EXPECT_EQ(RunAndCapture((dir_ / "missing").string(), ""), "");
  EXPECT_NE(log.Text().find("could not be started"), std::string::npos);
  log.Leave();
}

}  // namespace
