// Client of one scanner's SOAP management service: one HTTP POST per call over a fresh TCP
// connection, the answer's "env:Body" element or an error text back.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "net/http_exchange.h"
#include "net/stream_connection.h"
#include "net/xml_element.h"

// The XML declaration a successful answer must begin with, exactly.
constexpr char kSoapAnswerDeclaration[] = "<?xml version=\"1.0\" ?>";
constexpr size_t kSoapAnswerDeclarationLength = sizeof kSoapAnswerDeclaration - 1;  // 22

class CSoapLayer {
 public:
  CSoapLayer();
  virtual ~CSoapLayer();

  void SetServer(const std::string& host, int port);
  // Basic credentials in the order the scanner's service expects: password, ":", user name.
  void SetCredentials(const std::string& user, const std::string& password);

  std::string BuildRequest(const std::string& path, const std::string& soapAction, const std::string& body) const;
  // Connects, sends, reads and reduces the answer (the XML document or an error text).
  std::string Exchange(const std::string& request);

  // Runs one operation. Returns "" and sets bodyElement to the answer's "env:Body" element on
  // success; otherwise returns the error text and leaves bodyElement null. The text is empty
  // when nothing arrived or the document has no "env:Body"; a document with a NUL byte or one
  // the parser refuses is named as malformed. With `log`, the request (credentials
  // masked) and the answer are written to the diagnostic log; a redaction replaces every
  // occurrence of its secret in the logged request.
  struct LogRedaction {
    std::string secret;
    std::string shownAs;
  };
  std::string Call(const std::string& path, const std::string& soapAction, const std::string& body,
                   CXmlElement& bodyElement, bool log, const LogRedaction* redaction = nullptr);

  // Test seams: where connections come from, and the exchange's limits.
  using ConnectionFactory = std::function<std::unique_ptr<IStreamConnection>()>;
  void SetConnectionFactory(ConnectionFactory factory) { m_connectionFactory = std::move(factory); }
  void SetLimits(const HttpExchangeLimits& limits) { m_limits = limits; }

  bool m_bLogReads = false;
  std::string m_strHost;
  int m_nPort = 0;
  std::string m_strAuthorization;

 private:
  // Parses a document that begins with the declaration; sets bodyElement, or returns why the
  // document cannot be read.
  static std::string ReadAnswerBody(const std::string& answer, CXmlElement& bodyElement);

  ConnectionFactory m_connectionFactory;
  HttpExchangeLimits m_limits;
};
