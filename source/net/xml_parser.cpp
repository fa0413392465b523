#include "net/xml_parser.h"

#include <algorithm>
#include <cstring>

#include "net/xml_text.h"

namespace {

struct ClearKind {
  const char* opening;
  // Must equal the length of opening, since it both limits the comparison and moves the position
  // past the opening text.
  size_t openingLength;
  const char* closing;
};
// Verbatim sections, recognised by their exact opening text.
constexpr ClearKind kClearKinds[] = {
    {"<![CDATA[", 9, "]]>"}, {"<!DOCTYPE", 9, ">"}, {"<PRE>", 5, "</PRE>"},
    {"<Script>", 8, "</Script>"}, {"<!--", 4, "-->"},
};
// Index of the DOCTYPE row in kClearKinds; it has to follow any reordering of that table.
constexpr int kDoctypeKind = 1;
constexpr const char* kDoctypeSubsetClosing = "]>";

enum class Tok { End, Clear, Quoted, EmptyClose, EndTagOpen, DeclOpen, StartTagOpen, Equals, TagClose, Word };

// A raw range of the source text, with nothing decoded and the quotes of a quoted token included.
// clearKind is an index into kClearKinds and is set only for Tok::Clear.
struct Token {
  Tok kind = Tok::End;
  const char* begin = nullptr;
  const char* end = nullptr;
  int clearKind = -1;
};

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct ParseState {
  const char* text = nullptr;
  const char* pos = nullptr;
  const char* pendingStart = nullptr;  // start of content text not yet stored, or null
  int error = kXmlOk;
  const char* errorPos = nullptr;
  // An end tag that closed more than the current element travels up until a name matches.
  const char* pendingEnd = nullptr;
  size_t pendingEndLength = 0;
  size_t itemsLeft = 0;  // items the tree may still take (see xml_limits.h)

  void Fail(int code, const char* at) {
    error = code;
    errorPos = at;
  }
  // Counts one more item of the tree; error kXmlTooManyItems once the budget is spent.
  bool Charge(const char* at) {
    if (itemsLeft == 0) {
      Fail(kXmlTooManyItems, at);
      return false;
    }
    --itemsLeft;
    return true;
  }
  void MissingEnd(const char* at) {
    if (error == kXmlOk) {
      error = kXmlMissingEndTag;
      errorPos = at;
    }
  }

  // Skips whitespace and returns the next token. The caller decides what a token means: an equals
  // sign separates name and value in a tag but is plain text in content.
  Token Next() {
    while (IsSpace(*pos)) ++pos;
    Token t;
    t.begin = pos;
    const char c = *pos;
    if (c == 0) {
      t.kind = Tok::End;
      t.end = pos;
      return t;
    }
    // Tested before the single "<", which would otherwise take these openings for start tags. Case
    // matters here: "<PRE>" opens a verbatim section, "<pre>" an ordinary element.
    for (int k = 0; c == '<' && k < static_cast<int>(sizeof kClearKinds / sizeof kClearKinds[0]); ++k) {
      if (std::strncmp(pos, kClearKinds[k].opening, kClearKinds[k].openingLength) == 0) {
        pos += kClearKinds[k].openingLength;
        t.kind = Tok::Clear;
        t.clearKind = k;
        t.end = pos;
        return t;
      }
    }
    // The search for the closing quote stops at "<", so a lone quotation mark or apostrophe in
    // content cannot swallow the markup after it.
    if (c == '"' || c == '\'') {
      const char* q = pos + 1;
      while (*q && *q != c && *q != '<') q = StepXmlChar(q);
      if (*q == c) {
        pos = q + 1;
        t.kind = Tok::Quoted;
        t.end = pos;
        return t;
      }
      return Word(t);  // the quote starts a word
    }
    if (c == '/' && pos[1] == '>') return Fixed(t, Tok::EmptyClose, 2);
    if (c == '<') {
      if (pos[1] == '/') return Fixed(t, Tok::EndTagOpen, 2);
      if (pos[1] == '?') return Fixed(t, Tok::DeclOpen, 2);
      return Fixed(t, Tok::StartTagOpen, 1);
    }
    if (c == '=') return Fixed(t, Tok::Equals, 1);
    if (c == '>') return Fixed(t, Tok::TagClose, 1);
    return Word(t);
  }

  Token Fixed(Token& t, Tok kind, int length) {
    pos += length;
    t.kind = kind;
    t.end = pos;
    return t;
  }

  Token Word(Token& t) {
    // The first character is taken unconditionally, so an unpaired quote or a lone slash still
    // moves the position forward. A slash ends a word only before ">": "a/b" is one word, while
    // "job/>" gives "job" and then an empty close.
    const char* p = StepXmlChar(pos);
    while (*p && !IsSpace(*p) && *p != '<' && *p != '>' && *p != '=' && !(*p == '/' && p[1] == '>')) p = StepXmlChar(p);
    pos = p;
    t.kind = Tok::Word;
    t.end = p;
    return t;
  }
};

// An end tag text matches a name when it starts with the name (any case) and the next character
// is whitespace, "/", "<", "=", ">" or the end of the tag text.
bool EndTagMatches(const char* tag, size_t tagLength, const XmlNodeData* node) {
  if (!node->hasName) return false;
  const std::string& name = node->name;
  if (tagLength < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(tag[i]), b = static_cast<unsigned char>(name[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    if (a != b) return false;
  }
  if (tagLength == name.size()) return true;
  // The name must end here: for an element "job" the tag text "jobs" has "s" next and does not
  // match.
  char next = tag[name.size()];
  return IsSpace(next) || next == '/' || next == '<' || next == '=' || next == '>';
}

// Called once a node is complete, to give back the spare capacity its arrays gained while growing.
void Shrink(XmlNodeData* node) {
  node->children.shrink_to_fit();
  node->texts.shrink_to_fit();
  node->clears.shrink_to_fit();
  node->attributes.shrink_to_fit();
  node->order.shrink_to_fit();
}

void AddOrder(XmlNodeData* node, size_t index, int kind) { node->order.push_back(static_cast<int>(index) * 4 + kind); }

class Parser {
 public:
  explicit Parser(ParseState& s) : m_s(s) {}

  // Parses one element from just after its name (or the document from the start of the text).
  bool Element(XmlNodeData* node, int depth) {
    if (node->hasName && !StartTag(node)) return false;
    if (m_closedByTag) {
      // Reset at once, since all nesting levels share the flag; left set, it would make the next
      // element return without reading its content.
      m_closedByTag = false;
      return true;
    }
    return Content(node, depth);
  }

 private:
  // Reads the attributes up to ">" or "/>". Sets m_closedByTag for "/>" and for an end of text.
  bool StartTag(XmlNodeData* node) {
    enum { kExpectName, kHaveName, kExpectValue } state = kExpectName;
    std::string pendingName;
    const char* pendingAt = nullptr;  // where the pending name begins
    for (;;) {
      Token t = m_s.Next();
      if (t.kind == Tok::End) {
        if (state == kHaveName && !StoreValueless(node, pendingName, pendingAt)) return false;
        if (!node->isDeclaration) m_s.MissingEnd(t.begin);
        Shrink(node);
        m_closedByTag = true;
        return true;
      }
      switch (state) {
        case kExpectName:
          if (t.kind == Tok::Word) {
            pendingName.assign(t.begin, t.end);
            pendingAt = t.begin;
            state = kHaveName;
            continue;
          }
          break;
        case kHaveName:
          if (t.kind == Tok::Word) {
            if (!StoreValueless(node, pendingName, pendingAt)) return false;
            pendingName.assign(t.begin, t.end);
            pendingAt = t.begin;
            continue;
          }
          if (t.kind == Tok::Equals) {
            state = kExpectValue;
            continue;
          }
          if (t.kind == Tok::TagClose || t.kind == Tok::EmptyClose) {
            if (!StoreValueless(node, pendingName, pendingAt)) return false;
            state = kExpectName;
            break;  // handled below like a close in kExpectName
          }
          m_s.Fail(kXmlBadTagToken, t.begin);
          return false;
        case kExpectValue: {
          if (t.kind != Tok::Word && t.kind != Tok::Quoted) {
            m_s.Fail(kXmlBadTagToken, t.begin);
            return false;
          }
          const char* b = t.begin;
          const char* e = t.end;
          if (t.kind == Tok::Quoted) {
            ++b;
            --e;
          }
          if (node->isDeclaration && e > b && e[-1] == '?') --e;
          if (!m_s.Charge(pendingAt)) return false;
          XmlAttribute a;
          a.name = pendingName;
          a.hasValue = true;
          if (!DecodeXmlEntities(b, e, a.value)) {
            m_s.Fail(kXmlBadReference, b);
            return false;
          }
          node->attributes.push_back(std::move(a));
          state = kExpectName;
          continue;
        }
      }
      // kExpectName (or a close after a pending name).
      if (t.kind == Tok::TagClose) {
        m_s.pendingStart = m_s.pos;
        return true;
      }
      if (t.kind == Tok::EmptyClose) {
        m_s.pendingStart = m_s.pos;
        Shrink(node);
        m_closedByTag = true;
        return true;
      }
      m_s.Fail(kXmlBadTagToken, t.begin);
      return false;
    }
  }

  // Stores an attribute without value; `at` is where its name begins.
  bool StoreValueless(XmlNodeData* node, std::string name, const char* at) {
    if (node->isDeclaration && !name.empty() && name.back() == '?') name.pop_back();
    if (node->isDeclaration && name.empty()) return true;
    if (!m_s.Charge(at)) return false;
    XmlAttribute a;
    a.name = std::move(name);
    node->attributes.push_back(std::move(a));
    return true;
  }

  // Stores the pending content text up to `upTo` as a text piece when anything but whitespace
  // is left of it.
  bool Flush(XmlNodeData* node, const char* upTo) {
    const char* b = m_s.pendingStart;
    m_s.pendingStart = nullptr;
    if (!b || b >= upTo) return true;
    const char* e = upTo;
    while (b < e && IsSpace(*b)) ++b;
    while (e > b && IsSpace(e[-1])) --e;
    if (b == e) return true;
    if (!m_s.Charge(b)) return false;
    std::string piece;
    if (!DecodeXmlEntities(b, e, piece)) {
      m_s.Fail(kXmlBadReference, b);
      return false;
    }
    node->texts.push_back(std::move(piece));
    AddOrder(node, node->texts.size() - 1, kXmlItemText);
    return true;
  }

  bool Content(XmlNodeData* node, int depth) {
    const bool isDocument = !node->hasName;
    for (;;) {
      Token t = m_s.Next();
      switch (t.kind) {
        case Tok::End:
          // Text after the last element is dropped. Declarations have no end tag.
          if (!isDocument && !node->isDeclaration) m_s.MissingEnd(t.begin);
          m_s.pendingStart = nullptr;
          Shrink(node);
          return true;

        case Tok::StartTagOpen:
        case Tok::DeclOpen: {
          if (!Flush(node, t.begin)) return false;
          Token name = m_s.Next();
          if (name.kind != Tok::Word) {
            m_s.Fail(kXmlBadStartTag, name.begin);
            return false;
          }
          if (depth + 1 > kXmlMaxDepth) {
            m_s.Fail(kXmlTooDeep, t.begin);
            return false;
          }
          if (!m_s.Charge(t.begin)) return false;
          XmlNodeData* child = new XmlNodeData;
          child->name.assign(name.begin, name.end);
          child->hasName = true;
          child->isDeclaration = t.kind == Tok::DeclOpen;
          child->parent = node;
          node->children.push_back(child);
          AddOrder(node, node->children.size() - 1, kXmlItemChild);
          if (!Element(child, depth + 1)) return false;
          if (m_s.pendingEnd) {
            if (isDocument) {
              m_s.Fail(kXmlUnmatchedEndTag, m_s.pendingEnd);
              return false;
            }
            if (EndTagMatches(m_s.pendingEnd, m_s.pendingEndLength, node)) m_s.pendingEnd = nullptr;
            Shrink(node);
            return true;
          }
          continue;
        }

        case Tok::EndTagOpen: {
          if (!Flush(node, t.begin)) return false;
          Token name = m_s.Next();
          if (name.kind != Tok::Word) {
            m_s.Fail(kXmlBadEndTag, name.begin);
            return false;
          }
          Token close = m_s.Next();
          if (close.kind != Tok::TagClose) {
            m_s.Fail(kXmlBadEndTag, close.begin);
            return false;
          }
          if (isDocument) {  // nothing is open that it could close
            m_s.Fail(kXmlUnmatchedEndTag, name.begin);
            return false;
          }
          m_s.pendingStart = m_s.pos;
          size_t length = static_cast<size_t>(name.end - name.begin);
          if (!EndTagMatches(name.begin, length, node)) {
            m_s.MissingEnd(t.begin);
            m_s.pendingEnd = name.begin;
            m_s.pendingEndLength = length;
          }
          Shrink(node);
          return true;
        }

        case Tok::Clear: {
          if (!Flush(node, t.begin)) return false;
          const ClearKind& kind = kClearKinds[t.clearKind];
          const char* closing = kind.closing;
          if (t.clearKind == kDoctypeKind) {
            const char* p = m_s.pos;
            while (*p && *p != '<' && *p != '>') ++p;
            if (*p == '<') closing = kDoctypeSubsetClosing;
          }
          const char* found = std::strstr(m_s.pos, closing);
          if (!found) {
            m_s.Fail(kXmlUnclosedSection, t.begin);
            return false;
          }
          if (!m_s.Charge(t.begin)) return false;
          XmlClearSection section;
          section.content.assign(m_s.pos, found);
          section.opening = kind.opening;
          section.closing = closing;
          node->clears.push_back(std::move(section));
          AddOrder(node, node->clears.size() - 1, kXmlItemClear);
          m_s.pos = found + std::strlen(closing);
          m_s.pendingStart = m_s.pos;
          continue;
        }

        default:
          // Any other token is ordinary content and stays in the pending text.
          if (!m_s.pendingStart) m_s.pendingStart = t.begin;
          continue;
      }
    }
  }

  ParseState& m_s;
  bool m_closedByTag = false;
};

void PositionOf(const char* text, const char* at, int& line, int& column) {
  line = 1;
  column = 1;
  for (const char* p = text; *p && p < at; p = StepXmlChar(p)) {
    if (*p == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
}

}  // namespace

CXmlElement ParseXmlText(const char* text, const char* topElement, XmlParseResult* result) {
  if (result) *result = XmlParseResult{};
  if (!text || !*text) {
    if (result) {
      result->error = kXmlNoText;
      result->line = 1;
      result->column = 1;
    }
    return {};
  }

  ParseState state;
  state.text = text;
  state.pos = text;
  state.pendingStart = text;
  state.itemsLeft = std::min(kXmlMaxItems, kXmlItemAllowance + std::strlen(text) / kXmlTextBytesPerItem);
  CXmlElement document = CXmlElement::Adopt(new XmlNodeData);
  Parser parser(state);
  bool ok = parser.Element(document.Node(), 0);

  CXmlElement top;
  if (ok && (state.error == kXmlOk || state.error == kXmlMissingEndTag)) {
    top = (document.ItemCount() == 1 && document.ChildCount() == 1) ? document.ChildAt(0) : document;
    if (topElement && !XmlNameEquals(top.Name(), topElement)) {
      CXmlElement scope = top;
      top = CXmlElement();
      for (int i = 0; i < scope.ChildCount();) {
        CXmlElement child = scope.ChildAt(i);
        if (XmlNameEquals(child.Name(), topElement)) {
          top = child;
          break;
        }
        if (child.IsDeclaration()) {
          scope = child;
          i = 0;
          continue;
        }
        ++i;
      }
      if (top.IsNull()) {
        state.error = kXmlNoTopElement;
        state.errorPos = nullptr;
      }
    }
  }

  if (result) {
    result->error = state.error;
    if (state.error != kXmlOk) {
      if (state.errorPos) {
        PositionOf(text, state.errorPos, result->line, result->column);
      } else {
        result->line = 1;
        result->column = 1;
      }
    }
  }
  return top;
}

const char* XmlParseErrorText(int error) {
  switch (error) {
    case kXmlOk: return "";
    case kXmlMissingEndTag: return "XML answer malformed: an end tag is missing";
    case kXmlBadStartTag: return "XML answer malformed: a start tag without a name";
    case kXmlBadEndTag: return "XML answer malformed: a broken end tag";
    case kXmlUnmatchedEndTag: return "XML answer malformed: an end tag that matches no open element";
    case kXmlUnclosedSection: return "XML answer malformed: a CDATA section, comment or DOCTYPE without its end";
    case kXmlBadTagToken: return "XML answer malformed: a broken start tag";
    case kXmlNoText: return "XML answer empty";
    case kXmlNoTopElement: return "XML answer without the expected element";
    case kXmlBadReference: return "XML answer malformed: an unknown entity or a broken character reference";
    case kXmlTooDeep: return "XML answer refused: elements nested too deeply";
    case kXmlTooManyItems: return "XML answer refused: more elements, attributes and texts than its size allows";
    default: return "XML answer malformed";
  }
}
