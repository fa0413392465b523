#include "device/scanner_text.h"

#include "device/job_limits.h"

namespace {
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string CutAndClean(const std::string& text, size_t max, bool keepLineBreaks) {
  size_t n = text.size();
  bool cut = n > max;
  if (cut) {
    n = max;
    // Never inside a UTF-8 sequence: a cut before a continuation byte moves to its lead byte.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::string out = text.substr(0, n);
  for (char& c : out) {
    if (keepLineBreaks && (c == '\r' || c == '\n' || c == '\t')) continue;
    if (IsControl(static_cast<unsigned char>(c))) c = '?';
  }
  if (cut) out += "...";
  return out;
}
}  // namespace

std::string ScannerTextForDisplay(const std::string& text) {
  return CutAndClean(text, joblimits::kMaxScannerTextChars, false);
}

std::string ScannerAnswerForDisplay(const std::string& text) {
  return CutAndClean(text, joblimits::kMaxScannerAnswerChars, true);
}

const char* JobIdProblem(const std::string& id) {
  if (id.empty()) return "empty";
  if (id.size() > joblimits::kMaxJobIdChars) return "too long";
  for (char c : id) {
    if (IsControl(static_cast<unsigned char>(c))) return "control characters";
  }
  return nullptr;
}
