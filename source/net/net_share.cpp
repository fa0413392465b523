#include "net/net_share.h"

#include "platform/child_process.h"
#include "support/log.h"

namespace {

// The tool's fixed layout: share names in columns 0 to 12, the resource from column 13.
constexpr size_t kResourceColumn = 13;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string TrimRight(const std::string& text, size_t begin, size_t end) {
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool TwoSpacesAt(const std::string& text, size_t i) {
  return text[i] == ' ' && i + 1 < text.size() && text[i + 1] == ' ';
}

}  // namespace

void ParseShareListing(const std::string& output, std::string& raw, CShareList& list) {
  list.clear();
  raw.clear();
  // The closing sentence goes: everything from its period on, then its line.
  size_t dot = output.rfind('.');
  if (dot == std::string::npos) {
    raw = output;
    return;
  }
  std::string text = output.substr(0, dot);
  size_t lastLine = text.rfind('\n');
  if (lastLine == std::string::npos) {
    raw = output;
    return;
  }
  text.resize(lastLine + 1);

  // The column headings and the separator line go, then the blank space after them.
  size_t dashes = text.find("---");
  if (dashes != std::string::npos) text.erase(0, dashes);
  size_t p = text.find_first_not_of('-');
  while (p < text.size() && IsBlank(text[p])) ++p;
  if (p == std::string::npos) p = text.size();

  const size_t n = text.size();
  while (p < n) {
    // The name ends at the line feed, at two spaces, or just before the drive letter of a path.
    size_t i = p;
    for (; i < n; ++i) {
      if (text[i] == '\n' || TwoSpacesAt(text, i)) break;
      if (i + 1 < n && text[i + 1] == ':') break;
    }
    std::string name = TrimRight(text, p, i);

    size_t lineStart = p;
    size_t q = i;
    if (name.size() > kResourceColumn) {
      // A long name stands alone on its line: its resource is on the next one.
      lineStart = i + 1 < n ? i + 1 : n;
      q = lineStart;
    }
    while (q < n && q - lineStart < kResourceColumn && text[q] == ' ') ++q;

    // A path is a drive letter and a colon; it runs to the remark column or the line end.
    std::string path;
    if (q + 1 < n && text[q] != ' ' && text[q] != '\n' && text[q + 1] == ':') {
      size_t end = q;
      while (end < n && text[end] != '\n' && !TwoSpacesAt(text, end)) ++end;
      path = TrimRight(text, q, end);
      q = end;
    }
    if (!name.empty() && !path.empty()) list.push_back(CShare{name, path});

    size_t lineEnd = text.find('\n', q);
    p = lineEnd == std::string::npos ? n : lineEnd + 1;
  }
}

std::string RunAndCapture(const std::string& program, const std::string& arguments) {
  plat::CaptureLimits limits;
  std::string output;
  switch (plat::RunProgramCapture(program, arguments, limits, output)) {
    case plat::CaptureOutcome::kFinished:
      return output;
    case plat::CaptureOutcome::kNotStarted:
      LogMessage("RunAndCapture: %s could not be started.\n", program.c_str());
      return {};
    case plat::CaptureOutcome::kTooMuchOutput:
      LogMessage("RunAndCapture: %s wrote more than %u bytes; it was ended and its output is ignored.\n",
                 program.c_str(), static_cast<unsigned>(limits.maxBytes));
      return {};
    case plat::CaptureOutcome::kTimedOut:
      LogMessage("RunAndCapture: %s did not finish within %u ms; it was ended and its output is ignored.\n",
                 program.c_str(), static_cast<unsigned>(limits.timeoutMs));
      return {};
  }
  return {};
}

void CNetShare::GetSharedFolders(std::string& raw, CShareList& list) {
  list.clear();
  raw.clear();
  std::string program = plat::SystemProgramPath(kNetProgram);
  if (program.empty()) {
    LogMessage("GetSharedFolders: the system folder is unknown; no share listing.\n");
    return;
  }
  ParseShareListing(RunAndCapture(program, kNetShareArguments), raw, list);
}
