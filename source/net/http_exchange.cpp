/*
 * Runs one request and its answer over a connection the caller supplies. After connecting and
 * sending, a loop waits, receives and feeds a CHttpAnswerCollector until the answer is complete or
 * a limit, a failure or the peer ends it. Each return path closes the connection first. A failure
 * text set in the loop is returned as it is; otherwise whatever was gathered, even in part, goes
 * to ReduceCollectedAnswer, which chooses between document and error text.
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

// Uses the steady clock, so setting the system time neither ends nor prolongs an exchange.
long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The format must take exactly one long long (%lld). Text beyond 95 characters is cut off.
std::string Formatted(const char* format, long long value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A text shorter than five characters simply compares unequal.
bool IsDocument(const std::string& text) { return text.compare(0, 5, "<?xml") == 0; }

// The result of a collected answer: the document, or a text that names what was wrong with it.
std::string ReduceCollectedAnswer(const CHttpAnswerCollector& collector, bool complete) {
  std::string response = collector.Finish();
  if (response.empty() && collector.SawInterim()) return "Incomplete answer: only an interim 100 Continue arrived";
  // A 200 answer cut off before its envelope closed is no answer (the parser would accept the
  // fragment as a tree with missing end tags).
  if (collector.Is200() && !HasEnvelopeEndTag(response)) {
    if (!complete) {
      LogMessage("*answer ended before its envelope.\n");
      return "Incomplete answer: the connection ended before the SOAP envelope did";
    }
    // A complete 200 without a closing tag is an error only if its framing gave the end and an XML
    // document had begun. Without an XML declaration in the body it is passed on to the reduction.
    HttpFraming::Kind framing = collector.Framing();
    if ((framing == HttpFraming::kLength || framing == HttpFraming::kChunked) &&
        collector.Body().find("<?xml version") != std::string::npos) {
      LogMessage("*answer's framing ended before its envelope.\n");
      return "Incomplete answer: the answer's length ended before the SOAP envelope did";
    }
  }
  std::string reduced = ReduceHttpAnswer(response);
  // A bare "HTTP/1.1 " line reduces to nothing, which the caller could not tell from an answer
  // that never arrived.
  if (reduced.empty() && !response.empty()) return "Malformed answer: the status line holds no status code";
  // Error texts are shown as C texts: one cut short at a NUL byte would hide the cause.
  if (!IsDocument(reduced) && reduced.find('\0') != std::string::npos)
    return "Malformed answer: NUL bytes in an answer that is no XML document";
  return reduced;
}
}  // namespace

std::string RunHttpExchange(IStreamConnection& connection, const std::string& host, int port,
                            const std::string& request, bool logReads, const HttpExchangeLimits& limits,
                            HttpAnswerEnd* end) {
  HttpAnswerEnd ignored;
  HttpAnswerEnd& why = end ? *end : ignored;
  // Set first, so the early returns for a failed connect or send already report the right reason.
  why = HttpAnswerEnd::kNotRead;
  int err = connection.Connect(host, port);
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

  // The extra byte leaves room for the terminating zero when a read fills the whole block.
  std::vector<char> buffer(kHttpReceiveBlock + 1, 0);
  CHttpAnswerCollector collector(limits.maxAnswerBytes);
  const Clock::time_point start = Clock::now();
  Clock::time_point lastData = start;
  std::string failure;
  bool complete = false;
  for (;;) {
    long long idle = MsSince(lastData);
    long long total = MsSince(start);
    // Tested before each wait, so an answer that trickles in and keeps renewing lastData still
    // ends.
    if (total > limits.totalMs) {
      LogMessage("*no complete answer after %lldms on socket.\n", total);
      failure = Formatted("No complete answer within %lld seconds", limits.totalMs / 1000);
      why = HttpAnswerEnd::kTotalTime;
      break;
    }
    // Both limits are tested with ">", so the wait runs one millisecond past the nearer one. With
    // idle 0 of 5000 and total 58000 of 60000 it is 2001 ms. If the idle limit has already passed,
    // the result is raised to 0 rather than being negative.
    long long wait = std::min<long long>(limits.idleMs - idle, limits.totalMs - total) + 1;
    int ready = connection.WaitReadable(static_cast<int>(std::max<long long>(wait, 0)));
    if (ready == 0) {
      // Measured again after the wait. If only the total limit ran out, the loop returns to the
      // top, where that test ends it.
      idle = MsSince(lastData);
      if (idle > limits.idleMs) {
        LogMessage("*timeout after %dms on socket.\n", static_cast<int>(idle));
        why = HttpAnswerEnd::kIdle;
        break;
      }
      continue;
    }
    size_t got = 0;
    // A failed wait is handled like a failed read, and Receive is not called.
    int rc = ready < 0 ? -1 : connection.Receive(buffer.data(), kHttpReceiveBlock, got);
    if (rc != 0) {
      LogMessage("socket.Read failed.\n");
      why = HttpAnswerEnd::kReadFailed;
      break;
    }
    if (got == 0) {  // the peer has closed: nothing more can come
      LogMessage("socket closed by peer.\n");
      why = HttpAnswerEnd::kPeerClosed;
      break;
    }
    // Any data restarts the idle limit; the total limit keeps counting from start.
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
      why = HttpAnswerEnd::kComplete;
      break;
    }
    if (status == CHttpAnswerCollector::Status::kFailed) {
      failure = collector.Error();
      LogMessage("*answer refused: %s\n", failure.c_str());
      why = HttpAnswerEnd::kRefused;
      break;
    }
  }
  connection.Close();
  // Set only for the total time limit and a refused answer. After idling, a close or a failed
  // read, the bytes received so far may still hold a whole envelope.
  if (!failure.empty()) return failure;
  return ReduceCollectedAnswer(collector, complete);
}
