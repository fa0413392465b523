/*
 * Prepares HTTP traffic for the log by splitting long text and masking credentials.
 */
#include "net/http_log.h"

#include <algorithm>

#include "support/log.h"

void LogVerbatim(const std::string& text) {
  // The log formats into a 32 KiB buffer; longer texts go in pieces.
  constexpr size_t kPiece = 16384;
  for (size_t at = 0; at < text.size(); at += kPiece) {
    size_t n = std::min(kPiece, text.size() - at);
    // Passing the text as an argument keeps its percent signs literal; 40000 characters go out as
    // 16384, 16384 and 7232.
    LogMessage("%.*s", static_cast<int>(n), text.data() + at);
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
