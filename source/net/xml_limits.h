// Limits of the XML parser against hostile answers: how deep elements nest and how many items
// (elements, attributes, text pieces, clear sections) a tree may hold for the size of its text.
#pragma once
#include <cstddef>

// Deepest element nesting accepted; one level more is error kXmlTooDeep.
constexpr int kXmlMaxDepth = 255;

// Every item costs a fixed amount of memory beside the bytes it copies from the text (a node
// about 200 bytes, an attribute or text piece 30 to 80), so the tree's memory stays in
// proportion to the text when the items do. Scanners' answers spend 11 bytes or more of text
// per item (an attribute answer's "<Attribute name="x">v</Attribute>" is 3 items); the smallest
// item that can be written takes 2 bytes (a bare attribute name and its space). A text may hold
// one item per kXmlTextBytesPerItem bytes, and kXmlItemAllowance items whatever its size.
constexpr size_t kXmlTextBytesPerItem = 8;
constexpr size_t kXmlItemAllowance = 1024;
// At most this many items in any tree: far above the answers of a few hundred KB that scanners
// send (a 300 KB job list holds about 22,000 items), and it caps the tree of the largest answer
// the HTTP layer accepts well below what its items could take at kXmlTextBytesPerItem.
constexpr size_t kXmlMaxItems = size_t{1} << 19;
