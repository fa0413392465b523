/*
 * Gathers an HTTP answer from socket blocks and reduces the result to a document or a short error
 * text. AddBlock holds bytes in m_interim while they may belong to a 100 response, then passes
 * them to TakeFinal, which fills m_head up to the empty line, reads the framing once and gives the
 * remainder to TakeBody. Once a status other than kNeedMore is reached, later blocks change
 * nothing. ReduceHttpAnswer works on plain text alone and shares no state with the collector.
 */
#include "net/http_answer.h"

namespace {
constexpr char kContinue11[] = "HTTP/1.1 100 Continue";
constexpr char kContinue10[] = "HTTP/1.0 100 Continue";
constexpr size_t kContinueLength = sizeof kContinue11 - 1;
constexpr char kStatus200[] = "HTTP/1.1 200";
constexpr size_t kStatus200Length = sizeof kStatus200 - 1;
constexpr char kEnvelopeEnd[] = "Envelope>\r\n";
constexpr size_t kEnvelopeEndLength = sizeof kEnvelopeEnd - 1;
constexpr char kHeadEnd[] = "\r\n\r\n";
constexpr size_t kHeadEndLength = sizeof kHeadEnd - 1;

bool StartsWith(const std::string& s, const char* prefix, size_t n) { return s.size() >= n && s.compare(0, n, prefix) == 0; }

// Whether `s` may still grow into `text` (it is a proper prefix of it).
bool MayBecome(const std::string& s, const char* text, size_t n) {
  // An empty text also counts as a proper prefix, so AddBlock keeps waiting when an interim
  // response has just been erased and nothing follows it yet.
  return s.size() < n && s.compare(0, s.size(), text, s.size()) == 0;
}

// Where a search for `needleLength` bytes over text that grew from `before` bytes must start.
size_t SearchStart(size_t before, size_t needleLength) { return before >= needleLength ? before - needleLength + 1 : 0; }
}  // namespace

CHttpAnswerCollector::Status CHttpAnswerCollector::Failed(std::string why) {
  m_error = std::move(why);
  return Status::kFailed;
}

CHttpAnswerCollector::Status CHttpAnswerCollector::AddBlock(const char* data, size_t length) {
  if (m_status != Status::kNeedMore || length == 0) return m_status;
  // Interim heads and chunk framing count too, so an endless run of 100 responses also reaches the
  // limit although none of it is kept.
  m_received += length;
  Status status = Status::kNeedMore;
  if (!m_bFinalStarted) {
    m_interim.append(data, length);
    // Loops because several interim responses may arrive one after another, even within one block.
    for (;;) {
      if (StartsWith(m_interim, kContinue11, kContinueLength) || StartsWith(m_interim, kContinue10, kContinueLength)) {
        size_t end = m_interim.find(kHeadEnd);
        if (end == std::string::npos) break;  // the rest of the interim response is still to come
        m_interim.erase(0, end + kHeadEndLength);
        m_bSawInterim = true;
        continue;
      }
      // "HTTP/1." fits both an interim and a final status line, so the bytes stay in m_interim
      // until a later block decides.
      if (MayBecome(m_interim, kContinue11, kContinueLength) || MayBecome(m_interim, kContinue10, kContinueLength)) break;
      m_bFinalStarted = true;
      std::string first;
      // The held bytes move on to TakeFinal as if they had just arrived, and m_interim is left
      // empty.
      first.swap(m_interim);
      status = TakeFinal(first.data(), first.size());
      break;
    }
  } else {
    status = TakeFinal(data, length);
  }
  if (status == Status::kNeedMore && m_received > m_maxBytes)
    status = Failed("Answer too large (more than " + std::to_string(m_maxBytes) + " bytes)");
  m_status = status;
  return status;
}

CHttpAnswerCollector::Status CHttpAnswerCollector::TakeFinal(const char* data, size_t length) {
  if (m_bHeadDone) return TakeBody(data, length);
  const size_t before = m_head.size();
  m_head.append(data, length);
  // Decided on the gathered head, not the block: "HTTP/1.1 20" may still become a 200 and waits,
  // while "HTTP/1.1 4" cannot and only needs its CR LF.
  if (!m_bIs200) {
    if (StartsWith(m_head, kStatus200, kStatus200Length)) {
      m_bIs200 = true;
    } else if (!MayBecome(m_head, kStatus200, kStatus200Length)) {
      // Any other answer is complete with its status line; wait until that line is whole.
      return m_head.find("\r\n", SearchStart(before, 2)) != std::string::npos ? Status::kComplete : Status::kNeedMore;
    } else {
      return Status::kNeedMore;
    }
  }
  // The search steps back over the last bytes of the earlier blocks: with 10 bytes held before and
  // a 4-byte needle it starts at 7, so an end split between blocks is found without scanning the
  // whole head again.
  size_t end = m_head.find(kHeadEnd, SearchStart(before, kHeadEndLength));
  if (end == std::string::npos) {
    // A head that never ends still ends the answer at the envelope's end marker.
    bool marker = m_head.find(kEnvelopeEnd, SearchStart(before, kEnvelopeEndLength)) != std::string::npos;
    return marker ? Status::kComplete : Status::kNeedMore;
  }
  // Body bytes that came in the same block must be copied out before the resize cuts them off.
  // Afterwards m_head ends exactly with the empty line.
  std::string rest = m_head.substr(end + kHeadEndLength);
  m_head.resize(end + kHeadEndLength);
  m_bHeadDone = true;
  m_framing = ReadHttpFraming(m_head, m_maxBytes);
  switch (m_framing.kind) {
    case HttpFraming::kRefused:
      return Failed(m_framing.error);
    case HttpFraming::kChunked:
      m_chunked = std::make_unique<CChunkedDecoder>(m_maxBytes);
      break;
    case HttpFraming::kLength:
      // No body byte will follow to make TakeBody report the end, so an empty body has to complete
      // here.
      if (m_framing.length == 0) return Status::kComplete;
      break;
    case HttpFraming::kUntilEnd:
      break;
  }
  return rest.empty() ? Status::kNeedMore : TakeBody(rest.data(), rest.size());
}

CHttpAnswerCollector::Status CHttpAnswerCollector::TakeBody(const char* data, size_t length) {
  // Measured on the decoded body, so an end marker that is split by a chunk boundary is still
  // found below.
  const size_t before = m_body.size();
  bool ended = false;
  switch (m_framing.kind) {
    case HttpFraming::kLength: {
      // With a length of 100, 90 bytes held and 30 arriving, room is 10 and the other 20 are
      // dropped. The cap keeps m_body from passing the length, so this subtraction cannot wrap.
      size_t room = m_framing.length - m_body.size();
      m_body.append(data, length < room ? length : room);  // what follows the body is not ours
      ended = m_body.size() == m_framing.length;
      break;
    }
    case HttpFraming::kChunked:
      // The decoder appends straight to m_body and also reads its size to work out how much of the
      // limit is left.
      switch (m_chunked->Feed(data, length, m_body)) {
        case CChunkedDecoder::Status::kFailed:
          return Failed(m_chunked->Error());
        case CChunkedDecoder::Status::kComplete:
          ended = true;
          break;
        case CChunkedDecoder::Status::kNeedMore:
          break;
      }
      break;
    case HttpFraming::kUntilEnd:
    case HttpFraming::kRefused:
      m_body.append(data, length);
      break;
  }
  if (ended) return Status::kComplete;
  // The envelope's end marker ends the answer whatever the framing: nothing of use follows it.
  bool marker = m_body.find(kEnvelopeEnd, SearchStart(before, kEnvelopeEndLength)) != std::string::npos;
  return marker ? Status::kComplete : Status::kNeedMore;
}

std::string CHttpAnswerCollector::Finish() const {
  // Nothing but a possibly cut 100 response is held here; the text is empty if the last interim
  // response was whole.
  if (!m_bFinalStarted) return m_interim;
  return m_head + m_body;
}

bool HasEnvelopeEndTag(const std::string& text) {
  // Names compare without regard to case, as in the parser.
  std::string lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  // Looks back from each match to the nearest angle bracket. In "</soap:Envelope>" that is a "<"
  // followed by "/", so the tag closes; in "<soap:Envelope>" the character after it is "s", and
  // the search goes on.
  for (size_t at = lower.find("envelope>"); at != std::string::npos; at = lower.find("envelope>", at + 1)) {
    size_t open = lower.find_last_of("<>", at);
    if (open != std::string::npos && lower[open] == '<' && open + 1 < lower.size() && lower[open + 1] == '/') return true;
  }
  return false;
}

std::string ReduceHttpAnswer(const std::string& response) {
  std::string r = response;
  if (StartsWith(r, kContinue11, kContinueLength)) {
    size_t end = r.find(kHeadEnd);
    if (end != std::string::npos) r.erase(0, end + kHeadEndLength);
  }
  // A 200 with another reason phrase does not match and is reduced to its status line text below.
  if (StartsWith(r, "HTTP/1.1 200 OK", 15)) {
    size_t xml = r.find("<?xml version");
    if (xml != std::string::npos) r.erase(0, xml);
    return r;
  }
  if (StartsWith(r, "HTTP/", 5)) {
    // "HTTP/1.1 401 Unauthorized" has its line end at 25, so 16 characters from position 9 on are
    // returned: "401 Unauthorized".
    size_t lineEnd = r.find("\r\n");
    if (lineEnd != std::string::npos) {
      // "HTTP/1.1 " is 9 characters; the status code and reason phrase follow.
      if (lineEnd >= 9) return r.substr(9, lineEnd - 9);
      return r.substr(0, lineEnd);
    }
  }
  return r;
}
