/*
 * Builds strings from printf-style arguments or from single numbers. StrPrintf tries a stack
 * buffer first and formats again on the heap only when the text is longer; a formatting error
 * gives an empty string.
 */
#include "support/str_format.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>

std::string StrPrintf(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string out;
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else if (n >= 0) {
    // The extra character holds the terminator and is cut off afterwards: a text of 300 characters
    // is formatted into 301.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(&out[0], out.size(), format, again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

namespace {
std::string CharsText(double value, std::chars_format format, int precision) {
  char text[400];  // the longest fixed text of a double with a few decimals
  auto [end, ec] = std::to_chars(text, text + sizeof text, value, format, precision);
  return ec == std::errc() ? std::string(text, end) : std::string();
}
}  // namespace

std::string RealText(double value) { return CharsText(value, std::chars_format::general, 6); }

std::string FixedText(double value, int digits) { return CharsText(value, std::chars_format::fixed, digits); }
