// Folder and file queries the portable core needs.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

// The current user's desktop folder, without creating it; empty when unknown.
// The portable build answers $HOME/Desktop unless a test set an override.
std::string DesktopFolder();
// Test seam: replaces the desktop folder (empty string restores the default).
void SetDesktopFolderOverride(const std::string& path);

// Size of an existing regular file; false when it does not exist or cannot be read.
bool FileSize(const std::string& path, uint64_t& size);

// The process's current directory (no trailing separator); empty when unknown.
std::string CurrentDirectory();

// Folder separator of this platform.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

}  // namespace plat
