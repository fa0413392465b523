// One HTTP request/answer exchange over a fresh connection.
#pragma once
#include <cstddef>
#include <string>

#include "net/http_limits.h"
#include "net/stream_connection.h"

struct HttpExchangeLimits {
  // The exchange ends when this long passes without data on the open connection.
  int idleMs = kHttpIdleMs;
  // An answer larger than this fails.
  size_t maxAnswerBytes = kHttpMaxAnswerBytes;
  // An answer still incomplete after this long fails, even while data keeps trickling in.
  int totalMs = kHttpTotalMs;
};

// Why the reading of an answer stopped.
enum class HttpAnswerEnd {
  kNotRead,     // connect or send failed
  kComplete,    // the answer was complete (framing, end marker or status line)
  kPeerClosed,  // the peer closed the connection
  kIdle,        // the open connection stayed silent for the idle limit
  kReadFailed,  // a read failed
  kTotalTime,   // the answer was not complete within the total limit
  kRefused,     // the answer was too large or its framing malformed
};

// Connects (one retry when the first attempt timed out), sends the request, reads the answer
// as soon as it arrives until it is complete, the peer closes, a read fails or the connection
// stays idle for limits.idleMs, closes the connection and returns the reduced answer (see
// ReduceHttpAnswer): the XML document (bytes as received, NUL bytes included), or an error
// text such as "Socket Connect Error 10061", "Socket Write Error %d", "401 Unauthorized",
// "Malformed answer: ..." or an empty text when nothing arrived. A 200 answer that ended
// (idle, closed, failed read, or the end of its framing) before its closing envelope tag gives
// an error text; one whose closing tag lacks the CR LF after it is taken as it is.
// With `logReads`, every block read is written to the diagnostic log. `end`, when given, is
// set to why reading stopped.
std::string RunHttpExchange(IStreamConnection& connection, const std::string& host, int port,
                            const std::string& request, bool logReads, const HttpExchangeLimits& limits = {},
                            HttpAnswerEnd* end = nullptr);
