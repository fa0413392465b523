/*
 * Appends formatted messages to a log file that must already exist. The first message opens the
 * file, and a failed attempt is remembered so that later messages return quickly until CloseLog
 * clears the flag. The file, the flag and the shared text buffer are touched only under g_logLock;
 * the functions ending in Locked expect the caller to hold it.
 */
#include "support/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/paths.h"

uint32_t g_scanStartTick = 0;

namespace {
// One lock serialises every writer: the application's thread and the FTP receiver's threads.
std::recursive_mutex g_logLock;
FILE* g_logFile = nullptr;
bool g_bLogTried = false;
char g_logBuffer[logdetail::kBufferSize];

void TryOpenLocked() {
  g_bLogTried = true;
  std::string path = plat::DesktopFolder();
  if (path.empty()) return;
  path += plat::kPathSeparator;
  path += logdetail::kFileName;
  uint64_t size = 0;
  // Mode "a+" would create a missing file, so the size query has to succeed first. A file at or
  // above the limit is left alone.
  if (!plat::FileSize(path, size) || size >= logdetail::kSizeLimit) return;
  FILE* f = std::fopen(path.c_str(), "a+");
  if (!f) return;
  g_logFile = f;
  std::fputs(logdetail::kStartMarker, g_logFile);
}

void WriteLocked(const char* format, va_list args) {
  if (!g_bLogTried) TryOpenLocked();
  if (!g_logFile) return;
  int n = std::vsnprintf(g_logBuffer, sizeof g_logBuffer, format, args);
  if (n < 0) return;
  // vsnprintf keeps at most 32,767 characters and always terminates the buffer.
  std::fputs(g_logBuffer, g_logFile);
}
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
  return g_logFile != nullptr;
}

void CloseLog() {
  std::lock_guard<std::recursive_mutex> lock(g_logLock);
  if (g_logFile) {
    std::fputs(logdetail::kEndMarker, g_logFile);
    std::fclose(g_logFile);
    g_logFile = nullptr;
  }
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
