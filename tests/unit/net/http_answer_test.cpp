/*
 * Checks how raw HTTP answers are cut down and when a series of blocks counts as complete.
 * ReduceHttpAnswer is tested on whole texts and HasEnvelopeEndTag on fragments, while
 * CHttpAnswerCollector is fed block by block until it reports something other than kNeedMore,
 * after which Finish gives the gathered text.
 */
#include "net/http_answer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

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

TEST(HttpAnswer, CollectorDecidesWhenTheAnswerIsComplete) {
  using S = CHttpAnswerCollector::Status;
  // Content-Length says 10, yet the bodies below are longer, and one is still unfinished after 13
  // bytes: completeness is expected to follow the end marker, not this header.
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
  // The marker is "Envelope>" plus CR LF, even when split: in "split 200 answer" the fifth block
  // brings the LF, so "extra" is never fed. An error answer is complete once its status line ends,
  // and that whole block is kept. The length 22 in the NUL case covers 17 bytes of status line,
  // the NUL and "junk"; the last five are expected to vanish.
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
      {"error answer stops at its status line", {"HTTP/1.1 40", "1 Unauthorized\r", "\nWWW-Auth", "more"},
       S::kComplete, 3, "HTTP/1.1 401 Unauthorized\r\nWWW-Auth"},
      {"end marker without CR LF never completes", {ok, "</s:Envelope>"}, S::kNeedMore, 2, ok + "</s:Envelope>"},
      {"NUL ends a block", {std::string("HTTP/1.1 200 OK\r\n\0junk", 22), "Envelope>\r\n"}, S::kComplete, 2,
       "HTTP/1.1 200 OK\r\nEnvelope>\r\n"},
      {"unfinished interim answer is kept", {"HTTP/1.1 100 Continue\r\n"}, S::kNeedMore, 1, "HTTP/1.1 100 Continue\r\n"},
  };
  for (const CollectCase& c : cases) {
    CHttpAnswerCollector collector(1 << 20);
    S status = S::kNeedMore;
    size_t used = 0;
    for (const std::string& b : c.blocks) {
      ++used;
      status = collector.AddBlock(b.data(), b.size());
      if (status != S::kNeedMore) break;
    }
    EXPECT_EQ(status, c.last) << c.name;
    EXPECT_EQ(used, c.blocksUsed) << c.name;
    EXPECT_EQ(collector.Finish(), c.gathered) << c.name;
  }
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
  // 19 bytes of head plus 81 of filler make exactly 100, which still fits; one more byte gives
  // kTooLarge.
  CHttpAnswerCollector collector(100);
  std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  EXPECT_EQ(collector.AddBlock(head.data(), head.size()), CHttpAnswerCollector::Status::kNeedMore);
  std::string filler(81, 'x');
  EXPECT_EQ(collector.AddBlock(filler.data(), filler.size()), CHttpAnswerCollector::Status::kNeedMore);
  EXPECT_EQ(collector.AddBlock("y", 1), CHttpAnswerCollector::Status::kTooLarge);
}

}  // namespace
