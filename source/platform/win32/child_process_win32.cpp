#include "platform/child_process.h"

#include <windows.h>

#include <vector>

namespace plat {
namespace {

// Appends what the pipe holds now; false once more than maxBytes arrived (output is then cut there).
bool TakeAvailable(HANDLE pipe, size_t maxBytes, std::string& output, bool& broken) {
  char buffer[4096];
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
      broken = true;  // every writer has closed its end and nothing is left
      return true;
    }
    if (available == 0) return true;
    DWORD got = 0;
    DWORD want = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
    if (!::ReadFile(pipe, buffer, want, &got, nullptr) || got == 0) {
      broken = true;
      return true;
    }
    output.append(buffer, got);
    if (output.size() > maxBytes) {
      output.resize(maxBytes);
      return false;
    }
  }
}

}  // namespace

CaptureOutcome RunProgramCapture(const std::string& programPath, const std::string& arguments,
                                 const CaptureLimits& limits, std::string& output) {
  output.clear();
  if (programPath.empty()) return CaptureOutcome::kNotStarted;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &sa, 0)) return CaptureOutcome::kNotStarted;
  // Only the write end goes to the child.
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi{};
  // The program is named by its full path, so the search path (current folder, application folder)
  // never decides which program runs.
  std::string commandLine = "\"" + programPath + "\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back('\0');
  BOOL started = ::CreateProcessA(programPath.c_str(), mutableLine.data(), nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi);
  // This side's copy of the write end is closed, so that the read end reports the end when the
  // child (and whoever inherited the pipe from it) has closed its own.
  ::CloseHandle(writeEnd);
  if (!started) {
    ::CloseHandle(readEnd);
    return CaptureOutcome::kNotStarted;
  }
  ::CloseHandle(pi.hThread);

  CaptureOutcome outcome = CaptureOutcome::kFinished;
  ULONGLONG deadline = ::GetTickCount64() + limits.timeoutMs;
  for (;;) {
    bool broken = false;
    if (!TakeAvailable(readEnd, limits.maxBytes, output, broken)) {
      outcome = CaptureOutcome::kTooMuchOutput;
      break;
    }
    if (broken) break;
    if (::WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
      // The child has ended: what it wrote is in the pipe now. A grandchild that inherited the pipe
      // is not waited for.
      if (!TakeAvailable(readEnd, limits.maxBytes, output, broken)) outcome = CaptureOutcome::kTooMuchOutput;
      break;
    }
    ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) {
      outcome = CaptureOutcome::kTimedOut;
      break;
    }
    ULONGLONG left = deadline - now;
    ::WaitForSingleObject(pi.hProcess, left < 20 ? static_cast<DWORD>(left) : 20);
  }
  if (outcome != CaptureOutcome::kFinished) {
    ::TerminateProcess(pi.hProcess, 1);
    ::WaitForSingleObject(pi.hProcess, 2000);
  }
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(readEnd);
  return outcome;
}

std::string SystemProgramPath(const std::string& fileName) {
  char folder[MAX_PATH];
  UINT n = ::GetSystemDirectoryA(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  std::string path(folder, n);
  if (path.back() != '\\') path += '\\';
  return path + fileName;
}

}  // namespace plat
