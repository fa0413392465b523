// The portable build runs programs with posix_spawn, for the native tests of the capture limits.
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <vector>

extern char** environ;

namespace plat {
namespace {

// kMore means the pipe is empty for now but still has a writer; kEnd also covers a read error.
enum class ReadResult { kMore, kEnd, kOverflow };

// Reads what is there now (the descriptor is non-blocking).
ReadResult TakeAvailable(int fd, size_t maxBytes, std::string& output) {
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<size_t>(got));
      // Exactly maxBytes of output is still accepted; one byte more is cut off and reported as
      // overflow.
      if (output.size() > maxBytes) {
        output.resize(maxBytes);
        return ReadResult::kOverflow;
      }
      continue;
    }
    if (got == 0) return ReadResult::kEnd;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadResult::kMore;
    return ReadResult::kEnd;
  }
}

}  // namespace

CaptureOutcome RunProgramCapture(const std::string& programPath, const std::string& arguments,
                                 const CaptureLimits& limits, std::string& output) {
  output.clear();
  if (programPath.empty()) return CaptureOutcome::kNotStarted;
  std::vector<std::string> args{programPath};
  std::istringstream split(arguments);
  for (std::string word; split >> word;) args.push_back(word);
  std::vector<char*> argv;
  // posix_spawn takes writable char pointers, so argv points into the strings of args, which must
  // not change from here on.
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  int fds[2];
  // O_CLOEXEC keeps the original pipe ends out of the child, which gets only its copies on 1 and
  // 2. The parent closes its own write end after the spawn, as read would otherwise never report
  // the end.
  if (::pipe2(fds, O_CLOEXEC) != 0) return CaptureOutcome::kNotStarted;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, programPath.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return CaptureOutcome::kNotStarted;
  }
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);

  using Clock = std::chrono::steady_clock;
  // One deadline covers both the reading and the wait for a child that has already closed its
  // output.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.timeoutMs);
  CaptureOutcome outcome = CaptureOutcome::kFinished;
  bool exited = false;
  for (;;) {
    ReadResult r = TakeAvailable(fds[0], limits.maxBytes, output);
    if (r == ReadResult::kOverflow) {
      outcome = CaptureOutcome::kTooMuchOutput;
      break;
    }
    if (r == ReadResult::kEnd) break;
    int status = 0;
    if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) {
      // Ended: what it wrote is in the pipe now; a grandchild holding the pipe is not waited for.
      exited = true;
      if (TakeAvailable(fds[0], limits.maxBytes, output) == ReadResult::kOverflow) {
        outcome = CaptureOutcome::kTooMuchOutput;
      }
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      outcome = CaptureOutcome::kTimedOut;
      break;
    }
    // Waits at most 20 ms, because the exit of a child whose pipe a grandchild still holds does
    // not wake poll; the next round's waitpid notices it. With 7 ms left it waits 7.
    pollfd p{fds[0], POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left < 20 ? left : 20));
  }
  if (!exited) {
    // A child that closed its output but runs on is given the rest of the time, then ended.
    int status = 0;
    while (outcome == CaptureOutcome::kFinished && ::waitpid(pid, &status, WNOHANG) == 0) {
      // The outcome stays kFinished even when the child is killed here, as its output was already
      // read to the end.
      if (Clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        break;
      }
      ::usleep(10000);
    }
    if (outcome != CaptureOutcome::kFinished) ::kill(pid, SIGKILL);
    // Collects a killed child so that no zombie stays behind. If the loop above has collected it
    // already, waitpid fails with ECHILD and this ends at once.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(fds[0]);
  return outcome;
}

std::string SystemProgramPath(const std::string&) { return {}; }

}  // namespace plat
