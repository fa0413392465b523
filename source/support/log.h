// Diagnostic log: an optional text file "kdslog.txt" on the user's desktop.
// The log is written only when the user created that file; it is never created here.
#pragma once
#include <cstdint>
#include <string>

// Formats the message printf-style and appends it to the log when the log is open. The first
// message after load or after CloseLog tries once to open the file.
void LogMessage(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Whether the log file is open at this moment (does not try to open it).
bool IsLogOpen();

// Writes the end marker and closes the file if it is open; the next message tries to open it again.
void CloseLog();

// Writes "@time=%05d seconds <label>" with the whole seconds since g_scanStartTick.
void LogElapsed(const char* label);

// A handle or address as hexadecimal digits at the full pointer width of the build (8 or 16).
std::string FormatHandle(const void* handle);

// Tick count at the start of the last scan.
extern uint32_t g_scanStartTick;

namespace logdetail {
constexpr uint64_t kSizeLimit = 10000000;  // ten million bytes, not 10 MiB
constexpr int kBufferSize = 32768;
constexpr const char* kFileName = "kdslog.txt";
constexpr const char* kStartMarker = "*StartLog-------------------------\n";
constexpr const char* kEndMarker = "*EndLog---------------------------\n";
}  // namespace logdetail
