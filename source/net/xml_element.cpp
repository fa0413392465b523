/*
 * Implements the handle operations and the reference counting that keeps a parsed tree alive. A
 * handle counts once on its node and a parent once on each child, while the pointer back to the
 * parent counts for nothing, so a tree holds no ownership cycle. Lookups scan the node's arrays
 * from front to back and return either a new counting handle or a bare pointer into the node,
 * which is usable only while some reference keeps that node. On a null handle they give an empty
 * handle, null, zero, false or -1, so calls can be chained without a check between them.
 */
#include "net/xml_element.h"

#include <algorithm>
#include <cstring>

namespace {
inline unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }
}  // namespace

// Null equals nothing, not even null, so the document node, whose Name() is null, matches no
// search. Names of different length differ at the shorter one's NUL.
bool XmlNameEquals(const char* a, const char* b) {
  if (!a || !b) return false;
  for (;; ++a, ++b) {
    unsigned char ca = Fold(static_cast<unsigned char>(*a));
    unsigned char cb = Fold(static_cast<unsigned char>(*b));
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

void XmlNodeAddRef(XmlNodeData* node) {
  if (node) ++node->refCount;
}

namespace {
// Drops `child` from the parent's children and order arrays, renumbering the
// order entries of the children behind it.
void Detach(XmlNodeData* parent, XmlNodeData* child) {
  auto it = std::find(parent->children.begin(), parent->children.end(), child);
  if (it == parent->children.end()) return;
  int index = static_cast<int>(it - parent->children.begin());
  parent->children.erase(it);
  std::vector<int>& order = parent->order;
  // With child 0, text 0, child 1 and child 2 the order is 0, 2, 4, 8. Detaching child 1 erases
  // the 4 and lowers the 8 to 4, leaving 0, 2, 4. Text and clear entries keep their indexes
  // because their arrays do not change.
  for (size_t i = 0; i < order.size();) {
    int kind = order[i] & 3, at = order[i] >> 2;
    if (kind == kXmlItemChild && at == index) {
      order.erase(order.begin() + static_cast<long>(i));
      // No step forward here: the erase has moved the next entry into slot i.
      continue;
    }
    if (kind == kXmlItemChild && at > index) order[i] = (at - 1) * 4 + kind;
    ++i;
  }
}
}  // namespace

// The last release frees the node and recursively drops the parent's reference on each child. A
// child that a handle still holds survives with its own subtree.
void XmlNodeRelease(XmlNodeData* node) {
  if (!node || --node->refCount > 0) return;
  if (node->parent) Detach(node->parent, node);
  for (XmlNodeData* child : node->children) {
    // Must come before the release: a child freed with its parent still set would call Detach and
    // erase from the array this loop is walking.
    child->parent = nullptr;
    XmlNodeRelease(child);
  }
  delete node;
}

CXmlElement CXmlElement::Adopt(XmlNodeData* node) { return CXmlElement(node, false); }

// addRef is false when the caller's own reference is taken over, as with a new node, whose count
// starts at 1.
CXmlElement::CXmlElement(XmlNodeData* node, bool addRef) : m_pNode(node) {
  if (addRef) XmlNodeAddRef(node);
}
CXmlElement::CXmlElement(const CXmlElement& other) : m_pNode(other.m_pNode) { XmlNodeAddRef(m_pNode); }
CXmlElement::CXmlElement(CXmlElement&& other) noexcept : m_pNode(other.m_pNode) { other.m_pNode = nullptr; }
CXmlElement& CXmlElement::operator=(const CXmlElement& other) {
  if (m_pNode != other.m_pNode) {
    // The new reference is taken before the old one is dropped, so releasing the old tree cannot
    // free the node being assigned.
    XmlNodeAddRef(other.m_pNode);
    XmlNodeRelease(m_pNode);
    m_pNode = other.m_pNode;
  }
  return *this;
}
CXmlElement& CXmlElement::operator=(CXmlElement&& other) noexcept {
  if (this != &other) {
    // Two handles on the same node work too: the count falls from 2 to 1, and that last reference
    // passes from other to this handle.
    XmlNodeRelease(m_pNode);
    m_pNode = other.m_pNode;
    other.m_pNode = nullptr;
  }
  return *this;
}
CXmlElement::~CXmlElement() { XmlNodeRelease(m_pNode); }

const char* CXmlElement::Name() const { return m_pNode && m_pNode->hasName ? m_pNode->name.c_str() : nullptr; }
bool CXmlElement::IsDeclaration() const { return m_pNode && m_pNode->isDeclaration; }

CXmlElement CXmlElement::FindChild(const char* name, int* cursor) const {
  if (!m_pNode || !name) return {};
  // A negative cursor counts as 0. When nothing is found the cursor keeps its value.
  int start = cursor ? std::max(*cursor, 0) : 0;
  int count = static_cast<int>(m_pNode->children.size());
  for (int i = start; i < count; ++i) {
    XmlNodeData* child = m_pNode->children[static_cast<size_t>(i)];
    if (child->hasName && XmlNameEquals(child->name.c_str(), name)) {
      if (cursor) *cursor = i + 1;
      return CXmlElement(child, true);
    }
  }
  return {};
}

CXmlElement CXmlElement::FindChild(const char* name, int n) const {
  if (!m_pNode || !name || n < 0) return {};
  for (XmlNodeData* child : m_pNode->children) {
    // n is lowered only at a child whose name matches. With children A, B, A and n = 1, the first
    // A takes it to 0, B leaves it alone and the second A is returned.
    if (child->hasName && XmlNameEquals(child->name.c_str(), name) && n-- == 0) return CXmlElement(child, true);
  }
  return {};
}

CXmlElement CXmlElement::FindChildByAttribute(const char* name, const char* attrName, const char* value) const {
  if (!m_pNode || !name || !attrName) return {};
  for (XmlNodeData* child : m_pNode->children) {
    if (!child->hasName || !XmlNameEquals(child->name.c_str(), name)) continue;
    for (const XmlAttribute& a : child->attributes) {
      if (!XmlNameEquals(a.name.c_str(), attrName)) continue;
      // A valueless attribute matches only a null value. When the value differs, the scan goes on
      // to later attributes of the same name.
      if (!value || (a.hasValue && XmlNameEquals(a.value.c_str(), value))) return CXmlElement(child, true);
    }
  }
  return {};
}

const char* CXmlElement::FindAttribute(const char* name, int* cursor) const {
  if (!m_pNode || !name) return nullptr;
  int start = cursor ? std::max(*cursor, 0) : 0;
  int count = static_cast<int>(m_pNode->attributes.size());
  for (int i = start; i < count; ++i) {
    const XmlAttribute& a = m_pNode->attributes[static_cast<size_t>(i)];
    if (XmlNameEquals(a.name.c_str(), name)) {
      if (cursor) *cursor = i + 1;
      // The cursor has already moved for a valueless attribute, which tells it apart from a
      // missing one although both return null.
      return a.hasValue ? a.value.c_str() : nullptr;
    }
  }
  return nullptr;
}

bool CXmlElement::HasAttribute(const char* name) const {
  if (!m_pNode || !name) return false;
  for (const XmlAttribute& a : m_pNode->attributes)
    if (XmlNameEquals(a.name.c_str(), name)) return true;
  return false;
}

const char* CXmlElement::TextAt(int i) const {
  if (!m_pNode || i < 0 || i >= static_cast<int>(m_pNode->texts.size())) return nullptr;
  return m_pNode->texts[static_cast<size_t>(i)].c_str();
}
int CXmlElement::TextCount() const { return m_pNode ? static_cast<int>(m_pNode->texts.size()) : 0; }
int CXmlElement::ChildCount() const { return m_pNode ? static_cast<int>(m_pNode->children.size()) : 0; }
CXmlElement CXmlElement::ChildAt(int i) const {
  if (!m_pNode || i < 0 || i >= ChildCount()) return {};
  return CXmlElement(m_pNode->children[static_cast<size_t>(i)], true);
}
int CXmlElement::ClearSectionCount() const { return m_pNode ? static_cast<int>(m_pNode->clears.size()) : 0; }
const XmlClearSection* CXmlElement::ClearSectionAt(int i) const {
  if (!m_pNode || i < 0 || i >= ClearSectionCount()) return nullptr;
  return &m_pNode->clears[static_cast<size_t>(i)];
}
int CXmlElement::AttributeCount() const { return m_pNode ? static_cast<int>(m_pNode->attributes.size()) : 0; }
const XmlAttribute* CXmlElement::AttributeAt(int i) const {
  if (!m_pNode || i < 0 || i >= AttributeCount()) return nullptr;
  return &m_pNode->attributes[static_cast<size_t>(i)];
}
int CXmlElement::OrderCount() const { return m_pNode ? static_cast<int>(m_pNode->order.size()) : 0; }
int CXmlElement::OrderAt(int i) const {
  // Real entries are never negative, so -1 cannot be mistaken for one.
  if (!m_pNode || i < 0 || i >= OrderCount()) return -1;
  return m_pNode->order[static_cast<size_t>(i)];
}
int CXmlElement::ItemCount() const {
  if (!m_pNode) return 0;
  // Attributes count here but have no order entry: one text and two attributes give 3, while
  // OrderCount() gives 1.
  return static_cast<int>(m_pNode->children.size() + m_pNode->attributes.size() + m_pNode->texts.size() +
                          m_pNode->clears.size());
}
bool CXmlElement::HasParent() const { return m_pNode && m_pNode->parent; }
