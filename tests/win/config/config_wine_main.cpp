// Test program of the configuration dialogs, the progress indicator and the configuration program
// under Wine. It installs the stand-in net.exe into the prefix's system folder first (the prefix is
// this test's own).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "config/profile.h"
#include "platform/resource_text.h"
#include "win/config/config_wine_env.h"
#include "win/win_test_paths.h"

namespace cfgtest {
namespace {

class ConfigTestApp : public FakeDS {
 public:
  ConfigTestApp() {
    // Loaded by full path from the program's own folder. A failed load leaves a null handle, which
    // main checks before it starts the tests.
    m_hLangResourceDLL = ::LoadLibraryA((ExeFolder() + "\\pelvorENU.dll").c_str());
    // Has to agree with the matching part of kAppKey, from which the raw readers build their
    // paths.
    SetRegistryKey("Talvo Corporation");
  }
  ~ConfigTestApp() override {
    if (m_hLangResourceDLL) ::FreeLibrary(static_cast<HMODULE>(m_hLangResourceDLL));
    // The base class destructor runs after this one and must not find a handle that has already
    // been freed.
    m_hLangResourceDLL = nullptr;
  }
};

ConfigTestApp* g_app = nullptr;

// Opens for reading and never creates the key, so looking at a section does not change what
// KeyExists reports. The caller closes a non-null result.
HKEY OpenSection(const std::string& section) {
  HKEY key = nullptr;
  std::string path = std::string(kAppKey) + "\\" + section;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

}  // namespace

FakeDS& App() { return *g_app; }

std::string Text(unsigned id) {
  std::string text;
  plat::LoadResourceText(g_app->ResourceModule(), id, text);
  return text;
}

void ClearStore() { DeleteProfileEntry("", ""); }

bool KeyExists(const std::string& section) {
  HKEY key = OpenSection(section);
  if (key) ::RegCloseKey(key);
  return key != nullptr;
}

std::string RawText(const std::string& section, const std::string& value) {
  HKEY key = OpenSection(section);
  if (!key) return "<none>";
  char buffer[4096];
  DWORD size = sizeof buffer, type = 0;
  LONG rc = ::RegQueryValueExA(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  ::RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ || size == 0) return "<none>";
  // The stored size includes the terminating null: "Scans" is reported as 6 bytes and returned as
  // 5 characters.
  return std::string(buffer, size - 1);
}

// An existing key without values gives 0, which stays distinct from the -1 for a missing key.
int ValueCount(const std::string& section) {
  HKEY key = OpenSection(section);
  if (!key) return -1;
  DWORD values = 0;
  LONG rc = ::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr);
  ::RegCloseKey(key);
  return rc == ERROR_SUCCESS ? static_cast<int>(values) : -1;
}

long long RawNumber(const std::string& section, const std::string& value) {
  HKEY key = OpenSection(section);
  if (!key) return -1;
  DWORD number = 0, size = sizeof number, type = 0;
  LONG rc = ::RegQueryValueExA(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&number), &size);
  ::RegCloseKey(key);
  // The DWORD is widened unsigned, so a stored 0xFFFFFFFF comes back as 4294967295 and cannot be
  // confused with -1.
  return rc == ERROR_SUCCESS && type == REG_DWORD ? static_cast<long long>(number) : -1;
}

int SimPort(const char* name) {
  const char* value = std::getenv((std::string("TALVO_SIM_") + name).c_str());
  // A value that does not start with a number also becomes 0, the same as no simulator.
  return value ? std::atoi(value) : 0;
}
std::string SimUser() {
  const char* v = std::getenv("TALVO_SIM_USER");
  return v ? v : "";
}
std::string SimPassword() {
  const char* v = std::getenv("TALVO_SIM_PASSWORD");
  return v ? v : "";
}

std::string FreshFolder(const std::string& name) {
  char temp[MAX_PATH];
  ::GetTempPathA(MAX_PATH, temp);
  std::string path = std::string(temp) + "talvo-config-" + name;
  // rmdir /s removes the folder with its contents, and the quotes allow for spaces in the
  // temporary path. On a first run there is nothing to remove, hence the discarded output.
  std::string command = "cmd /c rmdir /s /q \"" + path + "\" >nul 2>&1";
  ::system(command.c_str());
  ::CreateDirectoryA(path.c_str(), nullptr);
  return path;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps line ends as given, which matters for listings whose CR LF is part of the
  // test.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string ReadFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::string bytes;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  std::fclose(f);
  return bytes;
}

std::string ExeDir() { return ExeFolder(); }

std::string ShareFixture(const std::string& name) {
  const char* source = std::getenv("TALVO_SOURCE_DIR");
  std::string root = source ? source : "/work/main";
  // Wine maps drive Z: to the Unix root, so "/work/main" becomes "Z:\work\main" once the slashes
  // are turned.
  std::string path = "Z:" + root + "/tests/fixtures/shares/" + name;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace cfgtest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Wine's own net.exe lists no shares: the stand-in takes its place in this prefix.
  char system[MAX_PATH];
  UINT n = ::GetSystemDirectoryA(system, MAX_PATH);
  std::string target = std::string(system, n) + "\\net.exe";
  // FALSE lets the copy overwrite an existing file, so the program can run again in the same
  // prefix.
  if (!::CopyFileA((ExeFolder() + "\\net-standin.exe").c_str(), target.c_str(), FALSE)) {
    std::fprintf(stderr, "cannot install the stand-in net.exe as %s (error %lu)\n", target.c_str(), ::GetLastError());
    return 1;
  }
  cfgtest::ConfigTestApp app;
  cfgtest::g_app = &app;
  if (!app.ResourceModule()) {
    std::fprintf(stderr, "pelvorENU.dll not found beside the test program\n");
    return 1;
  }
  int rc = RUN_ALL_TESTS();
  // app is destroyed when main returns; the pointer is cleared first so that it does not outlive
  // the object.
  cfgtest::g_app = nullptr;
  return rc;
}
