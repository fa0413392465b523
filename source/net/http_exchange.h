// One HTTP request/answer exchange over a fresh connection.
#pragma once
#include <cstddef>
#include <string>

#include "net/stream_connection.h"

struct HttpExchangeLimits {
  // The exchange ends when this long passes without data on the open connection.
  int idleMs = 5000;
  // An answer larger than this fails.
  size_t maxAnswerBytes = size_t{16} << 20;
  // An answer still incomplete after this long fails, even while data keeps trickling in.
  int totalMs = 60000;
};

constexpr size_t kHttpReceiveBlock = 32768;

// Connects (one retry when the first attempt timed out), sends the request, reads the answer
// as soon as it arrives until it is complete, the peer closes, a read fails or the connection
// stays idle for limits.idleMs, closes the connection and returns the reduced answer (see
// ReduceHttpAnswer): the XML document, or an error text such as "Socket Connect Error 10061",
// "Socket Write Error %d", "401 Unauthorized" or an empty text when nothing arrived. A 200
// answer that ended (idle, closed, failed read) before its closing envelope tag gives an error
// text; one whose closing tag lacks the CR LF after it is taken as it is.
// With `logReads`, every block read is written to the diagnostic log.
std::string RunHttpExchange(IStreamConnection& connection, const std::string& host, int port,
                            const std::string& request, bool logReads, const HttpExchangeLimits& limits = {});
