#include "platform/file_read.h"

#include <share.h>
#include <windows.h>

namespace plat {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes) {
  out.clear();
  // Read sharing only: while the scanner (or the FTP receiver) still holds the file open for
  // writing, the open fails with a sharing violation and the page is not ready yet.
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  LARGE_INTEGER size;
  if (::GetFileSizeEx(file, &size) && size.QuadPart >= 0 && static_cast<uint64_t>(size.QuadPart) <= maxBytes &&
      static_cast<uint64_t>(size.QuadPart) <= static_cast<uint64_t>(SIZE_MAX)) {
    try {
      out.resize(static_cast<size_t>(size.QuadPart));
      ok = true;
    } catch (...) {
      ok = false;
    }
    size_t done = 0;
    while (ok && done < out.size()) {
      size_t left = out.size() - done;
      DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
      DWORD got = 0;
      if (!::ReadFile(file, out.data() + done, chunk, &got, nullptr) || got == 0) {
        ok = false;
      } else {
        done += got;
      }
    }
    if (ok) {
      // Nothing may follow what the size said: a file that grew meanwhile is not ready.
      uint8_t extra;
      DWORD got = 0;
      ok = ::ReadFile(file, &extra, 1, &got, nullptr) && got == 0;
    }
  }
  ::CloseHandle(file);
  if (!ok) out.clear();
  return ok;
}

bool GrowingFile::Open(const std::string& path) {
  Close();
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return false;
  }
  m_handle = reinterpret_cast<intptr_t>(file);
  return true;
}

long long GrowingFile::Read(void* buffer, size_t size) {
  if (m_handle == -1) return -1;
  DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(m_handle), buffer, chunk, &got, nullptr)) return -1;
  return got;
}

void GrowingFile::Close() {
  if (m_handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
  m_handle = -1;
}

std::FILE* OpenExclusiveWrite(const std::string& path) { return ::_fsopen(path.c_str(), "wb", _SH_DENYRW); }

}  // namespace plat
