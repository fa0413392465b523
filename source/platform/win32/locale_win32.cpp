/*
 * Asks Windows for the user's and the system's interface language and for locale data.
 * AbbreviatedLanguageName leaves out unchanged when the system call fails.
 */
#include "platform/locale.h"

#include <windows.h>

namespace plat {
uint16_t UserDefaultUILanguage() { return ::GetUserDefaultUILanguage(); }
uint16_t SystemDefaultUILanguage() { return ::GetSystemDefaultUILanguage(); }
uint32_t LocaleOfLanguage(uint16_t langId) { return ::ConvertDefaultLocale(MAKELCID(langId, SORT_DEFAULT)); }

bool AbbreviatedLanguageName(uint32_t lcid, std::string& out) {
  char buf[16] = {};
  if (::GetLocaleInfoA(lcid, LOCALE_SABBREVLANGNAME, buf, sizeof buf) <= 0) return false;
  out = buf;
  return !out.empty();
}
}  // namespace plat
