// Writing a parsed element back as XML text (for diagnostics).
#pragma once
#include <string>

#include "net/xml_element.h"

// The element with its attributes and its content in document order; texts and attribute
// values are escaped, clear sections written with their opening and closing texts. A
// declaration is written as "<?name ...?>" followed by its content; the document node as its
// content only. A null handle gives the empty text. With `indent`, every child of an element
// without text pieces starts on its own line, two spaces deeper per level.
std::string WriteXmlElement(const CXmlElement& element, bool indent = false);
