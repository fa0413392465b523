/*
 * Turns a parsed element tree back into text by a depth-first walk that appends to one string.
 * Write emits the start tag, then replays the node's order list, whose entries pick the next
 * child, text or clear section, and calls itself for children. A node with text pieces gets no
 * line breaks, since added white space would become part of its content.
 */
#include "net/xml_writer.h"

#include "net/xml_text.h"

namespace {
void NewLine(std::string& out, int depth) {
  if (!out.empty()) out += '\n';
  out.append(static_cast<size_t>(depth) * 2, ' ');
}

void Write(const XmlNodeData* node, std::string& out, bool indent, int depth) {
  const bool hasContent = !node->order.empty();
  const bool breakLines = indent && node->texts.empty();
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
  const int inner = node->hasName ? depth + 1 : depth;
  for (int entry : node->order) {
    // The low two bits of an entry give the kind, the rest the index within that kind: 9 is index
    // 2 of kind 1.
    size_t index = static_cast<size_t>(entry >> 2);
    if (breakLines && (entry & 3) != kXmlItemText) NewLine(out, inner);
    switch (entry & 3) {
      case kXmlItemChild:
        Write(node->children[index], out, indent, inner);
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
    if (breakLines) NewLine(out, depth);
    out += "</";
    out += node->name;
    out += '>';
  }
}
}  // namespace

std::string WriteXmlElement(const CXmlElement& element, bool indent) {
  std::string out;
  if (!element.IsNull()) Write(element.Node(), out, indent, 0);
  return out;
}
