// Fuzz target: the XML parser, the lookups on what it returns, releasing the document while a
// child is still held, and writing the tree back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/xml_parser.h"
#include "net/xml_writer.h"

namespace {
void Walk(const CXmlElement& e) {
  (void)e.Name();
  (void)e.TextAt(0);
  (void)e.FindAttribute("a");
  (void)e.FindChildByAttribute("x", "id", "1");
  int cursor = 0;
  while (!e.FindChild("x", &cursor).IsNull()) {
  }
  for (int i = 0; i < e.ChildCount(); ++i) Walk(e.ChildAt(i));  // depth is bounded by the parser
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the form of the call; the rest is the text (NUL-terminated copy).
  const bool withTop = data[0] & 1;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  XmlParseResult result;
  CXmlElement top = ParseXmlText(text.c_str(), withTop ? "env:Body" : nullptr, &result);
  if (result.error != kXmlOk && result.error != kXmlMissingEndTag && !top.IsNull()) __builtin_trap();
  Walk(top);
  // Keep a child, drop the document, read the child.
  CXmlElement child = top.ChildAt(top.ChildCount() / 2);
  top = CXmlElement();
  Walk(child);
  (void)WriteXmlElement(child, data[0] & 2);
  return 0;
}
