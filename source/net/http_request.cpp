/*
 * Builds the whole request in one string, inserting values as given, so authorization must already
 * include its scheme.
 */
#include "net/http_request.h"

std::string BuildHttpRequest(const std::string& host, const std::string& authorization, const std::string& path,
                             const std::string& soapAction, const std::string& body) {
  std::string r;
  r.reserve(256 + host.size() + authorization.size() + path.size() + soapAction.size() + body.size());
  r += "POST " + path + " HTTP/1.1\r\n";
  r += "Host: " + host + "\r\n";
  r += "Connection: Keep-Alive\r\n";
  r += "User-Agent: pelvor\r\n";
  r += "Content-Type: text/xml; charset=utf-8\r\n";
  r += "SOAPAction: \"" + soapAction + "\"\r\n";
  // size() counts bytes, as the header requires, so a two-byte UTF-8 character adds 2.
  r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (!authorization.empty()) r += "Authorization: " + authorization + "\r\n";
  r += "\r\n";
  r += body;
  return r;
}
