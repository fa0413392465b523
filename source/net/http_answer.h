// Gathering an HTTP answer block by block, and reducing it to an XML document or a short
// error text.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "net/http_chunked.h"
#include "net/http_framing.h"

// Collects the blocks read from the socket and tells when the answer is complete:
// - interim "100 Continue" responses in front of the final answer are dropped (also when one
//   arrives in pieces);
// - an answer whose status line is complete and is not "HTTP/1.1 200" needs no more reading;
// - a 200 answer is complete at the end its framing gives (its Content-Length, or the last
//   chunk and trailer of a chunked body), or as soon as its body holds "Envelope>" CR LF;
// - a 200 answer without either header field ends with that marker or with the connection.
// Bytes are kept as they arrive, NUL bytes included; a chunked body is kept decoded.
class CHttpAnswerCollector {
 public:
  enum class Status { kNeedMore, kComplete, kFailed };

  // `maxBytes`: the most bytes of the answer (framing included) accepted.
  explicit CHttpAnswerCollector(size_t maxBytes) : m_maxBytes(maxBytes) {}

  Status AddBlock(const char* data, size_t length);
  // The gathered answer: the final answer's head as received and its body (decoded when
  // chunked), or an unfinished interim response when nothing followed it.
  std::string Finish() const;
  // Whether the final answer's status line reads "HTTP/1.1 200".
  bool Is200() const { return m_bIs200; }
  // Whether an interim response arrived (and was dropped).
  bool SawInterim() const { return m_bSawInterim; }
  // How the body is delimited; kUntilEnd until the head is complete.
  HttpFraming::Kind Framing() const { return m_framing.kind; }
  const std::string& Body() const { return m_body; }
  // The error text once AddBlock answered kFailed.
  const std::string& Error() const { return m_error; }

 private:
  Status TakeFinal(const char* data, size_t length);
  Status TakeBody(const char* data, size_t length);
  Status Failed(std::string why);

  size_t m_maxBytes;
  size_t m_received = 0;
  std::string m_interim;  // the start of the answer while it may still be a 100 response
  std::string m_head;     // the final answer up to the empty line after its header fields
  std::string m_body;
  bool m_bFinalStarted = false;
  bool m_bHeadDone = false;
  bool m_bIs200 = false;
  bool m_bSawInterim = false;
  HttpFraming m_framing;
  std::unique_ptr<CChunkedDecoder> m_chunked;
  std::string m_error;
  Status m_status = Status::kNeedMore;
};

// Whether `text` holds a closing envelope tag ("</" ... "Envelope>", in any case).
bool HasEnvelopeEndTag(const std::string& text);

// Reduces a gathered answer: a leading "HTTP/1.1 100 Continue" response is dropped; a
// "HTTP/1.1 200 OK" answer yields the text from its first "<?xml version" on (or the whole
// answer when there is none); any other "HTTP/" answer with a complete status line yields its
// status code and reason phrase; anything else is returned unchanged.
std::string ReduceHttpAnswer(const std::string& response);
