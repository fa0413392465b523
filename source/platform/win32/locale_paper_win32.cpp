#include "platform/locale_paper.h"

#include <windows.h>

namespace plat {
namespace {
// A numeric locale value read into 4 bytes; fallback when it cannot be read.
int LocaleNumber(LCTYPE type, int fallback) {
  DWORD value = 0;
  if (::GetLocaleInfoA(LOCALE_USER_DEFAULT, type | LOCALE_RETURN_NUMBER, reinterpret_cast<LPSTR>(&value),
                       sizeof value / sizeof(CHAR)) <= 0) {
    return fallback;
  }
  return static_cast<int>(value);
}
}  // namespace

int UserPaperSize() { return LocaleNumber(LOCALE_IPAPERSIZE, 0); }
int UserMeasurementSystem() { return LocaleNumber(LOCALE_IMEASURE, -1); }
}  // namespace plat
