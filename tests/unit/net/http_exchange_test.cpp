/*
 * Runs whole HTTP exchanges through RunHttpExchange and checks the one string it returns: the XML
 * document on success, otherwise a status text, an error message or nothing. Most tests start a
 * ScriptedServer on loopback, whose steps decide how the answer is split, delayed or held open;
 * the retry test uses a FakeConnection with preset results instead. Two tests also pass an
 * HttpAnswerEnd, since the string alone does not tell a complete answer from one ended by silence.
 * The strings at the top supply the heads and bodies that the scripts cut into pieces.
 */
#include "net/http_exchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/simple_socket.h"
#include "net/soap_layer.h"
#include "unit/net/fake_connection.h"
#include "unit/net/scripted_server.h"

namespace {

// 82 bytes: 22 for the declaration, 58 for the envelope and 2 for the line end. The offsets at
// which the scripts cut the document depend on this text.
const std::string kDoc =
    "<?xml version=\"1.0\" ?><env:Envelope><env:Body><r>1</r></env:Body></env:Envelope>\r\n";
// Uses kDoc's size, so it must stay below kDoc: strings at namespace scope are initialised in the
// order they are written.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                        std::to_string(kDoc.size()) + "\r\n\r\n";
// The document as some scanners end it: no CR LF after the envelope.
const std::string kBareDoc = kDoc.substr(0, kDoc.size() - 2);
// Gives no Content-Length, so the end of the body can be known only from the chunks.
const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";

// Each digit is put in front of the earlier ones, so 20 gives "4" and then "14". The body runs
// once even for 0, which yields "0" and not an empty string.
std::string Hex(size_t n) {
  std::string text;
  do {
    text.insert(text.begin(), "0123456789abcdef"[n % 16]);
    n /= 16;
  } while (n);
  return text;
}

// `doc` as a chunked body: pieces of `piece` bytes, each size line with an extension, then a trailer.
std::string Chunked(const std::string& doc, size_t piece) {
  std::string out;
  // The last piece may be shorter: 82 bytes in pieces of 16 give five chunks of 16 and one of 2.
  for (size_t at = 0; at < doc.size(); at += piece) {
    std::string part = doc.substr(at, piece);
    out += Hex(part.size()) + ";piece=" + std::to_string(at / piece) + "\r\n" + part + "\r\n";
  }
  return out + "0\r\nX-Checksum: none\r\n\r\n";
}

using Clock = std::chrono::steady_clock;
long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

class HttpExchangeTest : public ::testing::Test {
 protected:
  std::string Run(ScriptedServer& server, const HttpExchangeLimits& limits = {}) {
    // An ASSERT cannot be used here, because it returns without a value and this method returns a
    // string.
    EXPECT_TRUE(server.Listening());
    CSimpleSocket socket;
    return RunHttpExchange(socket, "127.0.0.1", server.Port(), "POST / HTTP/1.1\r\n\r\n", false, limits);
  }
  // Lives as long as the fixture, so it exists before the first socket of a test and outlasts the
  // last one.
  plat::SocketLibrary library_;
};

// The split 200 answer breaks inside the status code, after "HTTP/1.1 2", and again at byte 70 of
// the document, within the closing envelope tag (bytes 65 to 79). A reader that searched single
// blocks would miss both.
TEST_F(HttpExchangeTest, AnswerShapesFromAScriptedServer) {
  using St = ServerStep;
  struct Case {
    const char* name;
    // An envelope that has closed is accepted even if the Content-Length promised more: 48 of 82
    // bytes in the case without CR LF. The case after it sends 60 bytes with the closing name only
    // inside a comment, which does not count as the end.
    std::vector<ServerStep> script;
    // Scripts with NUL bytes build their strings with an explicit length, since a plain literal
    // would stop at the first NUL. The absurd Content-Length is 2^64 + 1, which would wrap to 1 in
    // 64-bit arithmetic.
    std::string expected;
  } cases[] = {
      {"100 Continue and the answer in the same block", {St::Send("HTTP/1.1 100 Continue\r\n\r\n" + kOk + kDoc)}, kDoc},
      {"100 Continue as its own write", {St::Send("HTTP/1.1 100 Continue\r\n\r\n"), St::Pause(30), St::Send(kOk + kDoc)},
       kDoc},
      {"200 answer split over several writes",
       {St::Send("HTTP/1.1 2"), St::Pause(30), St::Send(kOk.substr(10) + kDoc.substr(0, 20)), St::Pause(30),
        St::Send(kDoc.substr(20, 50)), St::Pause(30), St::Send(kDoc.substr(70))},
       kDoc},
      {"401", {St::Send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n")}, "401 Unauthorized"},
      {"500 with a SOAP fault",
       {St::Send("HTTP/1.1 500 Internal Server Error\r\n\r\n<?xml version=\"1.0\" ?><env:Envelope><env:Fault/>")},
       "500 Internal Server Error"},
      {"HTTP/1.0 server", {St::Send("HTTP/1.0 200 OK\r\n\r\n" + kDoc)}, "200 OK"},
      {"end marker without CR LF, then close", {St::Send(kOk + "<?xml version=\"1.0\" ?><e:Envelope>x</e:Envelope>")},
       "<?xml version=\"1.0\" ?><e:Envelope>x</e:Envelope>"},
      {"200 answer cut off before the envelope closed",
       {St::Send(kOk + "<?xml version=\"1.0\" ?><e:Envelope><e:Body><!--e:Envelope>-->")},
       "Incomplete answer: the connection ended before the SOAP envelope did"},
      {"peer closes without answering", {}, ""},
      {"chunked answer in several writes",
       {St::Send(kChunkedHead + Chunked(kDoc, 16).substr(0, 50)), St::Pause(20), St::Send(Chunked(kDoc, 16).substr(50))},
       kDoc},
      {"malformed chunking", {St::Send(kChunkedHead + "g1\r\n" + kDoc)}, "Malformed answer: a chunk size is not hexadecimal"},
      {"NUL bytes in the document are kept",
       {St::Send(kOk + kDoc.substr(0, 40)), St::Send(std::string(1, '\0') + kDoc.substr(41))},
       kDoc.substr(0, 40) + std::string(1, '\0') + kDoc.substr(41)},
      {"NUL bytes in an answer that is no document", {St::Send(std::string("\0\0HTTP/1.1 200 OK\r\n\r\n", 21))},
       "Malformed answer: NUL bytes in an answer that is no XML document"},
      {"only an interim answer", {St::Send("HTTP/1.1 100 Continue\r\n\r\n")},
       "Incomplete answer: only an interim 100 Continue arrived"},
      {"status line without a code", {St::Send("HTTP/1.1 \r\n\r\n")}, "Malformed answer: the status line holds no status code"},
      {"envelope longer than the Content-Length",
       {St::Send("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n" + kDoc), St::HoldOpen()},
       "Incomplete answer: the answer's length ended before the SOAP envelope did"},
      {"absurd Content-Length", {St::Send("HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551617\r\n\r\n"), St::HoldOpen()},
       "Answer too large (Content-Length above 16777216 bytes)"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(c.script);
    EXPECT_EQ(Run(server), c.expected) << c.name;
  }
}

TEST_F(HttpExchangeTest, CompleteAnswerIsTakenWhileTheConnectionStaysOpen) {
  using St = ServerStep;
  // The length is 80 here, two less than in kOk, because the line end is gone.
  const std::string bareLength =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBareDoc.size()) + "\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<ServerStep> script;
    std::string expected;
  } cases[] = {
      {"end marker", {St::Send(kOk + kDoc.substr(0, 30)), St::Pause(50), St::Send(kDoc.substr(30))}, kDoc},
      {"Content-Length, envelope without CR LF",
       {St::Send(bareLength + kBareDoc.substr(0, 30)), St::Pause(50), St::Send(kBareDoc.substr(30))}, kBareDoc},
      {"chunked, envelope without CR LF, split inside a size line and inside the data",
       {St::Send(kChunkedHead + Chunked(kBareDoc, 20).substr(0, 3)), St::Pause(30),
        St::Send(Chunked(kBareDoc, 20).substr(3, 40)), St::Pause(30), St::Send(Chunked(kBareDoc, 20).substr(43))},
       kBareDoc},
  };
  for (Case& c : cases) {
    // With the connection held open, no close can mark the end, so the answer's own framing has to
    // do it.
    c.script.push_back(St::HoldOpen());
    ScriptedServer server(c.script);
    CSimpleSocket socket;
    // Starts with a value the test does not expect, so the check below also proves that the
    // exchange set it.
    HttpAnswerEnd end = HttpAnswerEnd::kNotRead;
    EXPECT_EQ(RunHttpExchange(socket, "127.0.0.1", server.Port(), "POST / HTTP/1.1\r\n\r\n", false, {}, &end),
              c.expected)
        << c.name;
    // Taken when its end arrived, not when the idle limit ran out.
    EXPECT_EQ(end, HttpAnswerEnd::kComplete) << c.name;
  }
}

TEST_F(HttpExchangeTest, OpenConnectionWithoutEndMarkerEndsAfterTheIdleLimit) {
  const std::string partial = "<?xml version=\"1.0\" ?><e:Envelope></e:Envelope>";
  // The head has no length and the envelope no CR LF after it, which leaves the idle limit as the
  // only end.
  ScriptedServer server({ServerStep::Send("HTTP/1.1 200 OK\r\n\r\n"), ServerStep::Pause(200), ServerStep::Send(partial),
                         ServerStep::HoldOpen()});
  HttpExchangeLimits limits;
  limits.idleMs = 400;
  Clock::time_point start = Clock::now();
  CSimpleSocket socket;
  HttpAnswerEnd end = HttpAnswerEnd::kNotRead;
  EXPECT_EQ(RunHttpExchange(socket, "127.0.0.1", server.Port(), "POST / HTTP/1.1\r\n\r\n", false, limits, &end),
            partial);
  EXPECT_EQ(end, HttpAnswerEnd::kIdle);
  // The document arrives after 200 ms and 400 ms of silence follow, which makes 600. An idle time
  // counted from the head alone would have ended at about 400.
  long long elapsed = MsSince(start);
  EXPECT_GE(elapsed, 600);  // data at 200 ms restarted the idle time
  EXPECT_LT(elapsed, 3000);
}

TEST_F(HttpExchangeTest, AnswerThatNeverEndsFailsAfterTheIdleLimit) {
  // Sends 41 of the 82 promised bytes. Running into the idle limit gives the same message as a
  // connection that closed too early.
  ScriptedServer server({ServerStep::Send(kOk + kDoc.substr(0, kDoc.size() / 2)), ServerStep::HoldOpen()});
  HttpExchangeLimits limits;
  limits.idleMs = 300;
  EXPECT_EQ(Run(server, limits), "Incomplete answer: the connection ended before the SOAP envelope did");
}

TEST_F(HttpExchangeTest, EndlessAnswersFail) {
  {
    std::vector<ServerStep> flood{ServerStep::Send("HTTP/1.1 200 OK\r\n\r\n")};
    // 18 blocks of 1048576 bytes make 18874368, which is above the limit of 16777216.
    for (int i = 0; i < 18; ++i) flood.push_back(ServerStep::Send(std::string(1 << 20, 'x')));
    ScriptedServer server(flood);
    EXPECT_EQ(Run(server), "Answer too large (more than 16777216 bytes)");
  }
  {
    std::vector<ServerStep> trickle{ServerStep::Send(kOk)};
    // A byte every 50 ms keeps the idle limit of 300 ms from running out, and 40 bytes never reach
    // the promised 82. The script lasts about two seconds, so the total limit of one second must
    // end it.
    for (int i = 0; i < 40; ++i) {
      trickle.push_back(ServerStep::Pause(50));
      trickle.push_back(ServerStep::Send("x"));
    }
    ScriptedServer server(trickle);
    HttpExchangeLimits limits;
    limits.idleMs = 300;
    limits.totalMs = 1000;
    EXPECT_EQ(Run(server, limits), "No complete answer within 1 seconds");
  }
}

TEST_F(HttpExchangeTest, ConnectFailures) {
  CSimpleSocket socket;
  int port = UnusedLoopbackPort();
  ASSERT_NE(port, 0);
#ifdef _WIN32
  const int refused = WSAECONNREFUSED;
#else
  const int refused = ECONNREFUSED;
#endif
  EXPECT_EQ(RunHttpExchange(socket, "127.0.0.1", port, "x", false),
            "Socket Connect Error " + std::to_string(refused));

  addrinfo* list = nullptr;
  // Asks the resolver directly, because its error number differs between systems. The name ends in
  // the reserved .invalid domain and should not resolve; the assertion stops the test where a
  // resolver answers anyway.
  int resolverError = ::getaddrinfo("no-such-scanner.invalid", "80", nullptr, &list);
  ASSERT_NE(resolverError, 0);
  EXPECT_EQ(RunHttpExchange(socket, "no-such-scanner.invalid", 80, "x", false),
            "Socket Connect Error " + std::to_string(resolverError));
}

TEST_F(HttpExchangeTest, ConnectTimeoutIsRetriedExactlyOnce) {
  const int timedOut = ConnectTimedOutError();
  {
    FakeConnection c;
    // The third result would succeed, so a second retry would show up both in the returned text
    // and in the call count.
    c.connectResults = {timedOut, timedOut, 0};
    EXPECT_EQ(RunHttpExchange(c, "h", 80, "x", false), "Socket Connect Error " + std::to_string(timedOut));
    EXPECT_EQ(c.connectCalls, 2);
  }
  {
    FakeConnection c;
    c.connectResults = {timedOut, 0};
    c.blocks = {"HTTP/1.1 200 OK\r\n\r\n" + kDoc};
    EXPECT_EQ(RunHttpExchange(c, "h", 80, "request", false), kDoc);
    EXPECT_EQ(c.connectCalls, 2);
    // The request goes out once, although connecting took two attempts.
    EXPECT_EQ(c.sent, "request");
  }
  {
    FakeConnection c;
    // An error other than the timeout is reported after the first attempt.
    c.connectResults = {10061};
    EXPECT_EQ(RunHttpExchange(c, "h", 80, "x", false), "Socket Connect Error 10061");
    EXPECT_EQ(c.connectCalls, 1);
  }
  {
    FakeConnection c;
    c.sendResult = 10054;
    EXPECT_EQ(RunHttpExchange(c, "h", 80, "x", false), "Socket Write Error 10054");
  }
}

TEST_F(HttpExchangeTest, IPv6Loopback) {
  ScriptedServer server({ServerStep::Send(kOk + kDoc)}, true);
  if (!server.Listening()) GTEST_SKIP() << "no IPv6 loopback here";
  CSimpleSocket socket;
  EXPECT_EQ(RunHttpExchange(socket, "::1", server.Port(), "POST / HTTP/1.1\r\n\r\n", false), kDoc);
}

}  // namespace
