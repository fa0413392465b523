/*
 * Answers questions about the interface language from two stored language identifiers, which tests
 * replace with SetUILanguages, and maps a few locales to three-letter names.
 */
#include "platform/locale.h"

namespace plat {
namespace {
uint16_t g_user = 0x0409;
uint16_t g_system = 0x0409;
}  // namespace

uint16_t UserDefaultUILanguage() { return g_user; }
uint16_t SystemDefaultUILanguage() { return g_system; }
// A neutral sublanguage becomes the language's default locale (sublanguage 1), as
// ConvertDefaultLocale does.
uint32_t LocaleOfLanguage(uint16_t langId) { return (langId >> 10) == 0 ? (langId | 0x0400u) : langId; }

// Matches the full locale, not just the language: 0x0407 gives DEU but 0x0807 gives DES. For a
// locale not listed it returns false and leaves out unchanged.
bool AbbreviatedLanguageName(uint32_t lcid, std::string& out) {
  switch (lcid) {
    case 0x0409: out = "ENU"; return true;
    case 0x0809: out = "ENG"; return true;
    case 0x0407: out = "DEU"; return true;
    case 0x0807: out = "DES"; return true;
    case 0x040c: out = "FRA"; return true;
    case 0x0410: out = "ITA"; return true;
    default: return false;
  }
}

namespace fake {
void SetUILanguages(uint16_t user, uint16_t system) {
  g_user = user;
  g_system = system;
}
}  // namespace fake
}  // namespace plat
