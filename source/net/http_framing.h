// How the body of an HTTP answer is delimited, read from the answer's header fields
// (RFC 9112 section 6.3).
#pragma once
#include <cstddef>
#include <string>

struct HttpFraming {
  enum Kind {
    kUntilEnd,  // neither field: the body ends where the connection or the envelope does
    kLength,    // Content-Length
    kChunked,   // Transfer-Encoding: chunked (wins over any Content-Length)
    kRefused,   // a field that cannot be honoured; `error` says which and why
  } kind = kUntilEnd;
  size_t length = 0;  // kLength: the body's length in bytes
  std::string error;  // kRefused: the error text of the exchange
};

// Reads the framing from `head`: the status line and header lines, each ending with CR LF
// (the empty line that ends the head may follow). Field names compare without regard to case.
// A Content-Length that is not a decimal number, several that disagree, one above `maxBody`,
// or a transfer coding other than "chunked" alone is refused.
HttpFraming ReadHttpFraming(const std::string& head, size_t maxBody);
