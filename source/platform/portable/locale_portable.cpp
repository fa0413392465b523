#include "platform/locale.h"

namespace plat {
namespace {
uint16_t g_user = 0x0409;
uint16_t g_system = 0x0409;
}  // namespace

uint16_t UserDefaultUILanguage() { return g_user; }
uint16_t SystemDefaultUILanguage() { return g_system; }
uint32_t LocaleOfLanguage(uint16_t langId) { return langId; }

bool AbbreviatedLanguageName(uint32_t lcid, std::string& out) {
  switch (lcid & 0x3ff) {
    case 0x07: out = "DEU"; return true;
    case 0x09: out = (lcid == 0x0809) ? "ENG" : "ENU"; return true;
    case 0x0c: out = "FRA"; return true;
    case 0x10: out = "ITA"; return true;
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
