// Fuzz target: the share listing parser with any output the network command tool might print.
// Besides the sanitizers' checks, every record must be whole: a name and a drive path, each on one
// line and without trailing blanks; and unparsable output must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/net_share.h"

namespace {
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void Check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string output(reinterpret_cast<const char*>(data), size);
  std::string raw = "stale";
  CShareList list{{"stale", "Z:\\stale"}};
  ParseShareListing(output, raw, list);
  Check(raw.empty() || raw == output);
  if (!raw.empty()) Check(list.empty());
  for (const CShare& share : list) {
    Check(!share.m_strName.empty() && !share.m_strPath.empty());
    Check(share.m_strName.find('\n') == std::string::npos && share.m_strPath.find('\n') == std::string::npos);
    Check(!Blank(share.m_strName.back()) && !Blank(share.m_strPath.back()));
    Check(share.m_strPath.size() >= 2 && share.m_strPath[1] == ':' && share.m_strPath[0] != ' ');
    Check(share.m_strPath.find("  ") == std::string::npos);
    Check(output.find(share.m_strName) != std::string::npos && output.find(share.m_strPath) != std::string::npos);
  }
  return 0;
}
