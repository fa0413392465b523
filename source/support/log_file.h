// The log's file: opened for appending only, written one whole block of lines per call, so that the
// lines of several processes writing the same file never interleave. Calls come one at a time
// (the log's lock).
#pragma once
#include <cstddef>
#include <string>

namespace logfile {

#ifdef _WIN32
using Handle = void*;  // HANDLE
#else
using Handle = int;
#endif
extern const Handle kNone;

// Opens an existing file for appending; never creates it. kNone when it cannot be opened.
Handle OpenExisting(const std::string& path);
// Appends the text at the end of the file in one write call. Windows writes every "\n" as CR LF,
// as the C library's text mode did.
void Append(Handle file, const char* text, size_t size);
void Close(Handle file);

}  // namespace logfile
