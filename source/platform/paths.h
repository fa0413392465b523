// Folder and file queries the portable core needs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// The current user's desktop folder, without creating it; empty when unknown.
// The portable build answers $HOME/Desktop unless a test set an override.
std::string DesktopFolder();
// Test seam: replaces the desktop folder (empty string restores the default).
void SetDesktopFolderOverride(const std::string& path);

// Size of an existing regular file; false when it does not exist or cannot be read.
bool FileSize(const std::string& path, uint64_t& size);

// Whether a regular file exists at path.
bool FileExists(const std::string& path);
// Whether a file may be written at path: none exists there, or a regular file without the read-only
// attribute. A path whose attributes cannot be read for another reason (or an empty one) is not.
bool IsFileWritable(const std::string& path);
// Moves a file onto `to`, replacing it, copying across volumes and writing through; returns 0 or the
// system's error code.
unsigned MoveFileReplacing(const std::string& from, const std::string& to);
// Deletes a file; false when it could not be deleted.
bool RemoveFileAt(const std::string& path);

// Deletes a file; 0 or the system's error code.
unsigned DeleteFileCode(const std::string& path);
// Names of the regular files (not folders) in a folder; false when the folder cannot be listed
// (error: the system's error code, 2 or 3 when it does not exist).
bool ListFolderFiles(const std::string& folder, std::vector<std::string>& names, unsigned& error);
// Removes an empty folder; 0 or the system's error code (2 when it does not exist).
unsigned RemoveFolderCode(const std::string& path);
// The user's folder for temporary files, with its trailing separator; empty when unknown.
std::string TempFolder();
// Creates a folder (its parent must exist); true when it exists afterwards.
bool EnsureFolder(const std::string& path);
// The process's current directory (no trailing separator); empty when unknown.
std::string CurrentDirectory();

// Folder separator of this platform.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

}  // namespace plat
