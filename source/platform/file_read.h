// Whole-file reads of received page files, and exclusive writes of bitmap files.
// A page file may still be being written into a shared folder when it is first seen: on Windows
// the read opens the file with read sharing only, so that it fails while a writer holds it open.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {

// Reads the whole file into out. False when it cannot be opened (Windows: also while another
// program holds it open for writing), when it is larger than maxBytes or when a read fails.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes);

// Creates or empties a file and opens it for binary writing, shared with no one until it is
// closed (Windows; elsewhere an ordinary open). Null on failure.
std::FILE* OpenExclusiveWrite(const std::string& path);

}  // namespace plat
