// User interface language and locale queries.
#pragma once
#include <cstdint>
#include <string>

namespace plat {
// Language ids (LANGID): primary language in the low 10 bits, sublanguage above.
uint16_t UserDefaultUILanguage();
uint16_t SystemDefaultUILanguage();
// The default locale (LCID) of a language id (MAKELCID with SORT_DEFAULT).
uint32_t LocaleOfLanguage(uint16_t langId);
// Three-letter abbreviated language name of a locale (LOCALE_SABBREVLANGNAME, e.g. "ENU").
bool AbbreviatedLanguageName(uint32_t lcid, std::string& out);
constexpr uint32_t kLocaleSystemDefault = 0x0800;

#ifndef _WIN32
namespace fake {
void SetUILanguages(uint16_t user, uint16_t system);
}  // namespace fake
#endif
}  // namespace plat
