// Character-level helpers of the XML parser and writer.
#pragma once
#include <string>

// Steps over one character of UTF-8 text: a lead byte 0xC0-0xDF spans 2 bytes, 0xE0-0xEF 3,
// 0xF0-0xF4 4, anything else 1. Never steps over the terminating NUL.
const char* StepXmlChar(const char* p);

// Decodes the five named entities (any case) and decimal/hex character references (one byte,
// the number modulo 256) in [begin, end). False for any other "&" sequence, a missing ";" or a
// digit outside the base.
bool DecodeXmlEntities(const char* begin, const char* end, std::string& out);

// Escapes &, <, > and both quotes for writing text or attribute values.
std::string EscapeXmlText(const std::string& text);
