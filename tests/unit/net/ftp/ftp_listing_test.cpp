// Listing lines and time stamps.
#include "net/ftp/ftp_listing.h"

#include <gtest/gtest.h>

namespace {

// Time -1 needs division that rounds down: it is day -1 with 86399 seconds left, 23:59:59, where
// truncation would give day 0. The year 2000 is a leap year although it is divisible by 100, hence
// its February 29.
TEST(FtpListing, CivilTimeMatchesTheCalendar) {
  struct Case {
    int64_t t;
    int64_t year;
    int month, day, hour, minute, second;
  } cases[] = {
      {0, 1970, 1, 1, 0, 0, 0},
      {-1, 1969, 12, 31, 23, 59, 59},
      {951782400, 2000, 2, 29, 0, 0, 0},
      {1709559420, 2024, 3, 4, 13, 37, 0},
      {4102444800, 2100, 1, 1, 0, 0, 0},
      {253402300799, 9999, 12, 31, 23, 59, 59},
  };
  for (const Case& c : cases) {
    ftp::FtpCivilTime civil = ftp::ToCivilTime(c.t);
    EXPECT_EQ(civil.nYear, c.year) << c.t;
    EXPECT_EQ(civil.nMonth, c.month) << c.t;
    EXPECT_EQ(civil.nDay, c.day) << c.t;
    EXPECT_EQ(civil.nHour, c.hour) << c.t;
    EXPECT_EQ(civil.nMinute, c.minute) << c.t;
    EXPECT_EQ(civil.nSecond, c.second) << c.t;
  }
  // Five seconds after the 13:37:00 row above, written without separators.
  EXPECT_EQ(ftp::FormatMdtm(1709559425), "20240304133705");
}

TEST(FtpListing, ListLinesLookLikeLsDashL) {
  plat::ftpfs::Entry file;
  file.strName = "image-0001.tif";
  file.nSize = 1234567;
  file.nModified = 1709559420;  // 2024-03-04 13:37
  plat::ftpfs::Entry folder;
  folder.strName = "Talvo-Scans-1";
  folder.bFolder = true;
  folder.nModified = 1709559420;
  // One day after the files' time, recent enough for the line to show the clock time.
  const int64_t now = 1709559420 + 86400;
  EXPECT_EQ(ftp::FormatListLine(file, now), "-rw-r--r-- 1 ftp ftp       1234567 Mar 04 13:37 image-0001.tif\r\n");
  // A folder's size stays at the entry's default of 0 and is padded to the same column width as
  // the file's.
  EXPECT_EQ(ftp::FormatListLine(folder, now), "drwxr-xr-x 1 ftp ftp             0 Mar 04 13:37 Talvo-Scans-1\r\n");
  // Older than half a year: the year instead of the time.
  EXPECT_EQ(ftp::FormatListLine(file, now + 200LL * 86400),
            "-rw-r--r-- 1 ftp ftp       1234567 Mar 04  2024 image-0001.tif\r\n");
}

}  // namespace
