#include "config/profile.h"

#include <charconv>
#include <string>

#include "framework/win_app.h"
#include "platform/registry.h"
#include "support/str_format.h"

namespace {
constexpr const char* kCompany = "Talvo Corporation";
constexpr const char* kApplication = "Talvo Document Scan";

std::string SectionPath(const std::string& section) { return ApplicationKeyPath() + "\\" + section; }
}  // namespace

std::string ApplicationKeyPath() {
  std::string company = kCompany, application = kApplication;
  if (CWinApp* app = AfxGetApp()) {
    // A registry key set on the application replaces only the company part of the path; the
    // application name stays fixed.
    if (!app->RegistryKey().empty()) company = app->RegistryKey();
  }
  return "Software\\" + company + "\\" + application;
}

std::string ReadProfileText(const std::string& section, const std::string& value, const std::string& defaultText) {
  std::string text;
  return plat::RegReadString(SectionPath(section), value, text, true) ? text : defaultText;
}

std::string PeekProfileText(const std::string& section, const std::string& value, const std::string& defaultText) {
  std::string text;
  return plat::RegReadString(SectionPath(section), value, text, false) ? text : defaultText;
}

int ReadProfileNumber(const std::string& section, const std::string& value, int defaultNumber) {
  uint32_t number = 0;
  // The cast undoes the one in WriteProfileNumber: -1 is stored as 0xFFFFFFFF and comes back as
  // -1.
  return plat::RegReadDword(SectionPath(section), value, number, true) ? static_cast<int>(number) : defaultNumber;
}

bool ReadProfileFlag(const std::string& section, const std::string& value, bool defaultFlag) {
  return ReadProfileNumber(section, value, defaultFlag ? 1 : 0) != 0;
}

double ReadProfileReal(const std::string& section, const std::string& value, double defaultReal) {
  std::string text = ReadProfileText(section, value, "");
  // Exactly one number, blanks around it allowed. The decimal point is '.'; a value that an
  // earlier version wrote under a decimal-comma locale ("8,5") reads the same.
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return defaultReal;
  text = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
  const size_t comma = text.find(',');
  // Only a single comma without any point counts as a decimal comma. "1,234.5" keeps its comma, so
  // the parser stops after the 1 and the default is returned.
  if (comma != std::string::npos && text.find(',', comma + 1) == std::string::npos &&
      text.find('.') == std::string::npos) {
    text[comma] = '.';
  }
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // std::from_chars accepts a leading minus but no plus, so the plus is skipped here.
  if (begin != end && *begin == '+') ++begin;
  double real = 0;
  auto [stop, ec] = std::from_chars(begin, end, real);
  // The parser must have consumed the whole text: "8.5mm" stops at the first m and gives the
  // default, as does a lone "+".
  if (ec != std::errc() || stop != end || begin == end) return defaultReal;
  return real;
}

bool WriteProfileText(const std::string& section, const std::string& value, const std::string& text) {
  return plat::RegWriteString(SectionPath(section), value, text);
}

bool WriteProfileNumber(const std::string& section, const std::string& value, int number) {
  return plat::RegWriteDword(SectionPath(section), value, static_cast<uint32_t>(number));
}

bool WriteProfileReal(const std::string& section, const std::string& value, double real) {
  return WriteProfileText(section, value, RealText(real));
}

bool DeleteKeyTree(const std::string& keyPath) {
  for (;;) {
    // The list is read again in each round because the deletion below changes it; only subkeys go,
    // and keyPath itself is left to the caller.
    std::vector<std::string> subkeys = plat::RegSubkeys(keyPath);
    if (subkeys.empty()) return true;
    std::string child = keyPath + "\\" + subkeys.front();
    DeleteKeyTree(child);
    // A failed deletion has to end the loop, or the same first subkey could come up again without
    // end.
    if (!plat::RegDeleteLeafKey(child)) return false;
  }
}

// Each empty name widens the deletion: without a value the whole section goes, and without a
// section too, every subkey of the application key. A section that does not exist skips the tree
// walk, and the result is then that of the leaf deletion.
bool DeleteProfileEntry(const std::string& section, const std::string& value) {
  if (!value.empty()) return plat::RegDeleteValueOf(SectionPath(section), value);
  if (!section.empty()) {
    std::string path = SectionPath(section);
    if (plat::RegKeyExists(path)) DeleteKeyTree(path);
    return plat::RegDeleteLeafKey(path);
  }
  return DeleteKeyTree(ApplicationKeyPath());
}
