/*
 * Feeds short texts to ParseXmlText and checks the tree, the error code and the position it
 * reports. Most tests go through Parse, which returns the top element and the XmlParseResult
 * together. After most errors the top element is null, but a missing end tag still yields the tree
 * read so far, so the two have to be checked separately. Later tests cover the limits on depth and
 * item count, bytes that are not valid UTF-8 and handles that outlive their document, and the last
 * one writes trees back as text.
 */
#include "net/xml_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/xml_writer.h"

namespace {

struct Parsed {
  CXmlElement top;
  XmlParseResult result;
};

Parsed Parse(const std::string& text, const char* topElement = nullptr) {
  Parsed p;
  // The text is passed as a C string, so a NUL byte in it would end the input there.
  p.top = ParseXmlText(text.c_str(), topElement, &p.result);
  return p;
}

// Makes null pointers comparable and printable, since building a std::string from null is
// undefined.
std::string Str(const char* s) { return s ? s : "<null>"; }

TEST(XmlParser, TextOnBothSidesOfAChildBecomesTwoPiecesInOrder) {
  Parsed p = Parse("<a>x<b/>y</a>");
  ASSERT_EQ(p.result.error, kXmlOk);
  EXPECT_STREQ(p.top.Name(), "a");
  EXPECT_EQ(Str(p.top.TextAt(0)), "x");
  EXPECT_EQ(Str(p.top.TextAt(1)), "y");
  EXPECT_EQ(p.top.TextAt(2), nullptr);
  ASSERT_EQ(p.top.ChildCount(), 1);
  EXPECT_STREQ(p.top.ChildAt(0).Name(), "b");
  // An order entry packs an index and a kind as index * 4 + kind, where the index counts within
  // that kind. Here the entries are text 0, child 0 and text 1, which puts "y" after the child
  // although it is kept in another list.
  ASSERT_EQ(p.top.OrderCount(), 3);
  EXPECT_EQ(p.top.OrderAt(0), 0 * 4 + kXmlItemText);
  EXPECT_EQ(p.top.OrderAt(1), 0 * 4 + kXmlItemChild);
  EXPECT_EQ(p.top.OrderAt(2), 1 * 4 + kXmlItemText);
}

TEST(XmlParser, WhitespaceOnlyContentHasNoTextPiece) {
  Parsed p = Parse("<a> \r\n\t  \n</a>");
  ASSERT_EQ(p.result.error, kXmlOk);
  EXPECT_EQ(p.top.TextAt(0), nullptr);
  // Nothing is recorded for the white space at all, neither a text nor an entry in the order.
  EXPECT_EQ(p.top.ItemCount(), 0);
}

TEST(XmlParser, ClearSectionsAreKeptVerbatimAndAreNoText) {
  // The content holds "<" and an unknown reference, both of which would be errors in ordinary
  // text. The single spaces around the section leave no text piece.
  Parsed p = Parse("<a> <![CDATA[ < &bogus; ]]> </a>");
  ASSERT_EQ(p.result.error, kXmlOk);
  EXPECT_EQ(p.top.TextAt(0), nullptr);
  ASSERT_EQ(p.top.ClearSectionCount(), 1);
  EXPECT_EQ(p.top.ClearSectionAt(0)->content, " < &bogus; ");
  EXPECT_STREQ(p.top.ClearSectionAt(0)->opening, "<![CDATA[");
  EXPECT_STREQ(p.top.ClearSectionAt(0)->closing, "]]>");
  EXPECT_EQ(p.top.OrderAt(0), 0 * 4 + kXmlItemClear);

  struct Case {
    const char* text;
    const char* opening;
    const char* closing;
    // For a DOCTYPE with a bracketed part the section ends at "]>", so the ">" of the ENTITY
    // inside stays in the content. Without brackets the first ">" ends it.
    const char* content;
  } cases[] = {
      {"<a><!-- a <b> comment --></a>", "<!--", "-->", " a <b> comment "},
      {"<a><PRE>x < y</PRE></a>", "<PRE>", "</PRE>", "x < y"},
      {"<a><Script>if (a<b) go();</Script></a>", "<Script>", "</Script>", "if (a<b) go();"},
      {"<a><!DOCTYPE html></a>", "<!DOCTYPE", ">", " html"},
      {"<a><!DOCTYPE d [<!ENTITY e \"v\">]></a>", "<!DOCTYPE", "]>", " d [<!ENTITY e \"v\">"},
  };
  for (const Case& c : cases) {
    Parsed q = Parse(c.text);
    ASSERT_EQ(q.result.error, kXmlOk) << c.text;
    ASSERT_EQ(q.top.ClearSectionCount(), 1) << c.text;
    EXPECT_STREQ(q.top.ClearSectionAt(0)->opening, c.opening) << c.text;
    EXPECT_STREQ(q.top.ClearSectionAt(0)->closing, c.closing) << c.text;
    EXPECT_EQ(q.top.ClearSectionAt(0)->content, c.content) << c.text;
  }
}

TEST(XmlParser, EndTagOfTheParentClosesAnOpenChildWithErrorOne) {
  Parsed p = Parse("<a><b></a>");
  EXPECT_EQ(p.result.error, kXmlMissingEndTag);
  EXPECT_EQ(p.result.line, 1);
  EXPECT_EQ(p.result.column, 7);  // where "</a>" was found instead of "</b>"
  ASSERT_FALSE(p.top.IsNull());
  EXPECT_STREQ(p.top.Name(), "a");
  ASSERT_EQ(p.top.ChildCount(), 1);
  EXPECT_STREQ(p.top.ChildAt(0).Name(), "b");

  // Parsing goes on after the end tag that closed both.
  Parsed q = Parse("<r><a><b></a><c/></r>");
  EXPECT_EQ(q.result.error, kXmlMissingEndTag);
  // "c" becomes a child of "r" and not of "a", which shows that the one end tag closed both open
  // elements.
  ASSERT_EQ(q.top.ChildCount(), 2);
  EXPECT_STREQ(q.top.ChildAt(1).Name(), "c");
}

TEST(XmlParser, TextEndingInsideAnElementKeepsTheTreeWithErrorOne) {
  Parsed p = Parse("<a><b>text");
  EXPECT_EQ(p.result.error, kXmlMissingEndTag);
  ASSERT_STREQ(p.top.Name(), "a");
  EXPECT_EQ(p.top.FindChild("b").TextAt(0), nullptr);  // trailing text is not stored
  // The start tag never reaches its ">", yet the attribute already read is kept.
  Parsed q = Parse("<a x=\"1\"");
  EXPECT_EQ(q.result.error, kXmlMissingEndTag);
  EXPECT_STREQ(q.top.FindAttribute("x"), "1");
}

// The position depends on the kind of error. A bad reference is reported where its text or value
// starts, so "x &amp" gives column 4 and not the 6 of the ampersand. An unclosed section is
// reported at its opening, and a bad tag at the character that does not fit.
TEST(XmlParser, ErrorCodesAndPositions) {
  struct Case {
    const char* text;
    int error;
    int line;
    int column;
  } cases[] = {
      {"", kXmlNoText, 1, 1},
      {"<a></b>", kXmlUnmatchedEndTag, 1, 6},
      {"<a/></a>", kXmlUnmatchedEndTag, 1, 7},
      {"<>", kXmlBadStartTag, 1, 2},
      {"<a><=x></a>", kXmlBadStartTag, 1, 5},
      {"<a>\n  <?></a>", kXmlBadStartTag, 2, 5},
      {"<a></>", kXmlBadEndTag, 1, 6},
      {"<a></a", kXmlBadEndTag, 1, 7},
      {"<a></a x>", kXmlBadEndTag, 1, 8},
      {"<a><![CDATA[x</a>", kXmlUnclosedSection, 1, 4},
      {"<a><!-- x</a>", kXmlUnclosedSection, 1, 4},
      {"<a><!DOCTYPE x [ <y ></a>", kXmlUnclosedSection, 1, 4},
      {"<a \"x\">", kXmlBadTagToken, 1, 4},
      {"<a b=>", kXmlBadTagToken, 1, 6},
      {"<a b c = = d>", kXmlBadTagToken, 1, 10},
      {"<a b <c>", kXmlBadTagToken, 1, 6},
      {"<a>&nbsp;</a>", kXmlBadReference, 1, 4},
      {"<a>x &amp</a>", kXmlBadReference, 1, 4},
      {"<a>&#12</a>", kXmlBadReference, 1, 4},
      {"<a>&#1a;</a>", kXmlBadReference, 1, 4},
      {"<a>&#x1G;</a>", kXmlBadReference, 1, 4},
      {"<a>\n<b>\xC3\xA9 &bad;</b></a>", kXmlBadReference, 2, 4},
      {"<a b='&unknown;'/>", kXmlBadReference, 1, 7},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.text);
    EXPECT_EQ(p.result.error, c.error) << c.text;
    EXPECT_EQ(p.result.line, c.line) << c.text;
    EXPECT_EQ(p.result.column, c.column) << c.text;
    // Unlike a missing end tag, these errors discard the whole tree.
    EXPECT_TRUE(p.top.IsNull()) << c.text;
    EXPECT_STRNE(XmlParseErrorText(p.result.error), XmlParseErrorText(-1)) << c.text;  // a text of its own
  }
  XmlParseResult r;
  // A null pointer is treated like an empty text.
  EXPECT_TRUE(ParseXmlText(nullptr, nullptr, &r).IsNull());
  EXPECT_EQ(r.error, kXmlNoText);
}

TEST(XmlParser, NamesMatchWithoutRegardToCaseButWithTheirPrefix) {
  Parsed p = Parse("<ROOT><ITEM/></ROOT>");
  EXPECT_FALSE(p.top.FindChild("item").IsNull());
  // Matching ignores case, but the element keeps the spelling of the document.
  EXPECT_STREQ(p.top.FindChild("item").Name(), "ITEM");

  Parsed env = Parse("<env:Envelope><ENV:BODY/></env:Envelope>");
  EXPECT_FALSE(env.top.FindChild("env:Body").IsNull());
  Parsed bare = Parse("<env:Envelope><Body/></env:Envelope>");
  // The prefix is part of the name, so "Body" alone does not answer a search for "env:Body".
  EXPECT_TRUE(bare.top.FindChild("env:Body").IsNull());

  Parsed end = Parse("<Job:Info>1</JOB:INFO>");
  EXPECT_EQ(end.result.error, kXmlOk);
  EXPECT_STREQ(end.top.TextAt(0), "1");
}

TEST(XmlParser, UnquotedValuesAndBareAttributeNames) {
  Parsed p = Parse("<a v=x w/>");
  ASSERT_EQ(p.result.error, kXmlOk);
  EXPECT_STREQ(p.top.FindAttribute("v"), "x");
  EXPECT_TRUE(p.top.HasAttribute("W"));
  // A bare attribute has no value, so FindAttribute returns null just as for one that is absent.
  // Only HasAttribute tells them apart.
  EXPECT_EQ(p.top.FindAttribute("w"), nullptr);
  EXPECT_FALSE(p.top.HasAttribute("x"));

  Parsed q = Parse("<a k='single' K=\"double\" e=\"&lt;&AMP;&quot;&apos;&gt;\"/>");
  // The cursor carries the search on from the last match, which is how repeated attributes are
  // reached. "k" and "K" count as the same name.
  int cursor = 0;
  EXPECT_STREQ(q.top.FindAttribute("k", &cursor), "single");
  EXPECT_STREQ(q.top.FindAttribute("k", &cursor), "double");
  EXPECT_EQ(q.top.FindAttribute("k", &cursor), nullptr);
  EXPECT_STREQ(q.top.FindAttribute("e"), "<&\"'>");
}

// 321 is 256 + 65 and therefore gives "A" again. A reference without digits gives the byte 0.
// Characters written directly in UTF-8 are not touched.
TEST(XmlParser, CharacterReferencesGiveOneByteModulo256) {
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"<a>&#65;&#x42;&#X43;&#321;</a>", "ABCA"},
      {"<a>&#x6a;&#x6A;</a>", "jj"},
      {"<a>1 &lt; 2 &GT; 0</a>", "1 < 2 > 0"},
      {"<a>x &#; y</a>", std::string("x \0 y", 5)},
      {"<a>\xE2\x82\xAC &amp; \xC3\xA9</a>", "\xE2\x82\xAC & \xC3\xA9"},
      {"<a>x > y = \"z\" / w</a>", "x > y = \"z\" / w"},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.text);
    ASSERT_EQ(p.result.error, kXmlOk) << c.text;
    ASSERT_EQ(p.top.TextCount(), 1) << c.text;
    // Compares the stored string instead of TextAt, because a C string would end at the NUL byte
    // that one case contains.
    EXPECT_EQ(p.top.Node()->texts[0], c.expected) << c.text;
  }
}

TEST(XmlParser, TwoTopElementsGiveTheNamelessDocumentNode) {
  Parsed p = Parse("<a/><b/>");
  ASSERT_EQ(p.result.error, kXmlOk);
  EXPECT_EQ(p.top.Name(), nullptr);
  ASSERT_EQ(p.top.ChildCount(), 2);
  EXPECT_STREQ(p.top.ChildAt(0).Name(), "a");
  EXPECT_STREQ(p.top.ChildAt(1).Name(), "b");
  // Text after the last element is dropped; text before it counts as an item.
  Parsed q = Parse("<a/> trailing");
  EXPECT_STREQ(q.top.Name(), "a");
  Parsed r = Parse("leading <a/>");
  EXPECT_EQ(r.top.Name(), nullptr);
  // The space before the element is trimmed from the text.
  EXPECT_STREQ(r.top.TextAt(0), "leading");
}

TEST(XmlParser, DeclarationHoldsTheRestOfTheDocumentAndIsEnteredForTheTopElement) {
  const char* text = "<?xml version=\"1.0\" encoding=utf-8?>\n<env:Envelope><env:Body>x</env:Body></env:Envelope>";
  Parsed p = Parse(text);
  ASSERT_EQ(p.result.error, kXmlOk);
  // Without a requested name the declaration itself is the top element, and the envelope is one of
  // its children.
  EXPECT_TRUE(p.top.IsDeclaration());
  EXPECT_STREQ(p.top.Name(), "xml");
  EXPECT_STREQ(p.top.FindAttribute("version"), "1.0");
  EXPECT_STREQ(p.top.FindAttribute("encoding"), "utf-8");
  EXPECT_EQ(p.top.AttributeCount(), 2);  // the closing "?" is no attribute
  EXPECT_FALSE(p.top.FindChild("env:Envelope").IsNull());

  // Naming the element skips the declaration and also ignores case.
  Parsed q = Parse(text, "env:envelope");
  ASSERT_EQ(q.result.error, kXmlOk);
  EXPECT_STREQ(q.top.Name(), "env:Envelope");
  EXPECT_STREQ(q.top.FindChild("env:body").TextAt(0), "x");

  Parsed missing = Parse(text, "Nothing");
  // A name that is not found is an error of its own, although the document was well-formed.
  EXPECT_EQ(missing.result.error, kXmlNoTopElement);
  EXPECT_TRUE(missing.top.IsNull());
}

TEST(XmlParser, ChildLookups) {
  Parsed p = Parse(
      "<list><item id=\"1\"/><other/><item id=\"2\" id=\"Two\"/><item flag/><ITEM id=\"3\">t</ITEM></list>");
  ASSERT_EQ(p.result.error, kXmlOk);
  int cursor = 0;
  std::string ids;
  for (CXmlElement e = p.top.FindChild("item", &cursor); !e.IsNull(); e = p.top.FindChild("item", &cursor))
    ids += Str(e.FindAttribute("id")) + ",";
  // The third item has only the bare "flag", so its lookup gives null. The last one is found
  // although it is written in capitals.
  EXPECT_EQ(ids, "1,2,<null>,3,");
  EXPECT_EQ(cursor, 5);
  // A plain number counts matching children from zero, so 3 is the fourth item and "other" is not
  // counted.
  EXPECT_STREQ(p.top.FindChild("item", 3).FindAttribute("id"), "3");
  EXPECT_TRUE(p.top.FindChild("item", 4).IsNull());
  // The second item has two "id" attributes. The search finds it by the later one, ignoring case,
  // while FindAttribute returns the first.
  EXPECT_STREQ(p.top.FindChildByAttribute("item", "ID", "two").FindAttribute("id"), "2");
  // A null value asks only whether the attribute is present. With a value given, a bare attribute
  // does not match.
  EXPECT_STREQ(p.top.FindChildByAttribute("item", "flag", nullptr).Name(), "item");
  EXPECT_TRUE(p.top.FindChildByAttribute("item", "flag", "x").IsNull());
  EXPECT_TRUE(p.top.FindChildByAttribute("other", "id", nullptr).IsNull());
  EXPECT_EQ(p.top.ItemCount(), 5);

  // A null element answers lookups with null or zero, so chained calls need no check at every
  // step.
  CXmlElement null;
  EXPECT_TRUE(null.FindChild("x").IsNull());
  EXPECT_EQ(null.TextAt(0), nullptr);
  EXPECT_EQ(null.ChildCount(), 0);
  EXPECT_EQ(null.FindAttribute("x"), nullptr);
}

TEST(XmlParser, ChildHandleOutlivesTheDocument) {
  CXmlElement body;
  {
    CXmlElement doc = ParseXmlText("<env:Envelope><env:Body><r a=\"1\">text<s/></r></env:Body></env:Envelope>");
    body = doc.FindChild("env:Body");
    // The parent is still there because "doc" holds it. When the block ends, "body" becomes the
    // root of what is left.
    EXPECT_TRUE(body.HasParent());
  }
  EXPECT_FALSE(body.HasParent());
  EXPECT_STREQ(body.Name(), "env:Body");
  CXmlElement r = body.FindChild("r");
  EXPECT_STREQ(r.TextAt(0), "text");
  EXPECT_STREQ(r.FindAttribute("a"), "1");
  EXPECT_EQ(r.ChildCount(), 1);

  // Releasing the orphan keeps a grandchild that is still held.
  CXmlElement s = r.FindChild("s");
  // The handles are released from the outside in, so "s" loses its parent while it is still held.
  body = CXmlElement();
  r = CXmlElement();
  EXPECT_STREQ(s.Name(), "s");
  EXPECT_FALSE(s.HasParent());
}

TEST(XmlParser, NestingIsBoundedInsteadOfExhaustingTheStack) {
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<e>";
    for (int i = 0; i < depth; ++i) s += "</e>";
    return s;
  };
  // The limit itself is still accepted, and one level more is refused.
  Parsed ok = Parse(nested(kXmlMaxDepth));
  EXPECT_EQ(ok.result.error, kXmlOk);
  Parsed deep = Parse(nested(kXmlMaxDepth + 1));
  EXPECT_EQ(deep.result.error, kXmlTooDeep);
  EXPECT_TRUE(deep.top.IsNull());
  std::string unclosed;
  // None of these elements is closed, yet the depth error comes first, because parsing stops at
  // the limit and never reaches the end of the text.
  for (int i = 0; i < 100000; ++i) unclosed += "<a>";
  Parsed huge = Parse(unclosed);
  EXPECT_EQ(huge.result.error, kXmlTooDeep);
  EXPECT_TRUE(huge.top.IsNull());
}

TEST(XmlParser, TruncatedMultibyteCharacterDoesNotReadPastTheEnd) {
  // Lead bytes at the very end of the text: each would announce more bytes than are left.
  for (const char* text : {"<a>\xE2", "<a \xF0", "<a>\"\xC3", "<\xE2\x82"}) {
    XmlParseResult r;
    ParseXmlText(text, nullptr, &r);
    EXPECT_NE(r.error, kXmlOk) << text;
  }
}

// Each fragment is put in every place where a byte could swallow markup after it: before an
// end tag, before "&", before the closing quote of a value, before the ">" after an unquoted
// value, and before a start tag.
TEST(XmlParser, InvalidUtf8NeverConsumesMarkup) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"lone 2-byte lead", "Scanner\xC3"},
      {"lone 3-byte lead", "x\xE2"},
      {"lone 4-byte lead", "x\xF0"},
      {"3-byte sequence cut after 2 bytes", "x\xE2\x82"},
      {"4-byte sequence cut after 3 bytes", "x\xF0\x9F\x98"},
      {"lead followed by ASCII", "\xC3" "A"},
      {"lead followed by another lead", "\xC3\xC3"},
      {"overlong 2-byte form of '<'", "\xC0\xBC"},
      {"overlong 3-byte form", "\xE0\x80\xBC"},
      {"surrogate", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"lead byte outside UTF-8", "\xF8\xFF"},
      {"stray continuation bytes", "\x80\xBF"},
      {"valid sequences", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    const std::string& x = c.bytes;
    // The fragment appears five times, each time directly before a different piece of markup. If a
    // lead byte took the following byte with it, a quote, ">" or "<" would be lost, and the child
    // counts or values below would change.
    const std::string text = "<r><a v=\"" + x + "\">" + x + "</a><b w=" + x + ">" + x + "&amp;" + x + "<c/></b></r>";
    Parsed p = Parse(text);
    EXPECT_EQ(p.result.error, kXmlOk) << c.what;
    EXPECT_EQ(p.top.ChildCount(), 2) << c.what;
    CXmlElement a = p.top.FindChild("a"), b = p.top.FindChild("b");
    EXPECT_EQ(Str(a.FindAttribute("v")), x) << c.what;
    EXPECT_EQ(Str(a.TextAt(0)), x) << c.what;  // the bytes are kept as they are
    EXPECT_EQ(Str(b.FindAttribute("w")), x) << c.what;
    EXPECT_EQ(Str(b.TextAt(0)), x + "&" + x) << c.what;
    EXPECT_EQ(b.ChildCount(), 1) << c.what;
  }

  // Reported from an answer: the next attribute became part of the scanner's name.
  Parsed p = Parse(
      "<Object><Attribute name=\"name\">Scanner\xC3</Attribute><Attribute name=\"vendor\">V</Attribute></Object>");
  ASSERT_EQ(p.result.error, kXmlOk);
  // If the lead byte had swallowed the "<" of the end tag, the text would have run on into the
  // next attribute.
  EXPECT_EQ(Str(p.top.FindChildByAttribute("Attribute", "name", "name").TextAt(0)), "Scanner\xC3");
  EXPECT_EQ(Str(p.top.FindChildByAttribute("Attribute", "name", "vendor").TextAt(0)), "V");
}

// The columns follow from the characters before "<>". A complete three-byte sequence fills column
// 4, so "<" is at 5. Its first two bytes alone fill columns 4 and 5, which moves everything one
// further.
TEST(XmlParser, ErrorColumnsCountWellFormedSequencesAsOneCharacterAndOtherBytesSingly) {
  struct Case {
    const char* text;
    int column;
  } cases[] = {
      {"<a>\xE2\x82\xAC<></a>", 6},     // "<" column 5, the missing name at 6
      {"<a>\xE2\x82<></a>", 7},         // the cut sequence is two characters
      {"<a>\xC3\xA9\xC3<></a>", 7},
      {"<a>\xF0\x9F\x98\x80\x80<></a>", 7},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.text);
    EXPECT_EQ(p.result.error, kXmlBadStartTag) << c.text;
    EXPECT_EQ(p.result.column, c.column) << c.text;
  }
}

std::string Repeat(const std::string& unit, size_t n) {
  std::string s;
  // Reserved in one step because the largest case builds 4194304 units of 4 bytes, which is 16
  // MiB.
  s.reserve(unit.size() * n);
  while (n--) s += unit;
  return s;
}

// The items a text of `bytes` bytes may hold.
size_t ItemBudget(size_t bytes) { return std::min(kXmlMaxItems, kXmlItemAllowance + bytes / kXmlTextBytesPerItem); }

TEST(XmlParser, TextsOfTinyItemsAreRefusedWhereTheirBudgetEnds) {
  struct Case {
    const char* what;
    std::string open;  // one element before the repeated unit, or nothing
    std::string unit;
    std::vector<size_t> itemOffsets;  // where each item of the unit starts
    size_t units;
  } cases[] = {
      {"empty elements", "", "<a/>", {0}, 40000},
      {"bare attributes", "<a", " b", {1}, 40000},
      {"valued attributes", "<a", " b=1", {1}, 40000},
      {"text between empty elements", "<r>", "x<a/>", {0, 1}, 40000},
      {"comments", "<r>", "<!---->", {0}, 40000},
      {"the largest answer of empty elements", "", "<a/>", {0}, size_t{4} << 20},
  };
  for (const Case& c : cases) {
    const std::string text = c.open + Repeat(c.unit, c.units);
    // The expected column is the opening text, plus the whole units the budget pays for, plus the
    // offset of the next item, plus one. With "<r>", units of "x<a/>" and a budget of 7, three
    // units use 6 items and the fourth "x" the last one. The element after it is refused at 3 + 15
    // + 1 + 1 = column 20.
    const size_t perUnit = c.itemOffsets.size();
    // The opening element counts as an item itself and leaves one less for the units.
    const size_t budget = ItemBudget(text.size()) - (c.open.empty() ? 0 : 1);
    // Guards the case itself: with a budget larger than the number of items nothing would be
    // refused.
    ASSERT_LT(budget, c.units * perUnit) << c.what;
    Parsed p = Parse(text);
    EXPECT_EQ(p.result.error, kXmlTooManyItems) << c.what;
    EXPECT_STRNE(XmlParseErrorText(p.result.error), XmlParseErrorText(-1)) << c.what;
    EXPECT_TRUE(p.top.IsNull()) << c.what;
    // Refused at the first item past the budget, neither before nor at the end of the text.
    const size_t column = c.open.size() + budget / perUnit * c.unit.size() + c.itemOffsets[budget % perUnit] + 1;
    EXPECT_EQ(p.result.line, 1) << c.what;
    EXPECT_EQ(static_cast<size_t>(p.result.column), column) << c.what;
  }
}

TEST(XmlParser, LargeAnswersOfOrdinaryItemsParse) {
  // Job lists and attribute answers of about 300 KB, as the scanner writes them.
  std::string jobs = "<GetJobListResponse>\r\n";
  // Each entry is 108 bytes long, so 3000 of them make 324000. Starting the numbers at 1000000
  // keeps every JobID at seven digits.
  const int jobCount = 3000;
  for (int i = 0; i < jobCount; ++i)
    jobs += "<JobInfo>\r\n<JobID>" + std::to_string(1000000 + i) +
            "</JobID>\r\n<Status>Completed</Status>\r\n<FaultReason>None</FaultReason>\r\n</JobInfo>\r\n";
  jobs += "</GetJobListResponse>";
  std::string attributes = "<Object name=\"urn:x:scanCapability\">\r\n";
  const int attributeCount = 7000;
  for (int i = 0; i < attributeCount; ++i)
    attributes += "<Attribute name=\"a" + std::to_string(i) + "\">600</Attribute>\r\n";
  attributes += "</Object>";
  // One item per kXmlTextBytesPerItem bytes, more than the allowance, is still accepted.
  const std::string dense = Repeat("<abcd/> ", kXmlItemAllowance * 50);

  struct Case {
    const char* what;
    const std::string& text;
    const char* childName;
    int children;
  } cases[] = {
      {"job list", jobs, "JobInfo", jobCount},
      {"attribute answer", attributes, "Attribute", attributeCount},
      {"one item per 8 bytes", dense, "abcd", static_cast<int>(kXmlItemAllowance * 50)},
  };
  for (const Case& c : cases) {
    // Makes sure that the texts stay large if their building blocks or the item allowance are
    // changed.
    ASSERT_GT(c.text.size(), size_t{250000}) << c.what;
    Parsed p = Parse(c.text);
    ASSERT_EQ(p.result.error, kXmlOk) << c.what;
    int found = 0;
    // The cursor lets each search start after the previous match, so the loop visits the children
    // once and ends at the first null element.
    int cursor = 0;
    while (!p.top.FindChild(c.childName, &cursor).IsNull()) ++found;
    EXPECT_EQ(found, c.children) << c.what;
  }
  Parsed p = Parse(jobs);
  // The index counts from zero, so jobCount - 1 is the last job, with the number 1000000 + 2999.
  EXPECT_STREQ(p.top.FindChild("JobInfo", jobCount - 1).FindChild("JobID").TextAt(0), "1002999");
}

TEST(XmlWriter, WritesTheTreeBack) {
  const char* text = "<a x=\"1&amp;2\" flag>t &lt; u<b/><![CDATA[c]]><c>v</c></a>";
  CXmlElement e = ParseXmlText(text);
  // The round trip has to be exact: the bare attribute stays bare, special characters are escaped
  // again, and texts, children and sections keep their order.
  EXPECT_EQ(WriteXmlElement(e), text);
  EXPECT_EQ(WriteXmlElement(CXmlElement()), "");
  // With true as the second argument, children go on lines of their own, indented by two spaces
  // per level. An element that holds only text stays on one line, so no white space is added to
  // its value.
  EXPECT_EQ(WriteXmlElement(ParseXmlText("<a><b><c>t</c><d/></b><!--x--></a>"), true),
            "<a>\n  <b>\n    <c>t</c>\n    <d/>\n  </b>\n  <!--x-->\n</a>");
}

}  // namespace
