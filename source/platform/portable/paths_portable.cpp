#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace plat {
namespace {
std::mutex g_overrideLock;
std::string g_desktopOverride;
}  // namespace

void SetDesktopFolderOverride(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_overrideLock);
  g_desktopOverride = path;
}

std::string DesktopFolder() {
  {
    std::lock_guard<std::mutex> lock(g_overrideLock);
    if (!g_desktopOverride.empty()) return g_desktopOverride;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  return std::string(home) + "/Desktop";
}

std::string CurrentDirectory() {
  char path[4096];
  if (!::getcwd(path, sizeof path)) return {};
  return path;
}

bool FileSize(const std::string& path, uint64_t& size) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}
}  // namespace plat
