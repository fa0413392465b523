// Fuzz target: the XML parser, the lookups on what it returns, releasing the document while a
// child is still held, and writing the tree back. Traps when a name holds a markup character
// (a byte swallowed what followed it) or the tree holds more items than its text allows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/xml_parser.h"
#include "net/xml_writer.h"

namespace {
bool HoldsMarkup(const char* name) { return name && std::strpbrk(name, "<>= \t\r\n"); }

// Returns the items below e.
size_t Walk(const CXmlElement& e) {
  if (HoldsMarkup(e.Name())) __builtin_trap();
  size_t items = static_cast<size_t>(e.ItemCount());
  for (int i = 0; i < e.AttributeCount(); ++i)
    if (HoldsMarkup(e.AttributeAt(i)->name.c_str())) __builtin_trap();
  (void)e.TextAt(0);
  (void)e.FindAttribute("a");
  (void)e.FindChildByAttribute("x", "id", "1");
  int cursor = 0;
  while (!e.FindChild("x", &cursor).IsNull()) {
  }
  for (int i = 0; i < e.ChildCount(); ++i) items += Walk(e.ChildAt(i));  // depth is bounded by the parser
  return items;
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
  const size_t length = std::strlen(text.c_str());  // the parser sees the text up to its first NUL
  if (Walk(top) > std::min(kXmlMaxItems, kXmlItemAllowance + length / kXmlTextBytesPerItem)) __builtin_trap();
  // Keep a child, drop the document, read the child.
  CXmlElement child = top.ChildAt(top.ChildCount() / 2);
  top = CXmlElement();
  Walk(child);
  (void)WriteXmlElement(child, data[0] & 2);
  return 0;
}
