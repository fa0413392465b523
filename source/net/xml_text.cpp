/*
 * Steps over UTF-8 characters and converts between raw text and its escaped XML form. Decoding
 * works on a range and can fail; escaping works on a whole string and cannot. Both make a single
 * pass and never look again at what they have written.
 */
#include "net/xml_text.h"

#include <cstring>

const char* StepXmlChar(const char* p) {
  unsigned char c = static_cast<unsigned char>(*p);
  if (c == 0) return p;
  int len = 1;
  if (c >= 0xC0 && c <= 0xDF) len = 2;
  else if (c >= 0xE0 && c <= 0xEF) len = 3;
  else if (c >= 0xF0 && c <= 0xF4) len = 4;
  ++p;
  while (--len > 0 && *p) ++p;
  return p;
}

namespace {
struct NamedEntity {
  const char* name;
  size_t length;
  char value;
};
constexpr NamedEntity kEntities[] = {
    {"amp", 3, '&'}, {"lt", 2, '<'}, {"gt", 2, '>'}, {"quot", 4, '"'}, {"apos", 4, '\''},
};

// Folds only text, so name must be in lower case. The caller makes sure that n characters can be
// read.
bool SameNoCase(const char* text, const char* name, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != name[i]) return false;
  }
  return true;
}

int DigitValue(char c, int base) {
  int v;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else return -1;
  // The base is checked last: "a" is worth 10, which base 16 accepts and base 10 rejects.
  return v < base ? v : -1;
}
}  // namespace

bool DecodeXmlEntities(const char* begin, const char* end, std::string& out) {
  out.clear();
  // Enough for any result, since every reference is longer than the one byte it produces.
  out.reserve(static_cast<size_t>(end - begin));
  const char* p = begin;
  while (p < end) {
    if (*p != '&') {
      out += *p++;
      continue;
    }
    ++p;
    if (p < end && *p == '#') {
      ++p;
      int base = 10;
      if (p < end && (*p == 'x' || *p == 'X')) {
        base = 16;
        ++p;
      }
      unsigned value = 0;  // kept modulo 256 as it is read
      for (;;) {
        if (p >= end) return false;  // no semicolon
        if (*p == ';') break;
        int d = DigitValue(*p, base);
        if (d < 0) return false;
        // Reducing at each digit keeps long numbers from overflowing and gives the same result:
        // &#321; runs through 3 and 32 to 321, which becomes 65, the letter A.
        value = (value * static_cast<unsigned>(base) + static_cast<unsigned>(d)) & 0xFFu;
        ++p;
      }
      ++p;  // the semicolon
      out += static_cast<char>(value);
      continue;
    }
    bool matched = false;
    for (const NamedEntity& e : kEntities) {
      // The length test comes first and leaves room for the semicolon, so neither the comparison
      // nor p[e.length] reads past end.
      if (static_cast<size_t>(end - p) > e.length && SameNoCase(p, e.name, e.length) && p[e.length] == ';') {
        out += e.value;
        // Continues behind the semicolon, so &amp;lt; decodes to the text &lt; and not on to "<".
        p += e.length + 1;
        matched = true;
        break;
      }
    }
    if (!matched) return false;
  }
  return true;
}

std::string EscapeXmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Each source character is handled once, so the ampersands written here are not escaped again:
  // a<b&c becomes a&lt;b&amp;c.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}
