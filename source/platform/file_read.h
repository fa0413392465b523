// Whole-file reads of received page files, reads of a page file while it arrives, and exclusive
// writes of bitmap files.
// A page file may still be being written into a shared folder when it is first seen: on Windows
// the read opens the file with read sharing only, so that it fails while a writer holds it open.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {

// Reads the whole file into out. False when it cannot be opened (Windows: also while another
// program holds it open for writing), when it is larger than maxBytes or when a read fails.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes);

// A file that is still being written (a page arriving over the network), read from its start as it
// grows. It shares reading, writing and deletion, so that the writer goes on undisturbed and may
// remove a file whose upload broke off.
class GrowingFile {
 public:
  GrowingFile() = default;
  ~GrowingFile() { Close(); }
  GrowingFile(const GrowingFile&) = delete;
  GrowingFile& operator=(const GrowingFile&) = delete;

  bool Open(const std::string& path);
  // Bytes read into buffer; 0 at the end of what is written so far, -1 when the read fails.
  long long Read(void* buffer, size_t size);
  void Close();

 private:
  intptr_t m_handle = -1;
};

// Creates or empties a file and opens it for binary writing, shared with no one until it is
// closed (Windows; elsewhere an ordinary open). Null on failure.
std::FILE* OpenExclusiveWrite(const std::string& path);

}  // namespace plat
