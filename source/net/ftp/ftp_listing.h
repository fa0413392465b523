// Folder listings and time stamps as FTP clients read them: LIST lines in the form of "ls -l" (which
// every client parses), NLST names, MDTM times.
#pragma once
#include <cstdint>
#include <string>

#include "platform/ftp_files.h"

namespace ftp {

// One LIST line with its CRLF, e.g. "-rw-r--r-- 1 ftp ftp          1234 Mar 04 13:37 image-0001.tif".
// Entries modified within half a year before `now` show the time, older or future ones the year.
std::string FormatListLine(const plat::ftpfs::Entry& entry, int64_t now);

// "YYYYMMDDHHMMSS" in UTC (RFC 3659 time-val).
std::string FormatMdtm(int64_t unixSeconds);

// Calendar fields of a UTC time, independent of the C library's time functions.
struct FtpCivilTime {
  int64_t nYear;
  int nMonth, nDay, nHour, nMinute, nSecond;  // month 1-12, day 1-31
};
FtpCivilTime ToCivilTime(int64_t unixSeconds);

}  // namespace ftp
