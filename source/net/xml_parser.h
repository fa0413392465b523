// Tolerant one-pass XML parser for the scanner's answers: a missing end tag is accepted, stray
// markup characters in content stay text, names compare without regard to case, namespace
// prefixes are plain parts of a name.
#pragma once
#include "net/xml_element.h"
#include "net/xml_limits.h"

// Parse error codes.
enum XmlParseError {
  kXmlOk = 0,
  kXmlMissingEndTag = 1,      // tree returned as far as parsed
  kXmlBadStartTag = 4,        // "<" or "<?" not followed by a name
  kXmlBadEndTag = 5,          // "</" not followed by a name and ">"
  kXmlUnmatchedEndTag = 7,    // an end tag that matches no open element
  kXmlUnclosedSection = 8,    // CDATA, comment, DOCTYPE ... without its closing text
  kXmlBadTagToken = 9,        // a token that is not allowed inside a tag
  kXmlNoText = 11,
  kXmlNoTopElement = 13,      // the requested top element does not exist
  kXmlBadReference = 14,      // unknown entity or malformed character reference
  kXmlTooDeep = 15,           // elements nested deeper than kXmlMaxDepth
  kXmlTooManyItems = 16,      // more items than the text's size allows (see xml_limits.h)
};

struct XmlParseResult {
  int error = kXmlOk;
  int line = 0;    // 1-based, set when error != 0
  int column = 0;  // 1-based, one column per character
};

// Parses `text` (NUL-terminated). The result is the only element of the document when the
// document holds exactly one item, else the nameless document node; a null handle on any error
// other than kXmlMissingEndTag. With `topElement`, the result is the first child of that name
// (declarations are entered), or a null handle with error kXmlNoTopElement.
CXmlElement ParseXmlText(const char* text, const char* topElement = nullptr, XmlParseResult* result = nullptr);

// The text of a parse error code for error messages and the log, e.g. "XML answer refused: ..."
// ("" for kXmlOk).
const char* XmlParseErrorText(int error);
