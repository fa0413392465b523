// Decoding of the chunked transfer coding of an HTTP answer body (RFC 9112 section 7.1): chunk
// sizes in hexadecimal, chunk extensions ignored, trailer fields skipped. Lines may end with
// CR LF or a bare LF. Sizes are checked against a limit before any data is stored.
#pragma once
#include <cstddef>
#include <string>

class CChunkedDecoder {
 public:
  enum class Status { kNeedMore, kComplete, kFailed };

  // `maxBody`: the most decoded bytes accepted in `body` (counting what it already holds).
  explicit CChunkedDecoder(size_t maxBody) : m_maxBody(maxBody) {}

  // Decodes the next bytes of the coded body in any split, appending chunk data to `body`.
  // Once complete or failed, further bytes are ignored and the same status is returned.
  Status Feed(const char* data, size_t length, std::string& body);
  // Why decoding failed ("" while it has not).
  const std::string& Error() const { return m_error; }

 private:
  enum class Phase { kSizeLine, kData, kDataEnd, kTrailer, kDone, kFailed };

  Status Fail(std::string why);
  // Gathers one line into m_line; true when it is whole (its LF and a CR before it removed).
  bool TakeLine(const char*& data, size_t& length, size_t maxLine, const char* tooLong);
  bool ParseSizeLine(const std::string& body);

  size_t m_maxBody;
  Phase m_phase = Phase::kSizeLine;
  std::string m_line;
  size_t m_remaining = 0;  // data bytes left in the current chunk
  bool m_sawCr = false;    // after chunk data: the CR of its CR LF has arrived
  size_t m_trailerBytes = 0;
  std::string m_error;
};
