// The text of one SOAP-over-HTTP POST request.
#pragma once
#include <string>

// Request line, the fixed header lines in their fixed order (Host without port, keep-alive,
// user agent, content type, quoted SOAPAction, Content-Length, Authorization only when
// `authorization` is not empty), an empty line and the body unchanged. Lines end with CR LF.
std::string BuildHttpRequest(const std::string& host, const std::string& authorization, const std::string& path,
                             const std::string& soapAction, const std::string& body);
