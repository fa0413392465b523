#include "net/xml_writer.h"

#include "net/xml_text.h"

namespace {
void Write(const XmlNodeData* node, std::string& out) {
  const bool hasContent = !node->order.empty();
  if (node->hasName) {
    out += node->isDeclaration ? "<?" : "<";
    out += node->name;
    for (const XmlAttribute& a : node->attributes) {
      out += ' ';
      out += a.name;
      if (a.hasValue) {
        out += "=\"";
        out += EscapeXmlText(a.value);
        out += '"';
      }
    }
    if (node->isDeclaration) out += "?>";
    else out += hasContent ? ">" : "/>";
  }
  for (int entry : node->order) {
    size_t index = static_cast<size_t>(entry >> 2);
    switch (entry & 3) {
      case kXmlItemChild:
        Write(node->children[index], out);
        break;
      case kXmlItemText:
        out += EscapeXmlText(node->texts[index]);
        break;
      case kXmlItemClear: {
        const XmlClearSection& c = node->clears[index];
        out += c.opening;
        out += c.content;
        out += c.closing;
        break;
      }
    }
  }
  if (node->hasName && !node->isDeclaration && hasContent) {
    out += "</";
    out += node->name;
    out += '>';
  }
}
}  // namespace

std::string WriteXmlElement(const CXmlElement& element) {
  std::string out;
  if (!element.IsNull()) Write(element.Node(), out);
  return out;
}
