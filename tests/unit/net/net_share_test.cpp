// The share listing parser with listings as the system's net.exe prints them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "net/net_share.h"

namespace {

#ifdef _WIN32
const std::string kFixtures = std::string("Z:") + TALVO_SHARE_FIXTURES;
#else
const std::string kFixtures = TALVO_SHARE_FIXTURES;
#endif

std::string Fixture(const std::string& name) {
  std::ifstream in(kFixtures + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Records = std::vector<std::pair<std::string, std::string>>;

Records Parse(const std::string& output, std::string& raw) {
  CShareList list{{"stale", "X:\\stale"}};
  raw = "stale";
  ParseShareListing(output, raw, list);
  Records records;
  for (const CShare& s : list) records.emplace_back(s.m_strName, s.m_strPath);
  return records;
}

const Records kEnglish = {
    {"C$", "C:\\"},
    {"ADMIN$", "C:\\Windows"},
    {"Public", "C:\\Users\\Public"},
    {"Scans", "D:\\Scans"},
    {"ABCDEFGHIJKL", "C:\\Twelve"},
    {"ABCDEFGHIJKLM", "C:\\Thirteen"},
    {"ScannedDocuments2024", "E:\\Scanned Documents\\2024"},
};

struct ListingCase {
  const char* fixture;
  Records expected;
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.fixture; }

class ShareListingFixtures : public ::testing::TestWithParam<ListingCase> {};

// Folder shares are listed in order; the inter-process share, printer and device shares are left
// out; names of 12, 13 and more characters and paths without a remark come out whole, with either
// line end.
TEST_P(ShareListingFixtures, YieldsTheFolderShares) {
  std::string raw;
  EXPECT_EQ(Parse(Fixture(GetParam().fixture), raw), GetParam().expected);
  EXPECT_EQ(raw, "");
}

INSTANTIATE_TEST_SUITE_P(
    Listings, ShareListingFixtures,
    ::testing::Values(
        ListingCase{"english_crlf.txt", kEnglish}, ListingCase{"english_lf.txt", kEnglish},
        ListingCase{"german_crlf.txt",
                    {{"C$", "C:\\"},
                     {"print$", "C:\\Windows\\system32\\spool\\drivers"},
                     {"\x99" "ffentlich", "C:\\Users\\Public"},
                     {"Eingangskorb", "C:\\Scanner\\Eingang"},
                     {"Ger\x84teablage2024", "D:\\Ablage\\2024"}}},
        ListingCase{"drive_ipc_public_crlf.txt", {{"C$", "C:\\"}, {"Public", "C:\\Public"}}},
        ListingCase{"only_ipc_crlf.txt", {}}),
    [](const ::testing::TestParamInfo<ListingCase>& info) {
      std::string name = info.param.fixture;
      return name.substr(0, name.find('.'));
    });

// Output that cannot be parsed at all comes back whole, for the caller's log.
TEST(ShareListing, UnparsableOutputIsHandedBackWhole) {
  for (const char* fixture : {"empty.txt", "no_closing_sentence_crlf.txt", "no_line_feed.txt"}) {
    std::string output = Fixture(fixture), raw;
    EXPECT_EQ(Parse(output, raw), Records{}) << fixture;
    EXPECT_EQ(raw, output) << fixture;
  }
}

// Single entries between the heading and the closing sentence.
TEST(ShareListing, EntryForms) {
  const std::string head = "Share name   Resource                        Remark\r\n\r\n----------\r\n";
  const std::string tail = "The command completed successfully.\r\n";
  struct Case {
    const char* lines;
    Records expected;
  } cases[] = {
      // The name's column ends one position before the drive letter.
      {"ABCDEFGHIJKLM D:\\x  remark\r\n", {{"ABCDEFGHIJKLM", "D:\\x"}}},
      // A long name followed by two spaces and its path on the same line.
      {"AVeryLongShareName  F:\\Long\r\n", {{"AVeryLongShareName", "F:\\Long"}}},
      // The path runs to two spaces; a single space belongs to it.
      {"Docs         C:\\My Docs  Remark  text\r\n", {{"Docs", "C:\\My Docs"}}},
      // Printer ports and devices have no drive letter.
      {"Printer      COM1:                           Spooled\r\n", {}},
      {"Dev          \\\\?\\GLOBALROOT\\Device\r\n", {}},
      // A last entry without a line end of its own, and a blank line in between.
      {"One          C:\\One\r\n\r\nTwo          C:\\Two", {{"One", "C:\\One"}, {"Two", "C:\\Two"}}},
  };
  for (const Case& c : cases) {
    std::string raw;
    // The closing sentence must follow a line feed of its own.
    std::string lines = c.lines;
    if (lines.back() != '\n') lines += "\r\n";
    EXPECT_EQ(Parse(head + lines + tail, raw), c.expected) << c.lines;
    EXPECT_EQ(raw, "") << c.lines;
  }
}

// A listing without the heading's separator line is still read line by line.
TEST(ShareListing, WithoutSeparatorLine) {
  std::string raw;
  EXPECT_EQ(Parse("Public       C:\\Public\r\nThe command completed successfully.\r\n", raw),
            (Records{{"Public", "C:\\Public"}}));
}

}  // namespace
