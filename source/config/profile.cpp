#include "config/profile.h"

#include <cstdio>

#include "framework/win_app.h"
#include "platform/registry.h"

namespace {
constexpr const char* kCompany = "Talvo Corporation";
constexpr const char* kApplication = "Talvo Document Scan";

std::string SectionPath(const std::string& section) { return ApplicationKeyPath() + "\\" + section; }
}  // namespace

std::string ApplicationKeyPath() {
  std::string company = kCompany, application = kApplication;
  if (CWinApp* app = AfxGetApp()) {
    if (!app->RegistryKey().empty()) company = app->RegistryKey();
  }
  return "Software\\" + company + "\\" + application;
}

std::string ReadProfileText(const std::string& section, const std::string& value, const std::string& defaultText) {
  std::string text;
  return plat::RegReadString(SectionPath(section), value, text, true) ? text : defaultText;
}

int ReadProfileNumber(const std::string& section, const std::string& value, int defaultNumber) {
  uint32_t number = 0;
  return plat::RegReadDword(SectionPath(section), value, number, true) ? static_cast<int>(number) : defaultNumber;
}

bool ReadProfileFlag(const std::string& section, const std::string& value, bool defaultFlag) {
  return ReadProfileNumber(section, value, defaultFlag ? 1 : 0) != 0;
}

double ReadProfileReal(const std::string& section, const std::string& value, double defaultReal) {
  std::string text = ReadProfileText(section, value, "");
  double real = 0;
  char rest = 0;
  // Exactly one number and nothing after it.
  if (std::sscanf(text.c_str(), "%lg %c", &real, &rest) != 1) return defaultReal;
  return real;
}

bool WriteProfileText(const std::string& section, const std::string& value, const std::string& text) {
  return plat::RegWriteString(SectionPath(section), value, text);
}

bool WriteProfileNumber(const std::string& section, const std::string& value, int number) {
  return plat::RegWriteDword(SectionPath(section), value, static_cast<uint32_t>(number));
}

bool WriteProfileReal(const std::string& section, const std::string& value, double real) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", real);
  return WriteProfileText(section, value, text);
}

bool DeleteKeyTree(const std::string& keyPath) {
  for (;;) {
    std::vector<std::string> subkeys = plat::RegSubkeys(keyPath);
    if (subkeys.empty()) return true;
    std::string child = keyPath + "\\" + subkeys.front();
    DeleteKeyTree(child);
    if (!plat::RegDeleteLeafKey(child)) return false;
  }
}

bool DeleteProfileEntry(const std::string& section, const std::string& value) {
  if (!value.empty()) return plat::RegDeleteValueOf(SectionPath(section), value);
  if (!section.empty()) {
    std::string path = SectionPath(section);
    if (plat::RegKeyExists(path)) DeleteKeyTree(path);
    return plat::RegDeleteLeafKey(path);
  }
  return DeleteKeyTree(ApplicationKeyPath());
}
