/*
 * Answers questions about paths and changes files and folders through the ANSI Win32 calls.
 * Methods that return a path give an empty string on failure; those that return unsigned give 0 on
 * success and otherwise a system error code. The desktop override is the only shared state and has
 * its own lock.
 */
#include "platform/paths.h"

#include <windows.h>
#include <shlobj.h>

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
    // The result is copied while the lock is held. Setting an empty override brings back the
    // system's folder.
    if (!g_desktopOverride.empty()) return g_desktopOverride;
  }
  char path[MAX_PATH] = {};
  // CSIDL_DESKTOPDIRECTORY without CSIDL_FLAG_CREATE: the folder is never created here.
  if (FAILED(::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return path;
}

std::string CurrentDirectory() {
  char path[MAX_PATH];
  DWORD n = ::GetCurrentDirectoryA(MAX_PATH, path);
  // When the buffer is too small, the call returns the size it needs, so n is then no length of
  // valid text.
  if (n == 0 || n >= MAX_PATH) return {};
  return std::string(path, n);
}

bool FileSize(const std::string& path, uint64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool FileExists(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Judges by attributes alone, not by access rights. A missing file counts as writable if its
// folder exists; a missing folder gives ERROR_PATH_NOT_FOUND and so false.
bool IsFileWritable(const std::string& path) {
  if (path.empty()) return false;
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  return !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
}

unsigned MoveFileReplacing(const std::string& from, const std::string& to) {
  // A move to another volume becomes a copy and a delete, and the call returns only once the data
  // is on disk.
  if (::MoveFileExA(from.c_str(), to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  DWORD error = ::GetLastError();
  // 0 means success to the caller, so a failure without a code gets a general one.
  return error ? error : ERROR_GEN_FAILURE;
}

bool RemoveFileAt(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0; }
}  // namespace plat

namespace plat {
unsigned DeleteFileCode(const std::string& path) {
  if (::DeleteFileA(path.c_str())) return 0;
  DWORD error = ::GetLastError();
  return error ? error : ERROR_GEN_FAILURE;
}

bool ListFolderFiles(const std::string& folder, std::vector<std::string>& names, unsigned& error) {
  names.clear();
  error = 0;
  std::string pattern = folder;
  // An empty folder name keeps the bare pattern and lists the current folder. C:\in becomes
  // C:\in\*.*, which also matches names without a dot.
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  pattern += "*.*";
  WIN32_FIND_DATAA data;
  HANDLE find = ::FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    // The code stays set even when the result is true for an empty root, so the return value has
    // to be checked first.
    error = ::GetLastError();
    // An existing empty folder has no entries at all only at a drive root.
    return error == ERROR_FILE_NOT_FOUND && ::GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(data.cFileName);
  } while (::FindNextFileA(find, &data));
  ::FindClose(find);
  return true;
}

unsigned RemoveFolderCode(const std::string& path) {
  if (::RemoveDirectoryA(path.c_str())) return 0;
  DWORD error = ::GetLastError();
  return error ? error : ERROR_GEN_FAILURE;
}

std::string TempFolder() {
  // A temp path may be one character longer than MAX_PATH allows, counting its NUL.
  char path[MAX_PATH + 1] = {};
  DWORD n = ::GetTempPathA(sizeof path, path);
  if (n == 0 || n > MAX_PATH) return {};
  return std::string(path, n);
}

bool EnsureFolder(const std::string& path) {
  // Creating first and looking afterwards also works when another process makes the folder in
  // between. Missing parents are not created.
  if (::CreateDirectoryA(path.c_str(), nullptr)) return true;
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
}  // namespace plat
