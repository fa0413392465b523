// Fuzz target: the XML parser and every lookup on what it returns.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/xml_parser.h"
#include "net/xml_writer.h"

namespace {
void Walk(const CXmlElement& e, int depth) {
  if (e.IsNull() || depth > 300) return;
  (void)e.Name();
  (void)e.TextAt(0);
  (void)e.FindAttribute("a");
  (void)e.HasAttribute("b");
  (void)e.FindChildByAttribute("x", "id", "1");
  int cursor = 0;
  while (!e.FindChild("x", &cursor).IsNull()) {
  }
  for (int i = 0; i < e.OrderCount(); ++i) (void)e.OrderAt(i);
  for (int i = 0; i < e.ChildCount(); ++i) Walk(e.ChildAt(i), depth + 1);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  XmlParseResult result;
  CXmlElement top = ParseXmlText(text.c_str(), nullptr, &result);
  Walk(top, 0);
  std::string written = WriteXmlElement(top);
  // Keep a child, drop the document, read the child.
  CXmlElement child = top.ChildAt(0);
  top = CXmlElement();
  Walk(child, 0);
  if (!written.empty()) ParseXmlText(written.c_str(), "x", &result);
  ParseXmlText(text.c_str(), "env:Body", &result);
  return 0;
}
