/*
 * Converts text from the ANSI code page to UTF-8 by way of UTF-16, asking for the length before
 * each conversion. Failure and empty input both give an empty string.
 */
#include "platform/text_encoding.h"

#include <windows.h>

#include <climits>

namespace plat {

std::string AnsiToUtf8(const std::string& text) {
  // The limit keeps every length within an int even when one byte grows to three in UTF-8.
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX / 4)) return std::string();
  int length = static_cast<int>(text.size());
  int wideLength = ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (wideLength <= 0) return std::string();
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, &wide[0], wideLength);
  int utf8Length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (utf8Length <= 0) return std::string();
  std::string utf8(static_cast<size_t>(utf8Length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, &utf8[0], utf8Length, nullptr, nullptr);
  return utf8;
}

}  // namespace plat
