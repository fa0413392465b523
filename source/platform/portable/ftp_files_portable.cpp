#include "platform/ftp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace plat {
namespace ftpfs {
namespace {

Status FromErrno(int e) {
  switch (e) {
    case ENOENT: return Status::kNotFound;
    case ENOTDIR: return Status::kNotFolder;
    case EEXIST: return Status::kExists;
    case ENOTEMPTY: return Status::kNotEmpty;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return Status::kDenied;
    case EISDIR: return Status::kIsFolder;
    // With O_NOFOLLOW, open reports a link in the last component as ELOOP.
    case ELOOP: return Status::kIsLink;
    case ENAMETOOLONG: return Status::kBadName;
    default: return Status::kFailed;
  }
}

void FillEntry(const struct stat& st, Entry& entry) {
  entry.bLink = S_ISLNK(st.st_mode);
  entry.bFolder = S_ISDIR(st.st_mode);
  entry.nSize = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  entry.nModified = static_cast<int64_t>(st.st_mtime);
}

// Opens a regular file without following a link and without blocking on a FIFO or device.
Status OpenRegular(const std::string& path, int flags, int& fd) {
  fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return FromErrno(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Status s = S_ISDIR(st.st_mode) ? Status::kIsFolder : Status::kDenied;
    ::close(fd);
    fd = -1;
    return s;
  }
  // Non-blocking mode was needed only for the open itself, so it is taken off again for the reads
  // and writes that follow.
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return Status::kOk;
}

}  // namespace

Status Query(const std::string& path, Entry& entry) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return FromErrno(errno);
  size_t slash = path.find_last_of('/');
  entry.strName = slash == std::string::npos ? path : path.substr(slash + 1);
  FillEntry(st, entry);
  return Status::kOk;
}

Status ListFolder(const std::string& path, std::vector<Entry>& entries) {
  entries.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  // On success the stream owns fd, and closedir closes it; only the failure path closes it
  // directly.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    // Saved first, because close may overwrite errno.
    int e = errno;
    ::close(fd);
    return FromErrno(e);
  }
  while (dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    // Looked up relative to the open folder, so renaming the folder meanwhile does not lead to
    // another folder's files.
    struct stat st;
    if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished meanwhile
    Entry entry;
    entry.strName = name;
    FillEntry(st, entry);
    entries.push_back(entry);
  }
  ::closedir(dir);
  return Status::kOk;
}

Status MakeFolder(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? Status::kOk : FromErrno(errno);
}

Status RemoveFolder(const std::string& path) {
  if (::rmdir(path.c_str()) == 0) return Status::kOk;
  // POSIX allows rmdir to report a folder with content as EEXIST, which FromErrno would turn into
  // kExists.
  return errno == EEXIST ? Status::kNotEmpty : FromErrno(errno);
}

Status RemoveFile(const std::string& path) {
  // Checked first because the error of unlink on a folder differs between systems: EISDIR on
  // Linux, EPERM by POSIX.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Status::kIsFolder;
  return ::unlink(path.c_str()) == 0 ? Status::kOk : FromErrno(errno);
}

Status Rename(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE makes the existence check and the rename one step in the kernel; an existing
  // target gives EEXIST and so kExists.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Status::kOk;
  if (errno != EINVAL && errno != ENOSYS) return FromErrno(errno);
  // File systems without RENAME_NOREPLACE: check, then rename.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return Status::kExists;
  return ::rename(from.c_str(), to.c_str()) == 0 ? Status::kOk : FromErrno(errno);
}

bool FreeSpace(const std::string& path, uint64_t& bytes) {
  struct statvfs st;
  if (::statvfs(path.c_str(), &st) != 0) return false;
  bytes = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string NarrowToUtf8(const std::string& text) { return text; }
std::string Utf8ToNarrow(const std::string& text) { return text; }

File::~File() { Close(); }

Status File::OpenRead(const std::string& path, uint64_t offset) {
  Close();
  int fd = -1;
  Status s = OpenRegular(path, O_RDONLY, fd);
  if (s != Status::kOk) return s;
  // An offset past the end is accepted, and the first Read then returns 0.
  if (offset > 0 && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    ::close(fd);
    return Status::kFailed;
  }
  m_handle = fd;
  return Status::kOk;
}

Status File::OpenWrite(const std::string& path, WriteMode mode, uint64_t offset) {
  Close();
  int flags = O_WRONLY;
  switch (mode) {
    case WriteMode::kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case WriteMode::kTruncate: flags |= O_CREAT | O_TRUNC; break;
    case WriteMode::kAppend: flags |= O_CREAT | O_APPEND; break;
    case WriteMode::kAt: break;
  }
  int fd = -1;
  Status s = OpenRegular(path, flags, fd);
  if (s != Status::kOk) return s;
  // The offset counts only for kAt. One past the end grows the file: 100 on a 60-byte file adds 40
  // zero bytes before the point where writing starts.
  if (mode == WriteMode::kAt) {
    if (::ftruncate(fd, static_cast<off_t>(offset)) != 0 || ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
      int e = errno;
      ::close(fd);
      return FromErrno(e);
    }
  }
  m_handle = fd;
  return Status::kOk;
}

long long File::Read(void* buffer, size_t size) {
  if (m_handle == kNoHandle) return -1;
  for (;;) {
    ssize_t n = ::read(static_cast<int>(m_handle), buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

bool File::Write(const void* data, size_t size) {
  if (m_handle == kNoHandle) return false;
  const char* p = static_cast<const char*>(data);
  // One write may take only part of the data: if 6 of 10 bytes go out, the next round continues
  // with the remaining 4.
  while (size > 0) {
    ssize_t n = ::write(static_cast<int>(m_handle), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool File::Close() {
  // Having nothing open counts as success, so the destructor and both open methods can call this
  // unconditionally.
  if (m_handle == kNoHandle) return true;
  int fd = static_cast<int>(m_handle);
  // Forgotten before the close and whatever its result, so that a second call cannot close a
  // descriptor number that has since been reused.
  m_handle = kNoHandle;
  return ::close(fd) == 0;
}

}  // namespace ftpfs
}  // namespace plat
