// File and folder operations of the FTP receiver. Paths are UTF-8 text (Windows converts them to
// UTF-16 for the wide API; elsewhere they are used as they are). No operation follows a symbolic link,
// junction or other reparse point in the last component of its path; callers check the components
// before it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {
namespace ftpfs {

enum class Status { kOk, kNotFound, kExists, kNotEmpty, kDenied, kIsFolder, kNotFolder, kIsLink, kBadName, kFailed };

struct Entry {
  std::string strName;    // file name only (UTF-8)
  bool bFolder = false;
  bool bLink = false;     // symbolic link, junction or other reparse point
  uint64_t nSize = 0;
  int64_t nModified = 0;  // seconds since 1970-01-01 UTC
};

// What a path is; does not follow a link in its last component.
Status Query(const std::string& path, Entry& entry);
// Every entry of a folder but "." and "..".
Status ListFolder(const std::string& path, std::vector<Entry>& entries);
Status MakeFolder(const std::string& path);
Status RemoveFolder(const std::string& path);  // only an empty folder
Status RemoveFile(const std::string& path);
// Renames a file or folder; fails with kExists when `to` exists.
Status Rename(const std::string& from, const std::string& to);
// Bytes the current user may still write on the volume holding `path` (an existing folder); false
// when unknown.
bool FreeSpace(const std::string& path, uint64_t& bytes);
// Whether `path` exists and is a folder (links followed): used for home folders.
bool IsFolder(const std::string& path);

// Text given by the host system (Windows: the ANSI code page) to UTF-8, and back; elsewhere unchanged.
std::string NarrowToUtf8(const std::string& text);
std::string Utf8ToNarrow(const std::string& text);

enum class WriteMode {
  kCreateNew,  // fails with kExists when the file exists
  kTruncate,   // creates or empties
  kAppend,     // creates or appends
  kAt,         // an existing file, cut at the offset and written from there
};

// An open file; closed by Close() or the destructor.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  Status OpenRead(const std::string& path, uint64_t offset);
  Status OpenWrite(const std::string& path, WriteMode mode, uint64_t offset);
  // Bytes read (0 at the end), -1 on failure.
  long long Read(void* buffer, size_t size);
  // Writes everything or fails.
  bool Write(const void* data, size_t size);
  // Closes the file; false when the data could not be written completely.
  bool Close();
  bool IsOpen() const { return m_handle != kNoHandle; }

 private:
  static constexpr intptr_t kNoHandle = -1;
  intptr_t m_handle = kNoHandle;
};

}  // namespace ftpfs
}  // namespace plat
