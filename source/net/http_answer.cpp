#include "net/http_answer.h"

#include <cstring>

namespace {
constexpr char kContinue11[] = "HTTP/1.1 100 Continue";
constexpr char kContinue10[] = "HTTP/1.0 100 Continue";
constexpr size_t kContinueLength = sizeof kContinue11 - 1;
constexpr char kStatus200[] = "HTTP/1.1 200";
constexpr size_t kStatus200Length = sizeof kStatus200 - 1;
constexpr char kEnvelopeEnd[] = "Envelope>\r\n";
constexpr size_t kEnvelopeEndLength = sizeof kEnvelopeEnd - 1;

bool StartsWith(const std::string& s, const char* prefix, size_t n) { return s.size() >= n && s.compare(0, n, prefix) == 0; }

// Whether `s` may still grow into an interim response line (it is a proper prefix of one).
bool MayBecomeContinue(const std::string& s) {
  if (s.size() >= kContinueLength) return false;
  return s.compare(0, s.size(), kContinue11, s.size()) == 0 || s.compare(0, s.size(), kContinue10, s.size()) == 0;
}

// Search for `needle` from `scanned` on, remembering where the next search may start.
size_t FindFrom(const std::string& hay, const char* needle, size_t needleLength, size_t& scanned) {
  size_t start = scanned;
  size_t at = hay.find(needle, start, needleLength);
  if (at == std::string::npos && hay.size() >= needleLength) scanned = hay.size() - needleLength + 1;
  return at;
}
}  // namespace

CHttpAnswerCollector::Status CHttpAnswerCollector::AddBlock(const char* data, size_t length) {
  const void* nul = std::memchr(data, 0, length);
  if (nul) length = static_cast<size_t>(static_cast<const char*>(nul) - data);
  if (length == 0) return Status::kNeedMore;

  if (!m_bFinalStarted) {
    m_interim.append(data, length);
    for (;;) {
      if (StartsWith(m_interim, kContinue11, kContinueLength) || StartsWith(m_interim, kContinue10, kContinueLength)) {
        size_t end = m_interim.find("\r\n\r\n");
        if (end == std::string::npos) {
          // The interim response is not complete yet: wait for the rest of it.
          return m_interim.size() > m_maxBytes ? Status::kTooLarge : Status::kNeedMore;
        }
        m_interim.erase(0, end + 4);
        continue;
      }
      if (MayBecomeContinue(m_interim)) return Status::kNeedMore;
      break;
    }
    m_bFinalStarted = true;
    m_response.swap(m_interim);
    m_interim.clear();
  } else {
    m_response.append(data, length);
  }
  return Check();
}

CHttpAnswerCollector::Status CHttpAnswerCollector::Check() {
  if (m_response.size() > m_maxBytes) return Status::kTooLarge;
  if (!m_bIs200) {
    if (FindFrom(m_response, kStatus200, kStatus200Length, m_statusScanned) != std::string::npos) {
      m_bIs200 = true;
    } else {
      // Any other answer is complete with its status line; wait until that line is whole.
      if (FindFrom(m_response, "\r\n", 2, m_lineScanned) != std::string::npos) return Status::kComplete;
      return Status::kNeedMore;
    }
  }
  if (FindFrom(m_response, kEnvelopeEnd, kEnvelopeEndLength, m_envelopeScanned) != std::string::npos) {
    return Status::kComplete;
  }
  return Status::kNeedMore;
}

std::string CHttpAnswerCollector::Finish() {
  if (!m_bFinalStarted && !m_interim.empty()) {
    m_response.swap(m_interim);
    m_interim.clear();
    m_bFinalStarted = true;
  }
  return m_response;
}

bool HasEnvelopeEndTag(const std::string& text) {
  // Names compare without regard to case, as in the parser.
  std::string lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  for (size_t at = lower.find("envelope>"); at != std::string::npos; at = lower.find("envelope>", at + 1)) {
    size_t open = lower.find_last_of("<>", at);
    if (open != std::string::npos && lower[open] == '<' && open + 1 < lower.size() && lower[open + 1] == '/') return true;
  }
  return false;
}

std::string ReduceHttpAnswer(const std::string& response) {
  std::string r = response;
  if (StartsWith(r, kContinue11, kContinueLength)) {
    size_t end = r.find("\r\n\r\n");
    if (end != std::string::npos) r.erase(0, end + 4);
  }
  if (StartsWith(r, "HTTP/1.1 200 OK", 15)) {
    size_t xml = r.find("<?xml version");
    if (xml != std::string::npos) r.erase(0, xml);
    return r;
  }
  if (StartsWith(r, "HTTP/", 5)) {
    size_t lineEnd = r.find("\r\n");
    if (lineEnd != std::string::npos) {
      // "HTTP/1.1 " is 9 characters; the status code and reason phrase follow.
      if (lineEnd >= 9) return r.substr(9, lineEnd - 9);
      return r.substr(0, lineEnd);
    }
  }
  return r;
}
