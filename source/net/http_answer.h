// Gathering an HTTP answer block by block, and reducing it to an XML document or a short
// error text.
#pragma once
#include <cstddef>
#include <string>

// Collects the blocks read from the socket and tells when the answer is complete:
// - interim "100 Continue" responses in front of the final answer are dropped (also when one
//   arrives in pieces);
// - an answer whose status line is complete and is not "HTTP/1.1 200" needs no more reading;
// - a 200 answer is complete once "Envelope>" CR LF has arrived.
// Every block counts only up to its first NUL byte.
class CHttpAnswerCollector {
 public:
  enum class Status { kNeedMore, kComplete, kTooLarge };

  explicit CHttpAnswerCollector(size_t maxBytes) : m_maxBytes(maxBytes) {}

  Status AddBlock(const char* data, size_t length);
  // The gathered answer, including an unfinished interim response when nothing followed it.
  std::string Finish();
  const std::string& Response() const { return m_response; }
  // Whether the final answer's status line reads "HTTP/1.1 200".
  bool Is200() const { return m_bIs200; }

 private:
  Status Check();

  size_t m_maxBytes;
  std::string m_response;
  std::string m_interim;  // the start of the answer while it may still be a 100 response
  bool m_bFinalStarted = false;
  bool m_bIs200 = false;
  size_t m_statusScanned = 0;    // how far "HTTP/1.1 200" was searched
  size_t m_lineScanned = 0;      // how far the end of the status line was searched
  size_t m_envelopeScanned = 0;  // how far "Envelope>" CR LF was searched
};

// Whether `text` holds a closing envelope tag ("</" ... "Envelope>", in any case).
bool HasEnvelopeEndTag(const std::string& text);

// Reduces a gathered answer: a leading "HTTP/1.1 100 Continue" response is dropped; a
// "HTTP/1.1 200 OK" answer yields the text from its first "<?xml version" on (or the whole
// answer when there is none); any other "HTTP/" answer with a complete status line yields its
// status code and reason phrase; anything else is returned unchanged.
std::string ReduceHttpAnswer(const std::string& response);
