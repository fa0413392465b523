// Path resolution inside the home folder: every traversal form is refused, every safe path is
// normalised.
#include "net/ftp/ftp_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ftp::FtpPathStatus;

// The argument is joined to cwd unless it starts with a slash. Backslashes count as slashes, "."
// and empty parts are dropped, and ".." removes the part before it: from /a/b, "../c" gives /a/c.
// The last three rows only begin like device names and are ordinary names.
TEST(FtpPath, ResolvesSafePathsInsideTheHome) {
  struct Case {
    const char* cwd;
    const char* arg;
    const char* expected;
  } cases[] = {
      {"/", "", "/"},
      {"/", "/", "/"},
      {"/", "Talvo-Scans-1", "/Talvo-Scans-1"},
      {"/Talvo-Scans-1", "image-0001.tif", "/Talvo-Scans-1/image-0001.tif"},
      {"/a", "..", "/"},
      {"/a/b", "../c", "/a/c"},
      {"/a", "/b", "/b"},
      {"/", "./a//b/", "/a/b"},
      {"/", "\\a\\b", "/a/b"},
      {"/", "a/../b", "/b"},
      {"/", "/etc/passwd", "/etc/passwd"},  // a name below the home folder, not the system file
      {"/", "with space.tif", "/with space.tif"},
      {"/", "~", "/~"},
      {"/", "Caf\xC3\xA9.tif", "/Caf\xC3\xA9.tif"},
      {"/", "CONFIG.SYS", "/CONFIG.SYS"},
      {"/", "COM10", "/COM10"},
      {"/", "nullable", "/nullable"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(ftp::ResolveFtpPath(c.cwd, c.arg, out), FtpPathStatus::kOk) << c.arg;
    EXPECT_EQ(out, c.expected) << c.arg;
  }
}

// A ".." that climbs above the root is refused at that point, even if later parts lead down again:
// "a/../../x" goes to depth 1, 0, then -1. Names that Windows treats specially are refused on
// every platform: drives, streams, trailing dots or blanks, and devices in any case and with an
// extension. The bytes C2 B9 are a superscript one, which Windows accepts as a digit in COM1.
TEST(FtpPath, RefusesEveryWayOut) {
  struct Case {
    const char* cwd;
    // A std::string, because one row holds a zero byte that would end a C string early.
    std::string arg;
    FtpPathStatus expected;
  } cases[] = {
      {"/", "..", FtpPathStatus::kOutside},
      {"/", "../etc/passwd", FtpPathStatus::kOutside},
      {"/", "/..", FtpPathStatus::kOutside},
      {"/a", "../..", FtpPathStatus::kOutside},
      {"/a/b", "../../../x", FtpPathStatus::kOutside},
      {"/", "a/../../x", FtpPathStatus::kOutside},
      {"/", "..\\..\\windows", FtpPathStatus::kOutside},
      {"/", "/a/b/../../../x", FtpPathStatus::kOutside},
      {"/", "C:\\Windows\\win.ini", FtpPathStatus::kBadName},
      {"/", "c:/x", FtpPathStatus::kBadName},
      {"/", "C:", FtpPathStatus::kBadName},
      {"/", "image.tif:stream", FtpPathStatus::kBadName},
      {"/", "image.tif::$DATA", FtpPathStatus::kBadName},
      {"/", "CON", FtpPathStatus::kBadName},
      {"/", "con", FtpPathStatus::kBadName},
      {"/", "nul.txt", FtpPathStatus::kBadName},
      {"/", "a/AUX.tif", FtpPathStatus::kBadName},
      {"/", "PRN", FtpPathStatus::kBadName},
      {"/", "COM1", FtpPathStatus::kBadName},
      {"/", "lpt9.log", FtpPathStatus::kBadName},
      {"/", "COM\xC2\xB9", FtpPathStatus::kBadName},
      {"/", "CONIN$", FtpPathStatus::kBadName},
      {"/", "CONOUT$", FtpPathStatus::kBadName},
      {"/", "CLOCK$", FtpPathStatus::kBadName},
      {"/", "NUL .txt", FtpPathStatus::kBadName},
      {"/", "trailing.", FtpPathStatus::kBadName},
      {"/", "trailing ", FtpPathStatus::kBadName},
      {"/", "...", FtpPathStatus::kBadName},
      {"/", "a*", FtpPathStatus::kBadName},
      {"/", "a?", FtpPathStatus::kBadName},
      {"/", "a\"b", FtpPathStatus::kBadName},
      {"/", "a<b", FtpPathStatus::kBadName},
      {"/", "a>b", FtpPathStatus::kBadName},
      {"/", "a|b", FtpPathStatus::kBadName},
      {"/", std::string("a\0b", 3), FtpPathStatus::kBadName},
      {"/", "a\x01" "b", FtpPathStatus::kBadName},
      {"/", "a\nb", FtpPathStatus::kBadName},
      {"/", std::string(256, 'n'), FtpPathStatus::kBadName},
  };
  for (const Case& c : cases) {
    // A refusal must not touch the output, so a caller's earlier path survives it.
    std::string out = "unchanged";
    EXPECT_EQ(ftp::ResolveFtpPath(c.cwd, c.arg, out), c.expected) << c.arg;
    EXPECT_EQ(out, "unchanged") << c.arg;
  }
  std::string deep;
  // Each name is valid by itself; together they make 10 * 8 + 90 * 9 + 20 * 10 = 1090 characters.
  // So the total length is refused, with another status than the single name of 256 characters
  // above.
  for (int i = 0; i < 120; ++i) deep += "/folder" + std::to_string(i);
  std::string out;
  EXPECT_EQ(ftp::ResolveFtpPath("/", deep, out), FtpPathStatus::kTooLong);
}

TEST(FtpPath, HelpersSplitJoinAndQuote) {
  EXPECT_EQ(ftp::SplitVirtualPath("/a/b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(ftp::SplitVirtualPath("/").empty());
  EXPECT_EQ(ftp::VirtualBaseName("/a/b.tif"), "b.tif");
  EXPECT_EQ(ftp::VirtualParent("/a/b.tif"), "/a");
  EXPECT_EQ(ftp::VirtualParent("/a"), "/");
  // The home folder may end with a separator or not; the result has exactly one at the joint. The
  // virtual root gives the home folder itself.
  EXPECT_EQ(ftp::LocalPathOf("C:\\Temp\\", "/Talvo-Scans-1/image-0001.tif", '\\'),
            "C:\\Temp\\Talvo-Scans-1\\image-0001.tif");
  EXPECT_EQ(ftp::LocalPathOf("/tmp", "/a/b", '/'), "/tmp/a/b");
  EXPECT_EQ(ftp::LocalPathOf("/tmp", "/", '/'), "/tmp");
  // Quotes are doubled, as FTP replies put the path between quotes.
  EXPECT_EQ(ftp::QuoteForReply("/say \"hi\""), "/say \"\"hi\"\"");
}

}  // namespace
