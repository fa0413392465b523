/*
 * Runs one SOAP operation from request text to parsed answer. Call builds the request, has
 * Exchange send it over a connection used for that request alone, and gives an answer that opens
 * with the exact XML declaration to ReadAnswerBody; other text goes back to the caller as it came.
 * SetServer must come before Call, because the stored host and port serve both the Host line and
 * the connection. Without SetCredentials the request simply has no Authorization line.
 */
#include "net/soap_layer.h"

#include <cstdio>
#include <cstring>

#include "net/base64.h"
#include "net/http_log.h"
#include "net/http_request.h"
#include "net/simple_socket.h"
#include "net/xml_parser.h"
#include "support/log.h"

CSoapLayer::CSoapLayer() = default;
CSoapLayer::~CSoapLayer() = default;

void CSoapLayer::SetServer(const std::string& host, int port) {
  m_strHost = host;
  m_nPort = port;
}

void CSoapLayer::SetCredentials(const std::string& user, const std::string& password) {
  // For user "u" and password "p" the encoded text is "p:u".
  m_strAuthorization = "Basic " + Base64Encode(password + ":" + user);
}

std::string CSoapLayer::BuildRequest(const std::string& path, const std::string& soapAction,
                                     const std::string& body) const {
  return BuildHttpRequest(m_strHost, m_nPort, m_strAuthorization, path, soapAction, body);
}

std::string CSoapLayer::Exchange(const std::string& request) {
  if (m_connectionFactory) {
    std::unique_ptr<IStreamConnection> connection = m_connectionFactory();
    return RunHttpExchange(*connection, m_strHost, m_nPort, request, m_bLogReads, m_limits);
  }
  CSimpleSocket socket;
  return RunHttpExchange(socket, m_strHost, m_nPort, request, m_bLogReads, m_limits);
}

std::string CSoapLayer::Call(const std::string& path, const std::string& soapAction, const std::string& body,
                             CXmlElement& bodyElement, bool log, const LogRedaction* redaction) {
  // Cleared first, so that each return without a parsed body leaves the caller a null element, not
  // one from an earlier call.
  bodyElement = CXmlElement();
  const std::string request = BuildRequest(path, soapAction, body);
  if (log) {
    LogMessage("== SOAP message =============\n");
    // Masking works on a copy; `request` itself is sent with its real credentials.
    std::string shown = MaskAuthorizationForLog(request);
    // An empty secret would match at every position and the loop below would never end.
    if (redaction && !redaction->secret.empty()) {
      for (size_t at = 0; (at = shown.find(redaction->secret, at)) != std::string::npos;) {
        shown.replace(at, redaction->secret.size(), redaction->shownAs);
        // Continuing behind the inserted text keeps a `shownAs` that contains the secret from
        // being matched again.
        at += redaction->shownAs.size();
      }
    }
    LogVerbatim(shown);
    LogMessage("\n===========================\n");
  }
  const std::string answer = Exchange(request);
  if (log) {
    LogMessage("-- SOAP response ------------\n");
    LogVerbatim(answer);
    LogMessage("-----------------------------\n");
  }
  // An empty answer also leaves here, as "". An empty return value is therefore no proof of
  // success; the caller must check bodyElement too.
  if (answer.compare(0, kSoapAnswerDeclarationLength, kSoapAnswerDeclaration) != 0) return answer;
  return ReadAnswerBody(answer, bodyElement);
}

std::string CSoapLayer::ReadAnswerBody(const std::string& answer, CXmlElement& bodyElement) {
  // The parser reads a C text: a NUL byte would silently end the document early.
  size_t nul = answer.find('\0');
  if (nul != std::string::npos) return "Malformed answer: a NUL byte at byte " + std::to_string(nul) + " of the XML document";
  XmlParseResult result;
  CXmlElement top = ParseXmlText(answer.c_str() + kSoapAnswerDeclarationLength, nullptr, &result);
  if (top.IsNull()) {
    // snprintf shortens a message that does not fit, so the text stays terminated within the
    // buffer.
    char text[160];
    std::snprintf(text, sizeof text, "%s (XML error %d at line %d, column %d)", XmlParseErrorText(result.error),
                  result.error, result.line, result.column);
    return text;
  }
  // A well-formed document without a body is the caller's to judge: it gets the null element.
  bodyElement = top.FindChild("env:Body");
  return std::string();
}
