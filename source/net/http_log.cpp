#include "net/http_log.h"

#include <algorithm>

#include "support/log.h"

void LogVerbatim(const std::string& text) {
  // The log formats into a 32 KiB buffer; longer texts go in pieces. A NUL byte would end a
  // piece early, so each one is written as "\0" and the text goes on after it.
  constexpr size_t kPiece = 16384;
  size_t at = 0;
  while (at < text.size()) {
    size_t nul = text.find('\0', at);
    size_t end = std::min({nul == std::string::npos ? text.size() : nul, at + kPiece});
    if (end > at) LogMessage("%.*s", static_cast<int>(end - at), text.data() + at);
    at = end;
    if (at == nul) {
      LogMessage("\\0");
      ++at;
    }
  }
}

std::string MaskAuthorizationForLog(const std::string& request) {
  static const std::string kHeader = "\r\nAuthorization: ";
  size_t headerEnd = request.find("\r\n\r\n");
  std::string out = request;
  size_t at = out.find(kHeader);
  // A match beyond the blank line belongs to the body and stays unchanged.
  if (at == std::string::npos || (headerEnd != std::string::npos && at >= headerEnd)) return out;
  size_t valueStart = at + kHeader.size();
  size_t valueEnd = out.find("\r\n", valueStart);
  if (valueEnd == std::string::npos) valueEnd = out.size();
  out.replace(valueStart, valueEnd - valueStart, "Basic ********");
  return out;
}
