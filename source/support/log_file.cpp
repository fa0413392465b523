#include "support/log_file.h"

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace logfile {

#ifdef _WIN32
const Handle kNone = INVALID_HANDLE_VALUE;

namespace {
// Windows appends each write of an append-only handle at the end as one operation; Wine does not
// (each process finds the end for itself), so the writers of the session also take turns through
// a mutex of the session's own.
HANDLE g_turns = nullptr;
constexpr DWORD kTurnWaitMs = 2000;  // a writer that holds it longer is not waited for
}  // namespace

Handle OpenExisting(const std::string& path) {
  // Append access alone: every write goes to the end of the file.
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE && !g_turns) g_turns = CreateMutexA(nullptr, FALSE, "Local\\TalvoDocumentScanLog");
  return file;
}

void Append(Handle file, const char* text, size_t size) {
  std::string out;
  out.reserve(size + size / 16 + 2);
  for (size_t i = 0; i < size; ++i) {
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  DWORD wait = g_turns ? WaitForSingleObject(g_turns, kTurnWaitMs) : WAIT_FAILED;
  DWORD written = 0;
  WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) ReleaseMutex(g_turns);
}

void Close(Handle file) {
  CloseHandle(file);
  if (g_turns) CloseHandle(g_turns);
  g_turns = nullptr;
}
#else
const Handle kNone = -1;

Handle OpenExisting(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
}

void Append(Handle file, const char* text, size_t size) {
  // A regular file takes the whole block at once; only a signal can cut a write short.
  while (size > 0) {
    ssize_t n = ::write(file, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

void Close(Handle file) { ::close(file); }
#endif

}  // namespace logfile
