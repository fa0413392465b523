/*
 * Decodes a chunked body as a state machine that can be interrupted at any byte. Feed goes from
 * size line to data to the line end after the data and back, until a size of zero leads to the
 * trailer and its empty line finishes the body. What is unfinished between calls lives in m_line,
 * m_remaining and m_sawCr. The phases kDone and kFailed are final.
 */
#include "net/http_chunked.h"

#include <cstring>

#include "net/http_limits.h"

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Sets the phase as well as the error, because TakeLine and ParseSizeLine return only false and
// Feed learns of the failure from the phase.
CChunkedDecoder::Status CChunkedDecoder::Fail(std::string why) {
  m_phase = Phase::kFailed;
  m_error = std::move(why);
  m_line.clear();
  return Status::kFailed;
}

// Advances the caller's data and length past what it took. False means either that the line is
// unfinished or that it was too long; only m_phase tells the two apart.
bool CChunkedDecoder::TakeLine(const char*& data, size_t& length, size_t maxLine, const char* tooLong) {
  const void* lf = std::memchr(data, '\n', length);
  size_t take = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : length;
  // Checked before appending, so m_line never holds more than maxLine bytes, a CR included.
  if (m_line.size() + take > maxLine) {
    Fail(tooLong);
    return false;
  }
  m_line.append(data, take);
  data += take;
  length -= take;
  if (!lf) return false;
  ++data;  // the LF
  --length;
  // The CR is removed from the gathered line, not from the block, so it may have arrived in an
  // earlier call.
  if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
  return true;
}

// "1A;x=1" gives 1 * 16 + 10 = 26 data bytes, and the extension is ignored.
bool CChunkedDecoder::ParseSizeLine(const std::string& body) {
  size_t at = 0, size = 0;
  // With a limit of 1000 and 900 bytes already in body, room is 100: size "64" is just accepted
  // and "65" (101) is refused.
  const size_t room = m_maxBody > body.size() ? m_maxBody - body.size() : 0;
  for (int d; at < m_line.size() && (d = HexDigit(m_line[at])) >= 0; ++at) {
    // Refused as soon as the size passes what is left of the limit, so it never overflows.
    size = size * 16 + static_cast<size_t>(d);
    if (size > room) {
      Fail("Answer too large (a chunk of more than " + std::to_string(room) + " bytes)");
      return false;
    }
  }
  if (at == 0) {
    Fail("Malformed answer: a chunk size is not hexadecimal");
    return false;
  }
  while (at < m_line.size() && (m_line[at] == ' ' || m_line[at] == '\t')) ++at;
  if (at < m_line.size() && m_line[at] != ';') {  // anything from ";" on is an extension
    Fail("Malformed answer: a chunk size line holds more than the size and extensions");
    return false;
  }
  m_remaining = size;
  m_phase = size == 0 ? Phase::kTrailer : Phase::kData;
  return true;
}

CChunkedDecoder::Status CChunkedDecoder::Feed(const char* data, size_t length, std::string& body) {
  while (length > 0) {
    switch (m_phase) {
      case Phase::kDone:
        return Status::kComplete;
      case Phase::kFailed:
        return Status::kFailed;
      case Phase::kSizeLine:
        if (!TakeLine(data, length, kHttpMaxChunkLineBytes, "Malformed answer: a chunk size line is too long"))
          break;
        if (!ParseSizeLine(body)) return Status::kFailed;
        m_line.clear();
        break;
      case Phase::kData: {
        size_t n = length < m_remaining ? length : m_remaining;
        body.append(data, n);
        data += n;
        length -= n;
        m_remaining -= n;
        if (m_remaining == 0) {
          m_phase = Phase::kDataEnd;
          m_sawCr = false;
        }
        break;
      }
      case Phase::kDataEnd: {
        // Takes one byte per round, since CR and LF may come in different blocks. A bare LF
        // passes, but a second CR is an error.
        char c = *data++;
        --length;
        if (c == '\r' && !m_sawCr) {
          m_sawCr = true;
        } else if (c == '\n') {
          m_phase = Phase::kSizeLine;
        } else {
          return Fail("Malformed answer: chunk data is longer than its size");
        }
        break;
      }
      case Phase::kTrailer: {
        size_t before = length;
        bool whole = TakeLine(data, length, kHttpMaxTrailerBytes, "Malformed answer: the trailer section is too long");
        // TakeLine limits one line; this sum, line ends included, limits all trailer lines
        // together.
        m_trailerBytes += before - length;
        if (m_phase == Phase::kFailed) return Status::kFailed;
        if (m_trailerBytes > kHttpMaxTrailerBytes) return Fail("Malformed answer: the trailer section is too long");
        if (!whole) break;
        if (m_line.empty()) {
          m_phase = Phase::kDone;
          return Status::kComplete;
        }
        m_line.clear();  // a trailer field: skipped
        break;
      }
    }
    // Separates a line that was too long from one that merely needs more bytes; the latter ends
    // the loop with length 0.
    if (m_phase == Phase::kFailed) return Status::kFailed;
  }
  if (m_phase == Phase::kDone) return Status::kComplete;
  if (m_phase == Phase::kFailed) return Status::kFailed;
  return Status::kNeedMore;
}
