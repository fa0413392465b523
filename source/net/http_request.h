// The text of one SOAP-over-HTTP POST request.
#pragma once
#include <string>

// The Host field value for a scanner at `host` and `port`: an IPv6 literal in brackets (its
// zone, which means something only on this PC, left out), and ":port" unless it is 80.
std::string HttpHostField(const std::string& host, int port);

// Request line, the fixed header lines in their fixed order (Host, keep-alive, user agent,
// content type, quoted SOAPAction, Content-Length, Authorization only when `authorization` is
// not empty), an empty line and the body unchanged. Lines end with CR LF.
std::string BuildHttpRequest(const std::string& host, int port, const std::string& authorization,
                             const std::string& path, const std::string& soapAction, const std::string& body);
