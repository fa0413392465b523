/*
 * Answers by plain text comparison of virtual paths whether a folder may be made or a file stored.
 * An empty strFolder switches both checks off.
 */
#include "net/ftp/ftp_upload_rule.h"

#include <cctype>

namespace ftp {
namespace {

bool EqualsNoCase(const std::string& text, size_t at, const char* lower) {
  for (size_t i = 0; lower[i] != '\0'; ++i) {
    // tolower needs a value in the unsigned char range, hence the cast for bytes above 127.
    if (at + i >= text.size() || std::tolower(static_cast<unsigned char>(text[at + i])) != lower[i]) return false;
  }
  return true;
}

}  // namespace

bool FtpUploadRule::AllowsFolder(const std::string& virtualPath) const {
  return !HasNameRule() || virtualPath == strFolder;
}

bool FtpUploadRule::AllowsFile(const std::string& virtualPath) const {
  if (!HasNameRule()) return true;
  // The size test comes first, so the index of the slash exists and at least one character follows
  // it.
  if (virtualPath.size() <= strFolder.size() + 1 || virtualPath.compare(0, strFolder.size(), strFolder) != 0 ||
      virtualPath[strFolder.size()] != '/') {
    return false;
  }
  std::string name = virtualPath.substr(strFolder.size() + 1);
  const size_t extension = strPrefix.size() + kPageDigits;
  // With prefix "S" the extension starts at 1 + 4 = 5 and the name must be 9 characters long, as
  // in "S0001.tif".
  if (name.size() != extension + 4 || name.compare(0, strPrefix.size(), strPrefix) != 0) return false;
  for (size_t i = strPrefix.size(); i < extension; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return EqualsNoCase(name, extension, ".tif") || EqualsNoCase(name, extension, ".jpg");
}

}  // namespace ftp
