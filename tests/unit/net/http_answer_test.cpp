#include "net/http_answer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The bytes of a literal that may hold NUL bytes, without its terminator.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

const char kDoc[] = "<?xml version=\"1.0\" ?><env:Envelope><env:Body/></env:Envelope>\r\n";

// An HTTP/1.1 200 answer is reduced to the text from its XML declaration on, with an interim 100
// answer skipped. Other statuses, and a 200 under HTTP/1.0, leave the status without the protocol
// version.
TEST(HttpAnswer, Reduction) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {std::string("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n") + kDoc, kDoc},
      {std::string("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n") + kDoc, kDoc},
      {"HTTP/1.1 200 OK\r\n\r\n<a/>", "HTTP/1.1 200 OK\r\n\r\n<a/>"},  // no declaration: kept whole
      {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n\r\n", "401 Unauthorized"},
      {"HTTP/1.1 500 Internal Server Error\r\n\r\n<fault/>", "500 Internal Server Error"},
      {"HTTP/1.0 200 OK\r\n\r\n<?xml version=\"1.0\" ?><a/>", "200 OK"},
      {"HTTP/1.1 401 Unauthorized", "HTTP/1.1 401 Unauthorized"},  // no CR LF: unchanged
      {"HTTP/1\r\n", "HTTP/1"},
      {"garbage", "garbage"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReduceHttpAnswer(c.in), c.out) << c.in;
}

struct CollectCase {
  const char* name;
  std::vector<std::string> blocks;
  CHttpAnswerCollector::Status last;
  size_t blocksUsed;  // the block after which the answer was complete (or all)
  std::string gathered;
};

void ExpectCollected(const CollectCase& c) {
  CHttpAnswerCollector collector(1 << 20);
  CHttpAnswerCollector::Status status = CHttpAnswerCollector::Status::kNeedMore;
  size_t used = 0;
  for (const std::string& b : c.blocks) {
    ++used;
    status = collector.AddBlock(b.data(), b.size());
    if (status != CHttpAnswerCollector::Status::kNeedMore) break;
  }
  EXPECT_EQ(status, c.last) << c.name;
  EXPECT_EQ(used, c.blocksUsed) << c.name;
  EXPECT_EQ(collector.Finish(), c.gathered) << c.name;
}

TEST(HttpAnswer, CollectorDecidesWhenTheAnswerIsComplete) {
  using S = CHttpAnswerCollector::Status;
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n";
  CollectCase cases[] = {
      {"continue and answer in one block",
       {"HTTP/1.1 100 Continue\r\n\r\n" + ok + "<?xml version=\"1.0\" ?><env:Envelope>\r\n"},
       S::kComplete, 1, ok + "<?xml version=\"1.0\" ?><env:Envelope>\r\n"},
      {"continue alone, then the answer",
       {"HTTP/1.1 100 Continue\r\n\r\n", ok, "<a:Envelope>\r\n"}, S::kComplete, 3, ok + "<a:Envelope>\r\n"},
      {"continue in pieces", {"HTTP/1.1 10", "0 Continue\r\n", "\r\n", ok + "</Envelope>\r\n"}, S::kComplete, 4,
       ok + "</Envelope>\r\n"},
      {"two interim answers, HTTP/1.0 style", {"HTTP/1.0 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" + ok + "Envelope>\r\n"},
       S::kComplete, 1, ok + "Envelope>\r\n"},
      {"split 200 answer", {"HTTP/1.1 2", "00 OK\r\n\r\n<x:Env", "elope>", "\r", "\n", "extra"}, S::kComplete, 5,
       "HTTP/1.1 200 OK\r\n\r\n<x:Envelope>\r\n"},
      {"head that never ends still ends at the marker", {"HTTP/1.1 200 OK\r\n<a:Envelope>\r\n"}, S::kComplete, 1,
       "HTTP/1.1 200 OK\r\n<a:Envelope>\r\n"},
      {"error answer stops at its status line", {"HTTP/1.1 40", "1 Unauthorized\r", "\nWWW-Auth", "more"},
       S::kComplete, 3, "HTTP/1.1 401 Unauthorized\r\nWWW-Auth"},
      {"end marker without CR LF and no length never completes", {ok, "</s:Envelope>"}, S::kNeedMore, 2,
       ok + "</s:Envelope>"},
      {"NUL bytes are kept with the rest of their block",
       {ok + Bytes("<a>\0b\0"), Bytes("c</Envelope>\r\n\0")}, S::kComplete, 2, ok + Bytes("<a>\0b\0c</Envelope>\r\n\0")},
      {"unfinished interim answer is kept", {"HTTP/1.1 100 Continue\r\n"}, S::kNeedMore, 1, "HTTP/1.1 100 Continue\r\n"},
  };
  for (const CollectCase& c : cases) ExpectCollected(c);
}

TEST(HttpAnswer, ContentLengthEndsTheAnswer) {
  using S = CHttpAnswerCollector::Status;
  auto head = [](const std::string& fields) { return "HTTP/1.1 200 OK\r\n" + fields + "\r\n"; };
  const std::string h13 = head("Content-Length: 13\r\n");
  CollectCase cases[] = {
      {"envelope without CR LF", {h13 + "</s:Envelope>"}, S::kComplete, 1, h13 + "</s:Envelope>"},
      {"length reached across blocks", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", "\r\nab", "cde", "more"},
       S::kComplete, 3, head("Content-Length: 5\r\n") + "abcde"},
      {"bytes after the length are not the answer's", {head("content-length:3\r\n") + "abcXYZ"}, S::kComplete, 1,
       head("content-length:3\r\n") + "abc"},
      {"zero length", {head("Content-Length: 0\r\n"), "x"}, S::kComplete, 1, head("Content-Length: 0\r\n")},
      {"repeated equal values", {head("Content-Length: 2, 2\r\nContent-Length: 2\r\n") + "ab"}, S::kComplete, 1,
       head("Content-Length: 2, 2\r\nContent-Length: 2\r\n") + "ab"},
      {"end marker before the length", {head("Content-Length: 100\r\n") + "</Envelope>\r\n"}, S::kComplete, 1,
       head("Content-Length: 100\r\n") + "</Envelope>\r\n"},
      {"short body waits for more", {h13 + "</s:Env"}, S::kNeedMore, 1, h13 + "</s:Env"},
  };
  for (const CollectCase& c : cases) ExpectCollected(c);
}

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

TEST(HttpAnswer, ChunkedBodiesAreDecoded) {
  using S = CHttpAnswerCollector::Status;
  CollectCase cases[] = {
      {"sizes, extensions and a trailer",
       {kChunkedHead + "5\r\nhello\r\n6;name=\"v;x\"\r\n world\r\n0;last\r\nX-Check: 1\r\nX-More: 2\r\n\r\nafter"},
       S::kComplete, 1, kChunkedHead + "hello world"},
      {"hex digits in either case, leading zeros, space before an extension",
       {kChunkedHead + "00A \t;e\r\n0123456789\r\nb\r\nabcdefghijk\r\n0\r\n\r\n"}, S::kComplete, 1,
       kChunkedHead + "0123456789abcdefghijk"},
      {"bare LF line ends", {kChunkedHead + "3\nabc\n0\n\n"}, S::kComplete, 1, kChunkedHead + "abc"},
      {"chunked wins over Content-Length",
       {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}, S::kComplete,
       1, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: Chunked\r\n\r\nabc"},
      {"NUL bytes in chunk data", {kChunkedHead + Bytes("3\r\na\0b\r\n0\r\n\r\n")}, S::kComplete, 1,
       kChunkedHead + Bytes("a\0b")},
      {"end marker in the decoded body ends it before the last chunk",
       {kChunkedHead + "8\r\nEnvelope\r\n", "4\r\n>\r\nx\r\n"}, S::kComplete, 2, kChunkedHead + "Envelope>\r\nx"},
      {"the marker is looked for in the data, not in the framing", {kChunkedHead + "9\r\nEnvelope>\r\n"}, S::kNeedMore,
       1, kChunkedHead + "Envelope>"},
      {"body without its last chunk waits", {kChunkedHead + "3\r\nabc\r\n"}, S::kNeedMore, 1, kChunkedHead + "abc"},
  };
  for (const CollectCase& c : cases) ExpectCollected(c);
}

TEST(HttpAnswer, ChunkedBodySplitAnywhereAcrossBlocks) {
  const std::string answer = kChunkedHead + "1c;ext=1\r\n<e:Envelope><e:Body/></e:Env\r\n8\r\nelope>ok\r\n0\r\nT: v\r\n\r\n";
  const std::string decoded = kChunkedHead + "<e:Envelope><e:Body/></e:Envelope>ok";
  for (size_t a = 1; a < answer.size(); ++a) {
    for (size_t b = a; b < answer.size(); b += 7) {
      CHttpAnswerCollector collector(1 << 20);
      std::string blocks[] = {answer.substr(0, a), answer.substr(a, b - a), answer.substr(b)};
      CHttpAnswerCollector::Status status = CHttpAnswerCollector::Status::kNeedMore;
      for (const std::string& block : blocks) status = collector.AddBlock(block.data(), block.size());
      ASSERT_EQ(status, CHttpAnswerCollector::Status::kComplete) << a << "/" << b;
      ASSERT_EQ(collector.Finish(), decoded) << a << "/" << b;
    }
  }
}

TEST(HttpAnswer, MalformedOrOversizedFramingFailsWithItsCause) {
  const size_t limit = 4096;
  struct Case {
    const char* name;
    std::string answer;
    std::string error;
  } cases[] = {
      {"chunk size not hexadecimal", kChunkedHead + "zz\r\n", "Malformed answer: a chunk size is not hexadecimal"},
      {"empty chunk size line", kChunkedHead + "\r\n", "Malformed answer: a chunk size is not hexadecimal"},
      {"junk after the size", kChunkedHead + "5 x\r\nhello\r\n",
       "Malformed answer: a chunk size line holds more than the size and extensions"},
      {"chunk data longer than its size", kChunkedHead + "3\r\nhello\r\n0\r\n\r\n",
       "Malformed answer: chunk data is longer than its size"},
      {"chunk beyond the limit", kChunkedHead + "1001\r\n", "Answer too large (a chunk of more than 4096 bytes)"},
      {"chunk size that would overflow", kChunkedHead + "FFFFFFFFFFFFFFFFFFFFFFFF\r\n",
       "Answer too large (a chunk of more than 4096 bytes)"},
      {"chunks adding up beyond the limit", kChunkedHead + "800\r\n" + std::string(2048, 'a') + "\r\n801\r\n",
       "Answer too large (a chunk of more than 2048 bytes)"},
      {"size line without end", kChunkedHead + "1;" + std::string(4100, 'e'),
       "Malformed answer: a chunk size line is too long"},
      {"trailer without end", kChunkedHead + "0\r\n" + std::string(3000, 't') + "\r\n" + std::string(3000, 't'),
       "Answer too large (more than 4096 bytes)"},
      {"other transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
       "Malformed answer: a Transfer-Encoding other than chunked"},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n",
       "Malformed answer: Content-Length is not a number"},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
       "Malformed answer: Content-Length is not a number"},
      {"empty length", "HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n", "Malformed answer: an empty Content-Length"},
      {"lengths disagree in one field", "HTTP/1.1 200 OK\r\nContent-Length: 5, 6\r\n\r\n",
       "Malformed answer: Content-Length values disagree"},
      {"lengths disagree across fields", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
       "Malformed answer: Content-Length values disagree"},
      {"length just above the limit", "HTTP/1.1 200 OK\r\nContent-Length: 4097\r\n\r\n",
       "Answer too large (Content-Length above 4096 bytes)"},
      {"absurd length", "HTTP/1.1 200 OK\r\nContent-Length: 999999999999999999999999999999\r\n\r\n",
       "Answer too large (Content-Length above 4096 bytes)"},
  };
  for (const Case& c : cases) {
    CHttpAnswerCollector collector(limit);
    EXPECT_EQ(collector.AddBlock(c.answer.data(), c.answer.size()), CHttpAnswerCollector::Status::kFailed) << c.name;
    EXPECT_EQ(collector.Error(), c.error) << c.name;
    // A failed answer stays failed.
    EXPECT_EQ(collector.AddBlock("0\r\n\r\n", 5), CHttpAnswerCollector::Status::kFailed) << c.name;
  }
  // A length at the limit is taken.
  CHttpAnswerCollector atLimit(limit);
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n";
  EXPECT_EQ(atLimit.AddBlock(head.data(), head.size()), CHttpAnswerCollector::Status::kNeedMore);
}

// Prefix, letter case and a space after the slash do not matter, but the slash must directly
// follow "<" and belong to the Envelope tag itself.
TEST(HttpAnswer, EnvelopeEndTag) {
  struct Case {
    const char* text;
    bool closed;
  } cases[] = {
      {"<env:Envelope></env:Envelope>", true},
      {"</Envelope>", true},
      {"</ x:Envelope>", true},
      {"</ENV:ENVELOPE>", true},
      {"<env:Envelope>", false},
      {"<env:Envelope/>", false},
      {"<!--/Envelope>-->", false},
      {"text Envelope> and </b>", false},
      {"Envelope>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasEnvelopeEndTag(c.text), c.closed) << c.text;
}

TEST(HttpAnswer, CollectorRefusesAnswersBeyondItsLimit) {
  CHttpAnswerCollector collector(100);
  std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  EXPECT_EQ(collector.AddBlock(head.data(), head.size()), CHttpAnswerCollector::Status::kNeedMore);
  std::string filler(81, 'x');
  EXPECT_EQ(collector.AddBlock(filler.data(), filler.size()), CHttpAnswerCollector::Status::kNeedMore);
  EXPECT_EQ(collector.AddBlock("y", 1), CHttpAnswerCollector::Status::kFailed);
  EXPECT_EQ(collector.Error(), "Answer too large (more than 100 bytes)");
}

}  // namespace
