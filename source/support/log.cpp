#include "support/log.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/clock.h"
#include "platform/paths.h"
#include "support/log_file.h"

uint32_t g_scanStartTick = 0;

namespace {
// One lock serialises every writer of this process: the application's thread and the FTP
// receiver's threads. Other processes (another application using the source, the configuration
// program) append to the same file; each write call carries whole lines only, so theirs and ours
// never break each other's lines.
std::recursive_mutex g_logLock;
logfile::Handle g_logFile = logfile::kNone;
bool g_bLogTried = false;
char g_logBuffer[logdetail::kBufferSize];
// A thread's text after its last newline waits here until the line is complete.
std::map<std::thread::id, std::string> g_partialLines;

void TryOpenLocked() {
  g_bLogTried = true;
  std::string path = plat::DesktopFolder();
  if (path.empty()) return;
  path += plat::kPathSeparator;
  path += logdetail::kFileName;
  uint64_t size = 0;
  if (!plat::FileSize(path, size) || size >= logdetail::kSizeLimit) return;
  logfile::Handle f = logfile::OpenExisting(path);
  if (f == logfile::kNone) return;
  g_logFile = f;
  logfile::Append(g_logFile, logdetail::kStartMarker, std::char_traits<char>::length(logdetail::kStartMarker));
}

void WriteLocked(const char* format, va_list args) {
  if (!g_bLogTried) TryOpenLocked();
  if (g_logFile == logfile::kNone) return;
  int n = std::vsnprintf(g_logBuffer, sizeof g_logBuffer, format, args);
  if (n < 0) return;
  // vsnprintf keeps at most 32,767 characters and always terminates the buffer.
  std::string_view text(g_logBuffer);
  size_t lastNewline = text.rfind('\n');
  auto partial = g_partialLines.find(std::this_thread::get_id());
  if (lastNewline == std::string_view::npos) {
    if (partial == g_partialLines.end()) partial = g_partialLines.emplace(std::this_thread::get_id(), std::string()).first;
    partial->second.append(text);
    // A "line" that never ends goes out once it fills the buffer's worth.
    if (partial->second.size() >= logdetail::kBufferSize - 1) {
      logfile::Append(g_logFile, partial->second.data(), partial->second.size());
      g_partialLines.erase(partial);
    }
    return;
  }
  std::string_view whole = text.substr(0, lastNewline + 1), rest = text.substr(lastNewline + 1);
  if (partial == g_partialLines.end()) {
    logfile::Append(g_logFile, whole.data(), whole.size());
  } else {
    partial->second.append(whole);
    logfile::Append(g_logFile, partial->second.data(), partial->second.size());
    g_partialLines.erase(partial);
  }
  if (!rest.empty()) g_partialLines[std::this_thread::get_id()].assign(rest);
}

// Writes out every thread's unfinished line, each as it stands.
void FlushPartialLinesLocked() {
  if (g_logFile != logfile::kNone) {
    for (const auto& partial : g_partialLines) logfile::Append(g_logFile, partial.second.data(), partial.second.size());
  }
  g_partialLines.clear();
}

// At unload or exit an unfinished line is still written, as the C library's buffer was. The lock
// is only tried: at process exit a thread that held it may have been ended already.
struct PartialLineFlusher {
  ~PartialLineFlusher() {
    if (!g_logLock.try_lock()) return;
    FlushPartialLinesLocked();
    g_logLock.unlock();
  }
} g_partialLineFlusher;
}  // namespace

void LogMessage(const char* format, ...) {
  std::lock_guard<std::recursive_mutex> lock(g_logLock);
  va_list args;
  va_start(args, format);
  WriteLocked(format, args);
  va_end(args);
}

bool IsLogOpen() {
  std::lock_guard<std::recursive_mutex> lock(g_logLock);
  return g_logFile != logfile::kNone;
}

void CloseLog() {
  std::lock_guard<std::recursive_mutex> lock(g_logLock);
  if (g_logFile != logfile::kNone) {
    FlushPartialLinesLocked();
    logfile::Append(g_logFile, logdetail::kEndMarker, std::char_traits<char>::length(logdetail::kEndMarker));
    logfile::Close(g_logFile);
    g_logFile = logfile::kNone;
  }
  g_partialLines.clear();
  g_bLogTried = false;
}

void LogElapsed(const char* label) {
  // The difference is cut to 32 bits, so the span stays right when the tick counter wraps: from
  // 0xFFFFFF00 to 0x100 is 512 ticks.
  int32_t elapsed = static_cast<int32_t>(plat::TickCount() - g_scanStartTick);
  LogMessage("@time=%05d seconds %s\n", static_cast<int>(elapsed / 1000), label);
}

std::string FormatHandle(const void* handle) {
  char text[2 * sizeof(void*) + 1];
  std::snprintf(text, sizeof text, "%0*llx", static_cast<int>(2 * sizeof(void*)),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
  return text;
}
