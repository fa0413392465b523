/*
 * Converts Windows-1252 text to UTF-8 one byte at a time. Each byte becomes a code point, through
 * the table for 0x80 to 0x9F and unchanged elsewhere, and is then encoded.
 */
#include "platform/text_encoding.h"

#include <cstdint>

namespace plat {
namespace {

// Code page 1252 from 0x80 to 0x9F; 0 where the code page defines no character.
const uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Writes one to three bytes, enough for code points up to 0xFFFF; the largest one passed here is
// 0xFFFD.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string AnsiToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // The unsigned type matters: as a signed char, bytes from 0x80 up would be negative and miss the
  // range test.
  for (unsigned char b : text) {
    uint32_t c = b;
    // Byte 0x80 becomes 0x20AC and is written as E2 82 AC; the undefined 0x81 becomes the
    // replacement character 0xFFFD.
    if (b >= 0x80 && b < 0xA0) c = kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : 0xFFFD;
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace plat
