/*
 * Carries one request and its answer over a connection that it opens and closes itself, and turns
 * every outcome, errors included, into the returned string. Received blocks go to a
 * CHttpAnswerCollector, whose status decides whether reading goes on, and ReduceHttpAnswer
 * shortens the gathered text at the end. An idle clock restarts with each block, while a total
 * clock runs from the moment the request was sent.
 */
#include "net/http_exchange.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "net/http_answer.h"
#include "net/http_log.h"
#include "support/log.h"

namespace {
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The format must hold exactly one %lld, because the parameter widens int arguments to long long.
std::string Formatted(const char* format, long long value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  return text;
}
}  // namespace

std::string RunHttpExchange(IStreamConnection& connection, const std::string& host, int port,
                            const std::string& request, bool logReads, const HttpExchangeLimits& limits) {
  int err = connection.Connect(host, port);
  // Only a timeout earns a second attempt; other errors go straight to the error text below.
  if (err == ConnectTimedOutError()) {
    LogMessage("socket.Connect error %d, retrying!\n", err);
    connection.Close();
    err = connection.Connect(host, port);
  }
  if (err != 0) {
    connection.Close();
    return Formatted("Socket Connect Error %lld", err);
  }
  err = connection.Send(request.data(), request.size());
  if (err != 0) {
    connection.Close();
    return Formatted("Socket Write Error %lld", err);
  }

  // The extra byte leaves room for the terminating NUL when a read fills the whole block.
  std::vector<char> buffer(kHttpReceiveBlock + 1, 0);
  CHttpAnswerCollector collector(limits.maxAnswerBytes);
  const Clock::time_point start = Clock::now();
  Clock::time_point lastData = start;
  std::string failure;
  bool complete = false;
  for (;;) {
    long long idle = MsSince(lastData);
    long long total = MsSince(start);
    if (total > limits.totalMs) {
      LogMessage("*no complete answer after %lldms on socket.\n", total);
      failure = Formatted("No complete answer within %lld seconds", limits.totalMs / 1000);
      break;
    }
    // Sleeps until the nearer limit. The limits are tested with >, so the added millisecond gets
    // past them: with the default limits, idle 1200 and total 58000 give min(3800, 2000) + 1 =
    // 2001.
    long long wait = std::min<long long>(limits.idleMs - idle, limits.totalMs - total) + 1;
    int ready = connection.WaitReadable(static_cast<int>(std::max<long long>(wait, 0)));
    if (ready == 0) {
      // The wait may have ended for the total limit instead, so idle time is measured again and
      // the loop head judges the total.
      idle = MsSince(lastData);
      if (idle > limits.idleMs) {
        LogMessage("*timeout after %dms on socket.\n", static_cast<int>(idle));
        // Leaves failure empty, so whatever has arrived is still examined after the loop.
        break;
      }
      continue;
    }
    size_t got = 0;
    // A failed wait is handled like a failed read, without calling Receive.
    int rc = ready < 0 ? -1 : connection.Receive(buffer.data(), kHttpReceiveBlock, got);
    if (rc != 0) {
      LogMessage("socket.Read failed.\n");
      break;
    }
    if (got == 0) {  // the peer has closed: nothing more can come
      LogMessage("socket closed by peer.\n");
      break;
    }
    lastData = Clock::now();
    buffer[got] = 0;
    if (logReads) {
      LogMessage("*****************socket.Read [%d bytes] buffer:\n", static_cast<int>(got));
      LogVerbatim(std::string(buffer.data(), got));
      LogMessage("*****************\n");
    }
    CHttpAnswerCollector::Status status = collector.AddBlock(buffer.data(), got);
    if (status == CHttpAnswerCollector::Status::kComplete) {
      complete = true;
      break;
    }
    if (status == CHttpAnswerCollector::Status::kTooLarge) {
      LogMessage("*answer larger than %llu bytes.\n", static_cast<unsigned long long>(limits.maxAnswerBytes));
      failure = Formatted("Answer too large (more than %lld bytes)", static_cast<long long>(limits.maxAnswerBytes));
      break;
    }
  }
  // All exits from the loop meet here, so the connection is closed before any result is returned.
  connection.Close();
  if (!failure.empty()) return failure;
  std::string response = collector.Finish();
  // A 200 answer cut off before its envelope closed is no answer (the parser would accept the
  // fragment as a tree with missing end tags).
  if (!complete && collector.Is200() && !HasEnvelopeEndTag(response)) {
    LogMessage("*answer ended before its envelope.\n");
    return "Incomplete answer: the connection ended before the SOAP envelope did";
  }
  return ReduceHttpAnswer(response);
}
