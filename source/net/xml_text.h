// Character-level helpers of the XML parser and writer.
#pragma once
#include <string>

// Steps over one character of UTF-8 text: a well-formed sequence of 2 to 4 bytes as a whole,
// any other byte (ASCII, a stray continuation byte, a lead byte whose sequence is truncated,
// overlong or otherwise invalid) on its own. Markup characters are ASCII, so stepping never
// passes one that follows an invalid sequence. Never steps over the terminating NUL. The bytes
// of an invalid sequence stay in the text as they are (text is kept as 8-bit bytes).
const char* StepXmlChar(const char* p);

// Decodes the five named entities (any case) and decimal/hex character references (one byte,
// the number modulo 256) in [begin, end). False for any other "&" sequence, a missing ";" or a
// digit outside the base.
bool DecodeXmlEntities(const char* begin, const char* end, std::string& out);

// Escapes &, <, > and both quotes for writing text or attribute values.
std::string EscapeXmlText(const std::string& text);
