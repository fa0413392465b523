#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes) {
  out.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  struct stat st;
  bool ok = ::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
            static_cast<uint64_t>(st.st_size) <= maxBytes;
  if (ok) {
    try {
      out.resize(static_cast<size_t>(st.st_size));
    } catch (...) {
      std::fclose(f);
      return false;
    }
    size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f);
    // The file must end where its size said: a file that grew or shrank meanwhile is not ready.
    ok = got == out.size() && std::fgetc(f) == EOF && !std::ferror(f);
  }
  std::fclose(f);
  if (!ok) out.clear();
  return ok;
}

bool GrowingFile::Open(const std::string& path) {
  Close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  m_handle = fd;
  return true;
}

long long GrowingFile::Read(void* buffer, size_t size) {
  if (m_handle < 0) return -1;
  for (;;) {
    ssize_t got = ::read(static_cast<int>(m_handle), buffer, size);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

void GrowingFile::Close() {
  if (m_handle >= 0) ::close(static_cast<int>(m_handle));
  m_handle = -1;
}

std::FILE* OpenExclusiveWrite(const std::string& path) { return std::fopen(path.c_str(), "wb"); }

}  // namespace plat
