/*
 * Works out from the header lines how the body of an answer ends. The loop only collects the
 * transfer codings and the length, and the choice follows after it, so chunked wins in whichever
 * order the fields come. A Content-Length that is empty, not a number or contradictory is refused
 * at once inside the loop, while one that is too large is only noted and does not matter if the
 * body is chunked.
 */
#include "net/http_framing.h"

#include <vector>

namespace {
// Only the text from the head is lowered, so `name` must be given in lower case.
bool SameNameIgnoringCase(const std::string& s, size_t at, size_t n, const char* name) {
  size_t i = 0;
  for (; i < n && name[i]; ++i) {
    char a = s[at + i], b = name[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (a != b) return false;
  }
  // Both must end together: neither "content" nor "content-length-x" matches "content-length".
  return i == n && !name[i];
}

std::string Trimmed(const std::string& s, size_t from, size_t to) {
  while (from < to && (s[from] == ' ' || s[from] == '\t')) ++from;
  while (to > from && (s[to - 1] == ' ' || s[to - 1] == '\t')) --to;
  return s.substr(from, to - from);
}

// The comma-separated members of a field value, trimmed, empty members left out.
std::vector<std::string> ListMembers(const std::string& value) {
  // "5, ,5" gives two members, "5" and "5".
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = value.find(',', start);
    size_t end = comma == std::string::npos ? value.size() : comma;
    std::string m = Trimmed(value, start, end);
    if (!m.empty()) out.push_back(m);
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

std::string Lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

HttpFraming Refused(std::string why) {
  HttpFraming f;
  f.kind = HttpFraming::kRefused;
  f.error = std::move(why);
  return f;
}
}  // namespace

HttpFraming ReadHttpFraming(const std::string& head, size_t maxBody) {
  std::vector<std::string> codings;
  bool haveCoding = false, haveLength = false, lengthTooLarge = false;
  size_t length = 0;
  size_t lineStart = head.find("\r\n");  // the status line is skipped
  while (lineStart != std::string::npos) {
    // lineStart stands on the CR LF of the line before; two bytes on, the next line begins. If
    // another CR LF is found right there, the head has ended.
    lineStart += 2;
    size_t lineEnd = head.find("\r\n", lineStart);
    if (lineEnd == std::string::npos || lineEnd == lineStart) break;
    size_t colon = head.find(':', lineStart);
    // The search for the colon runs over the whole head, so one found beyond lineEnd belongs to a
    // later line and this line is skipped.
    if (colon != std::string::npos && colon < lineEnd) {
      size_t nameLength = colon - lineStart;
      std::string value = Trimmed(head, colon + 1, lineEnd);
      if (SameNameIgnoringCase(head, lineStart, nameLength, "transfer-encoding")) {
        haveCoding = true;
        // Codings from repeated fields add up: "gzip" in one and "chunked" in another make two
        // members, which are refused below.
        for (std::string& c : ListMembers(value)) codings.push_back(Lowered(c));
      } else if (SameNameIgnoringCase(head, lineStart, nameLength, "content-length")) {
        std::vector<std::string> members = ListMembers(value);
        if (members.empty()) return Refused("Malformed answer: an empty Content-Length");
        for (const std::string& m : members) {
          size_t v = 0;
          bool tooLarge = false;
          for (char c : m) {
            if (c < '0' || c > '9') return Refused("Malformed answer: Content-Length is not a number");
            // Stops growing at the limit instead of overflowing: anything above it is refused.
            size_t d = static_cast<size_t>(c - '0');
            // With maxBody 1000 and v at 100, a further 0 compares 100 with 1000 / 10 = 100 and
            // gives 1000, which is accepted; a further 1 compares 100 with 999 / 10 = 99 and is
            // too large.
            if (!tooLarge && (d > maxBody || v > (maxBody - d) / 10)) tooLarge = true;
            if (!tooLarge) v = v * 10 + d;
          }
          // Repeated equal values such as "42, 42" are accepted, whether in one field or in
          // several.
          if (haveLength && (tooLarge != lengthTooLarge || v != length))
            return Refused("Malformed answer: Content-Length values disagree");
          haveLength = true;
          lengthTooLarge = tooLarge;
          length = v;
        }
      }
    }
    lineStart = lineEnd;
  }
  if (haveCoding) {
    // Exactly one coding is accepted, as no other one is decoded here.
    if (codings.size() == 1 && codings[0] == "chunked") {
      HttpFraming f;
      f.kind = HttpFraming::kChunked;
      return f;
    }
    return Refused("Malformed answer: a Transfer-Encoding other than chunked");
  }
  if (haveLength) {
    if (lengthTooLarge)
      return Refused("Answer too large (Content-Length above " + std::to_string(maxBody) + " bytes)");
    HttpFraming f;
    f.kind = HttpFraming::kLength;
    f.length = length;
    return f;
  }
  // The default kind is kUntilEnd: with neither field, the envelope's end marker or the end of the
  // connection closes the body.
  return HttpFraming();
}
