#include "platform/ftp_files.h"

#include <windows.h>

namespace plat {
namespace ftpfs {
namespace {

// Several system codes share one answer: a sharing violation and a write-protected disk both give
// kDenied. A code not listed here gives kFailed.
Status FromError(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH: return Status::kNotFound;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return Status::kExists;
    case ERROR_DIR_NOT_EMPTY: return Status::kNotEmpty;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return Status::kDenied;
    case ERROR_DIRECTORY: return Status::kNotFolder;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_NO_UNICODE_TRANSLATION: return Status::kBadName;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME: return Status::kIsLink;
    default: return Status::kFailed;
  }
}

// The first call measures, the second fills a string of exactly that size. Empty text returns
// early with ok true, because MultiByteToWideChar treats a length of 0 as an error.
std::wstring Widen(const std::string& text, UINT codePage, bool& ok) {
  ok = true;
  if (text.empty()) return std::wstring();
  // Strict for UTF-8 only: a malformed sequence fails the call instead of becoming U+FFFD, which
  // would name a different file.
  DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
  int n = ::MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) {
    ok = false;
    return std::wstring();
  }
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

// Empty input and a failed conversion both give an empty string. A character that an ANSI code
// page lacks is replaced without any notice to the caller.
std::string Narrow(const std::wstring& wide, UINT codePage) {
  if (wide.empty()) return std::string();
  int n = ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string text(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), &text[0], n, nullptr, nullptr);
  return text;
}

// UTF-8 path to the wide form; false for text that is not UTF-8 or holds a NUL.
bool WidePath(const std::string& path, std::wstring& wide) {
  // The system calls take c_str() and stop at the first NUL, so they would act on a shorter path
  // than the one given.
  if (path.find('\0') != std::string::npos) return false;
  bool ok = false;
  wide = Widen(path, CP_UTF8, ok);
  return ok && !wide.empty();
}

// The cast to signed comes before the subtraction, so times before 1970 come out negative.
// 116444736000000000 ticks are 11644473600 seconds and give 0.
int64_t UnixSeconds(const FILETIME& ft) {
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  // 100 ns ticks since 1601-01-01 to seconds since 1970-01-01.
  return static_cast<int64_t>(t.QuadPart / 10000000ULL) - 11644473600LL;
}

void FillEntry(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& modified, Entry& entry) {
  entry.bFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry.bLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
  // and low 5 give 4294967301.
  entry.nSize = entry.bFolder ? 0 : ((static_cast<uint64_t>(sizeHigh) << 32) | sizeLow);
  entry.nModified = UnixSeconds(modified);
}

// Opens a file without following a reparse point and refuses anything that is not a plain disk file.
Status OpenPlain(const std::string& path, DWORD access, DWORD share, DWORD disposition, HANDLE& handle) {
  handle = INVALID_HANDLE_VALUE;
  std::wstring wide;
  if (!WidePath(path, wide)) return Status::kBadName;
  HANDLE h = ::CreateFileW(wide.c_str(), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = ::GetLastError();
    // Opening a folder this way fails with the same code as missing rights; the attributes tell
    // the two apart. The code is already saved in e, since this extra call may set a new last
    // error.
    if (e == ERROR_ACCESS_DENIED) {
      DWORD attributes = ::GetFileAttributesW(wide.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return Status::kIsFolder;
    }
    return FromError(e);
  }
  BY_HANDLE_FILE_INFORMATION info;
  // The attributes come from the open handle, so they describe the very object that was opened,
  // whatever the path names by now.
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    ::CloseHandle(h);
    return Status::kDenied;
  }
  handle = h;
  return Status::kOk;
}

}  // namespace

Status Query(const std::string& path, Entry& entry) {
  std::wstring wide;
  if (!WidePath(path, wide)) return Status::kBadName;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return FromError(::GetLastError());
  // The name is cut from the path as given, so its case may differ from the name on disk.
  size_t slash = path.find_last_of("\\/");
  entry.strName = slash == std::string::npos ? path : path.substr(slash + 1);
  FillEntry(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime, entry);
  return Status::kOk;
}

Status ListFolder(const std::string& path, std::vector<Entry>& entries) {
  entries.clear();
  std::wstring wide;
  if (!WidePath(path, wide)) return Status::kBadName;
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FromError(::GetLastError());
  // Tested before the folder bit, so that a link to a file also gives kIsLink and not kNotFolder.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Status::kIsLink;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Status::kNotFolder;
  // WidePath refuses empty text, so back() is valid here. C:\in becomes C:\in\*, while a path that
  // already ends in a separator gets no second one.
  if (wide.back() != L'\\' && wide.back() != L'/') wide += L'\\';
  wide += L'*';
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = ::GetLastError();
    // No match at all counts as an empty folder; FromError would turn the same code into
    // kNotFound.
    return e == ERROR_FILE_NOT_FOUND ? Status::kOk : FromError(e);
  }
  do {
    std::wstring name = fd.cFileName;
    // In a do-while loop, continue still evaluates the condition, so the search moves on to the
    // next entry.
    if (name == L"." || name == L"..") continue;
    Entry entry;
    entry.strName = Narrow(name, CP_UTF8);
    FillEntry(fd.dwFileAttributes, fd.nFileSizeHigh, fd.nFileSizeLow, fd.ftLastWriteTime, entry);
    entries.push_back(entry);
  } while (::FindNextFileW(h, &fd));
  ::FindClose(h);
  return Status::kOk;
}

// Creates the last folder of the path only: a missing parent gives kNotFound, a name already in
// use kExists.
Status MakeFolder(const std::string& path) {
  std::wstring wide;
  if (!WidePath(path, wide)) return Status::kBadName;
  return ::CreateDirectoryW(wide.c_str(), nullptr) ? Status::kOk : FromError(::GetLastError());
}

Status RemoveFolder(const std::string& path) {
  std::wstring wide;
  if (!WidePath(path, wide)) return Status::kBadName;
  return ::RemoveDirectoryW(wide.c_str()) ? Status::kOk : FromError(::GetLastError());
}

Status RemoveFile(const std::string& path) {
  std::wstring wide;
  if (!WidePath(path, wide)) return Status::kBadName;
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  // DeleteFileW refuses a folder with ERROR_ACCESS_DENIED, which would read as kDenied. If the
  // attributes cannot be read, the delete itself supplies the reason.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return Status::kIsFolder;
  return ::DeleteFileW(wide.c_str()) ? Status::kOk : FromError(::GetLastError());
}

// A file cannot move to another volume, because MOVEFILE_COPY_ALLOWED is not set either; that
// error is not in FromError's list and gives kFailed.
Status Rename(const std::string& from, const std::string& to) {
  std::wstring wideFrom, wideTo;
  if (!WidePath(from, wideFrom) || !WidePath(to, wideTo)) return Status::kBadName;
  // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail.
  return ::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), 0) ? Status::kOk : FromError(::GetLastError());
}

bool FreeSpace(const std::string& path, uint64_t& bytes) {
  std::wstring wide;
  if (!WidePath(path, wide)) return false;
  ULARGE_INTEGER available;
  if (!::GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return false;
  bytes = available.QuadPart;
  return true;
}

// A link to a folder has the folder bit too and counts as a folder here, although ListFolder
// refuses it.
bool IsFolder(const std::string& path) {
  std::wstring wide;
  if (!WidePath(path, wide)) return false;
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string NarrowToUtf8(const std::string& text) {
  bool ok = false;
  std::wstring wide = Widen(text, CP_ACP, ok);
  return ok ? Narrow(wide, CP_UTF8) : std::string();
}

// Text that is not valid UTF-8 comes back unchanged, whereas NarrowToUtf8 answers a failed
// conversion with an empty string.
std::string Utf8ToNarrow(const std::string& text) {
  bool ok = false;
  std::wstring wide = Widen(text, CP_UTF8, ok);
  return ok ? Narrow(wide, CP_ACP) : text;
}

// The result of Close is lost here, so a caller that needs it must call Close itself.
File::~File() { Close(); }

// m_handle is set only after every step has succeeded, so a failed open leaves the object closed.
Status File::OpenRead(const std::string& path, uint64_t offset) {
  Close();
  HANDLE h;
  // Others may read, rename or delete the file meanwhile, but not write to it. A file that someone
  // still holds open for writing gives kDenied.
  Status s = OpenPlain(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING, h);
  if (s != Status::kOk) return s;
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(offset);
  // An offset beyond the end is accepted, and Read then returns 0. One too large for the signed
  // type turns negative and fails.
  if (offset > 0 && !::SetFilePointerEx(h, pos, nullptr, FILE_BEGIN)) {
    ::CloseHandle(h);
    return Status::kFailed;
  }
  m_handle = reinterpret_cast<intptr_t>(h);
  return Status::kOk;
}

Status File::OpenWrite(const std::string& path, WriteMode mode, uint64_t offset) {
  Close();
  DWORD disposition = CREATE_NEW;
  // kCreateNew fails on an existing file and kAt on a missing one; kAppend takes either.
  switch (mode) {
    case WriteMode::kCreateNew: disposition = CREATE_NEW; break;
    case WriteMode::kTruncate: disposition = CREATE_ALWAYS; break;
    case WriteMode::kAppend: disposition = OPEN_ALWAYS; break;
    case WriteMode::kAt: disposition = OPEN_EXISTING; break;
  }
  HANDLE h;
  Status s = OpenPlain(path, GENERIC_WRITE, FILE_SHARE_READ, disposition, h);
  if (s != Status::kOk) return s;
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(offset);
  bool positioned = true;
  // offset counts for kAt only; kAppend goes to the end whatever was passed.
  if (mode == WriteMode::kAppend) {
    pos.QuadPart = 0;
    positioned = ::SetFilePointerEx(h, pos, nullptr, FILE_END) != 0;
  } else if (mode == WriteMode::kAt) {
    // kAt also cuts the file at the offset: with 100 in a file of 250 bytes, the last 150 are
    // dropped before the first Write.
    positioned = ::SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
  }
  if (!positioned) {
    ::CloseHandle(h);
    return Status::kFailed;
  }
  m_handle = reinterpret_cast<intptr_t>(h);
  return Status::kOk;
}

// Returns the bytes read, 0 at the end of the file and -1 on an error or when nothing is open. One
// call reads at most 0x40000000 bytes, to fit a DWORD, so a caller that wants more must loop.
long long File::Read(void* buffer, size_t size) {
  if (m_handle == kNoHandle) return -1;
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(m_handle), buffer, chunk, &got, nullptr)) return -1;
  return got;
}

bool File::Write(const void* data, size_t size) {
  if (m_handle == kNoHandle) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    // A write of 0 bytes counts as a failure, as the loop would otherwise never end. Part of the
    // data may already be in the file when false is returned.
    if (!::WriteFile(reinterpret_cast<HANDLE>(m_handle), p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

bool File::Close() {
  if (m_handle == kNoHandle) return true;
  HANDLE h = reinterpret_cast<HANDLE>(m_handle);
  // Cleared before the handle is closed, so a second Close does nothing and returns true even if
  // this one fails.
  m_handle = kNoHandle;
  return ::CloseHandle(h) != 0;
}

}  // namespace ftpfs
}  // namespace plat
