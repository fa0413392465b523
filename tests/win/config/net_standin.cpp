// Stands in for the system's net.exe in a test prefix (Wine's prints no share listing). Installed as
// net.exe in the prefix's system folder, it does what the environment asks:
//   TALVO_NET_RECORD   file that receives the command line it was started with
//   TALVO_NET_MODE     "flood": writes 3 MiB; "hang": sleeps a minute; otherwise:
//   TALVO_NET_LISTING  file whose bytes are written to standard output as they are
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
std::string Env(const char* name) {
  char buffer[1024];
  DWORD n = ::GetEnvironmentVariableA(name, buffer, sizeof buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

void Write(HANDLE out, const char* data, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(out, data, static_cast<DWORD>(size), &written, nullptr) || written == 0) return;
    data += written;
    size -= written;
  }
}

std::string ReadFileBytes(const std::string& path) {
  HANDLE f = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  ::CloseHandle(f);
  return bytes;
}
}  // namespace

int main() {
  std::string record = Env("TALVO_NET_RECORD");
  if (!record.empty()) {
    HANDLE f = ::CreateFileA(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      const char* line = ::GetCommandLineA();
      Write(f, line, std::strlen(line));
      ::CloseHandle(f);
    }
  }
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  std::string mode = Env("TALVO_NET_MODE");
  if (mode == "flood") {
    std::vector<char> block(64 * 1024, 'x');
    for (int i = 0; i < 48; ++i) Write(out, block.data(), block.size());
    return 0;
  }
  if (mode == "hang") {
    ::Sleep(60000);
    return 0;
  }
  std::string listing = ReadFileBytes(Env("TALVO_NET_LISTING"));
  Write(out, listing.data(), listing.size());
  return 0;
}
