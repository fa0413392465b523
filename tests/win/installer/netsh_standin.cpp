// Stands in for the system's netsh.exe in the installer's test prefix (Wine's ignores firewall
// commands). Installed as netsh.exe in the prefix's system folder, it appends the command line it
// was started with, after the program's own name, as one line to netsh-calls.txt beside itself and
// exits with 0. The installer's custom actions run it from the elevated installation, whose
// environment the test does not reach; hence the fixed place.
#include <windows.h>

#include <string>

int main() {
  const char* line = ::GetCommandLineA();
  // Past the program's own name, quoted or not.
  if (*line == '"') {
    ++line;
    while (*line && *line != '"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != ' ' && *line != '\t') ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;

  char path[MAX_PATH];
  DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 2;
  std::string record(path, n);
  record = record.substr(0, record.find_last_of('\\') + 1) + "netsh-calls.txt";
  HANDLE f = ::CreateFileA(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 3;
  std::string text = std::string(line) + "\r\n";
  DWORD written = 0;
  BOOL ok = ::WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(f);
  return ok && written == text.size() ? 0 : 4;
}
