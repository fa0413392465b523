// Conversions between the system's 8-bit ANSI code page and UTF-8.
#pragma once
#include <string>

namespace plat {

// The ANSI text as UTF-8. Windows converts from the active ANSI code page as the system does;
// the portable build stands in for a Western system (code page 1252), with U+FFFD for the bytes
// that code page leaves undefined.
std::string AnsiToUtf8(const std::string& text);

}  // namespace plat
