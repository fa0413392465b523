/*
 * Answers path questions and does simple file work through POSIX calls. Functions that return
 * unsigned give 0 for success or an errno value, those that return bool just report the outcome,
 * and folder lookups return an empty string when they find nothing. Apart from the desktop
 * override, which a mutex guards, no state is kept between calls.
 */
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace plat {
namespace {
std::mutex g_overrideLock;
std::string g_desktopOverride;
}  // namespace

// An empty path removes the override, and DesktopFolder goes back to HOME.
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

// Follows symbolic links and accepts regular files only; size is left alone on failure.
bool FileSize(const std::string& path, uint64_t& size) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFileWritable(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  // A file that does not exist yet counts as writable; any other stat error does not.
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
  // The portable stand-in for the read-only attribute: no write permission for the owner.
  return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR);
}

// A rename replaces an existing target in one step. The slower copy runs only for EXDEV, the error
// for two different file systems.
unsigned MoveFileReplacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  if (errno != EXDEV) return static_cast<unsigned>(errno);
  // Across file systems: copy, then remove the source.
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) return static_cast<unsigned>(errno);
  std::FILE* out = std::fopen(to.c_str(), "wb");
  if (!out) {
    // Saved first because fclose may change errno.
    unsigned error = static_cast<unsigned>(errno);
    std::fclose(in);
    return error;
  }
  char buffer[65536];
  bool ok = true;
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    if (std::fwrite(buffer, 1, n, out) != n) ok = false;
  }
  // fread returns 0 both at the end and on an error, so only ferror tells a full copy from a
  // broken one.
  ok = ok && !std::ferror(in);
  std::fclose(in);
  // Closing writes out buffered data and can fail even after good writes. fclose stands first so
  // that it runs whatever ok holds.
  ok = std::fclose(out) == 0 && ok;
  // The source is still there, so the partial target is removed and the move reported as failed.
  if (!ok) {
    std::remove(to.c_str());
    return EIO;
  }
  std::remove(from.c_str());
  return 0;
}

bool RemoveFileAt(const std::string& path) { return ::unlink(path.c_str()) == 0; }
}  // namespace plat

#include <dirent.h>

namespace plat {
unsigned DeleteFileCode(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link to a folder passes this test and the link itself is
  // unlinked.
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  return ::unlink(path.c_str()) == 0 ? 0u : static_cast<unsigned>(errno);
}

// Gives bare names, without the folder, in the order the system lists them. Links are included,
// even those to folders; an empty folder means the current directory.
bool ListFolderFiles(const std::string& folder, std::vector<std::string>& names, unsigned& error) {
  names.clear();
  error = 0;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) {
    error = static_cast<unsigned>(errno);
    return false;
  }
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    std::string path = folder.empty() ? name : folder + "/" + name;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) names.push_back(name);
  }
  ::closedir(dir);
  return true;
}

// rmdir removes empty folders only, so a folder with content gives an error code.
unsigned RemoveFolderCode(const std::string& path) {
  return ::rmdir(path.c_str()) == 0 ? 0u : static_cast<unsigned>(errno);
}

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = dir && *dir ? dir : "/tmp";
  // Callers can append a file name directly: "/var/tmp" becomes "/var/tmp/".
  if (path.back() != '/') path += '/';
  return path;
}

// Creates the last level only, open to its owner alone. If mkdir fails, a folder already there
// still counts as success, whatever its permissions.
bool EnsureFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace plat
