/*
 * Turns file times and folder entries into the text that FTP clients parse. Both formatters take
 * their calendar fields from ToCivilTime, which works on integers alone and so depends on neither
 * time zone nor locale.
 */
#include "net/ftp/ftp_listing.h"

#include <cinttypes>
#include <cstdio>

namespace ftp {

FtpCivilTime ToCivilTime(int64_t t) {
  // Days since 1970-01-01 and the time of day, rounding towards minus infinity.
  int64_t days = t / 86400;
  int64_t secs = t % 86400;
  // C++ division truncates towards zero, so a time before 1970 needs this step: -1 gives day 0 and
  // second -1, corrected to day -1 and second 86399, which is 1969-12-31 23:59:59.
  if (secs < 0) {
    secs += 86400;
    days -= 1;
  }
  // Civil date from a day count (the proleptic Gregorian calendar, eras of 400 years).
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t doe = days - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, which puts the leap day at the end of the year. For 1970-01-01
  // doy is 306 and mp 10, giving day 1, month 1 and a year raised by one.
  int64_t mp = (5 * doy + 2) / 153;
  FtpCivilTime c;
  c.nDay = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.nMonth = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.nYear = yoe + era * 400 + (c.nMonth <= 2 ? 1 : 0);
  c.nHour = static_cast<int>(secs / 3600);
  c.nMinute = static_cast<int>(secs % 3600 / 60);
  c.nSecond = static_cast<int>(secs % 60);
  return c;
}

std::string FormatMdtm(int64_t unixSeconds) {
  FtpCivilTime c = ToCivilTime(unixSeconds);
  char text[64];
  std::snprintf(text, sizeof text, "%04" PRId64 "%02d%02d%02d%02d%02d", c.nYear, c.nMonth, c.nDay, c.nHour, c.nMinute,
                c.nSecond);
  return text;
}

std::string FormatListLine(const plat::ftpfs::Entry& entry, int64_t now) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  FtpCivilTime c = ToCivilTime(entry.nModified);
  const int64_t halfYear = 182LL * 86400;
  char when[32];
  // Exactly 182 days old already shows the year; up to an hour ahead of now still shows the time.
  if (entry.nModified > now - halfYear && entry.nModified <= now + 3600) {
    std::snprintf(when, sizeof when, "%s %02d %02d:%02d", kMonths[c.nMonth - 1], c.nDay, c.nHour, c.nMinute);
  } else {
    std::snprintf(when, sizeof when, "%s %02d  %04" PRId64, kMonths[c.nMonth - 1], c.nDay, c.nYear);
  }
  char head[96];
  std::snprintf(head, sizeof head, "%s 1 ftp ftp %13" PRIu64 " %s ", entry.bFolder ? "drwxr-xr-x" : "-rw-r--r--",
                entry.nSize, when);
  // The name is appended outside the fixed buffer, so its length is not cut.
  return head + entry.strName + "\r\n";
}

}  // namespace ftp
