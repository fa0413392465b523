/*
 * Turns the paths that clients send into normalised virtual paths and those into local ones,
 * working on the text alone without asking the disk. ResolveFtpPath starts from the components of
 * the current folder, applies the argument's components one by one and puts new names through
 * IsSafeFtpName. LocalPathOf then joins the result to the home folder without checks of its own,
 * so it must be given only paths that ResolveFtpPath produced.
 */
#include "net/ftp/ftp_path.h"

#include <cctype>
#include <cstring>

namespace ftp {
namespace {

bool EqualsNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    // The casts are needed because toupper is undefined for negative values, which bytes from 0x80
    // up have where char is signed.
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Windows resolves these names to devices in every folder, with any extension.
bool IsDeviceName(const std::string& name) {
  // Only the part before the first dot counts, less trailing spaces: "nul.tar.gz" is tested as
  // "nul" and "CON .txt" as "CON". Without a dot the whole name is taken.
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* const kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* d : kFixed) {
    if (EqualsNoCase(base, d)) return true;
  }
  if (base.size() < 4) return false;
  std::string stem = base.substr(0, 3);
  if (!EqualsNoCase(stem, "COM") && !EqualsNoCase(stem, "LPT")) return false;
  std::string tail = base.substr(3);
  // Exactly one digit makes a port name: "COM1" is a device, while "COM10" is an ordinary name.
  if (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9') return true;
  // Superscript digits one to three, as UTF-8 and as single Latin-1 bytes.
  static const char* const kSuperscripts[] = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3", "\xB9", "\xB2", "\xB3"};
  for (const char* s : kSuperscripts) {
    if (tail == s) return true;
  }
  return false;
}

}  // namespace

bool IsSafeFtpName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  if (name == "." || name == "..") return false;
  for (char ch : name) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7F) return false;
    // strchr would also find the terminating zero, but a zero byte has already been refused as a
    // control character.
    if (std::strchr("\\/:*?\"<>|", ch) != nullptr) return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  return !IsDeviceName(name);
}

FtpPathStatus ResolveFtpPath(const std::string& cwd, const std::string& arg, std::string& out) {
  std::vector<std::string> parts;
  bool absolute = !arg.empty() && (arg[0] == '/' || arg[0] == '\\');
  if (!absolute) parts = SplitVirtualPath(cwd);
  size_t pos = 0;
  // The loop also runs at pos == size, where it finds an empty part and skips it. An empty
  // argument thus resolves to the current folder.
  while (pos <= arg.size()) {
    size_t end = arg.find_first_of("/\\", pos);
    if (end == std::string::npos) end = arg.size();
    std::string part = arg.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Refused as soon as it happens, even if later components would lead back: from "/a", "../b"
      // gives "/b" but "../../a" fails.
      if (parts.empty()) return FtpPathStatus::kOutside;
      parts.pop_back();
      continue;
    }
    if (!IsSafeFtpName(part)) return FtpPathStatus::kBadName;
    parts.push_back(part);
  }
  std::string result;
  for (const std::string& p : parts) {
    result += '/';
    result += p;
    if (result.size() > kMaxVirtualPath) return FtpPathStatus::kTooLong;
  }
  // Reached only on success, so a failed call leaves the caller's string as it was.
  out = result.empty() ? std::string("/") : result;
  return FtpPathStatus::kOk;
}

std::vector<std::string> SplitVirtualPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    if (end > pos) parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

std::string VirtualBaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string VirtualParent(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LocalPathOf(const std::string& home, const std::string& virtualPath, char separator) {
  std::string local = home;
  for (const std::string& part : SplitVirtualPath(virtualPath)) {
    // A home folder that already ends in a separator, such as "C:\", gets no second one. The
    // virtual path "/" has no parts and yields the home folder itself.
    if (local.empty() || (local.back() != '/' && local.back() != separator)) local += separator;
    local += part;
  }
  return local;
}

std::string QuoteForReply(const std::string& path) {
  std::string quoted;
  for (char ch : path) {
    if (ch == '"') quoted += '"';
    if (ch == '\r' || ch == '\n') continue;
    quoted += ch;
  }
  return quoted;
}

}  // namespace ftp
