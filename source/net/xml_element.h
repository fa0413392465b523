// Parsed XML answers: a tree of reference-counted nodes reached through CXmlElement handles.
// A handle shares ownership of its node, so a child stays readable after the handle to the
// whole document is gone. Trees and their handles belong to one thread (counts are not atomic).
#pragma once
#include <string>
#include <vector>

struct XmlNodeData;

// A verbatim section (CDATA, DOCTYPE, comment, PRE, Script); opening and closing point into a
// fixed table of static texts.
struct XmlClearSection {
  std::string content;
  const char* opening = nullptr;
  const char* closing = nullptr;
};

struct XmlAttribute {
  std::string name;
  std::string value;
  bool hasValue = false;
};

// Entry kinds of the order array: entry = index within its own array * 4 + kind.
enum XmlItemKind { kXmlItemChild = 0, kXmlItemText = 2, kXmlItemClear = 3 };

struct XmlNodeData {
  std::string name;
  bool hasName = false;  // false only for the document node
  bool isDeclaration = false;
  XmlNodeData* parent = nullptr;  // not owning
  std::vector<XmlNodeData*> children;  // each holds one reference
  std::vector<std::string> texts;
  std::vector<XmlClearSection> clears;
  std::vector<XmlAttribute> attributes;
  std::vector<int> order;
  int refCount = 1;
};

class CXmlElement {
 public:
  CXmlElement() = default;
  // Takes over one reference that the caller already holds.
  static CXmlElement Adopt(XmlNodeData* node);
  CXmlElement(const CXmlElement& other);
  CXmlElement(CXmlElement&& other) noexcept;
  CXmlElement& operator=(const CXmlElement& other);
  CXmlElement& operator=(CXmlElement&& other) noexcept;
  ~CXmlElement();

  bool IsNull() const { return m_pNode == nullptr; }
  // Name as written, prefix included; null for the document node and for a null handle.
  const char* Name() const;
  bool IsDeclaration() const;

  // First direct child named `name` (case-insensitive) from index *cursor on (0 without a
  // cursor); on success *cursor becomes the found index + 1.
  CXmlElement FindChild(const char* name, int* cursor = nullptr) const;
  // The n-th (0-based) direct child named `name`.
  CXmlElement FindChild(const char* name, int n) const;
  // First direct child named `name` with attribute `attrName` equal to `value` (all compared
  // case-insensitively); with a null value, the first such child that has the attribute.
  CXmlElement FindChildByAttribute(const char* name, const char* attrName, const char* value) const;

  // Value of the first attribute named `name` from *cursor on; null when missing or valueless.
  const char* FindAttribute(const char* name, int* cursor = nullptr) const;
  bool HasAttribute(const char* name) const;

  // The i-th text piece, or null when there are fewer.
  const char* TextAt(int i) const;
  int TextCount() const;
  int ChildCount() const;
  CXmlElement ChildAt(int i) const;
  int ClearSectionCount() const;
  const XmlClearSection* ClearSectionAt(int i) const;
  int AttributeCount() const;
  const XmlAttribute* AttributeAt(int i) const;
  // Children, texts and clear sections in document order (entries as in XmlItemKind).
  int OrderCount() const;
  int OrderAt(int i) const;
  // children + attributes + texts + clear sections
  int ItemCount() const;
  // Whether the element still has a parent (false for the document node and orphans).
  bool HasParent() const;

  XmlNodeData* Node() const { return m_pNode; }

 private:
  explicit CXmlElement(XmlNodeData* node, bool addRef);
  XmlNodeData* m_pNode = nullptr;
};

// Reference handling of nodes, used by the parser.
void XmlNodeAddRef(XmlNodeData* node);
void XmlNodeRelease(XmlNodeData* node);

// ASCII case-insensitive equality, bytes above 127 compared exactly.
bool XmlNameEquals(const char* a, const char* b);
