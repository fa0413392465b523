/*
 * Puts together the text of one HTTP POST; BuildHttpRequest joins the header lines and the body
 * and takes the Host value from HttpHostField.
 */
#include "net/http_request.h"

namespace {
constexpr int kDefaultHttpPort = 80;
}  // namespace

std::string HttpHostField(const std::string& host, int port) {
  std::string field = host;
  // A colon without a leading bracket marks a bare IPv6 literal: "fe80::1%4" with port 8080
  // becomes "[fe80::1]:8080", while text already in brackets is kept as given.
  if (host.find(':') != std::string::npos && host.compare(0, 1, "[") != 0) {
    field = "[" + host.substr(0, host.find('%')) + "]";
  }
  if (port != kDefaultHttpPort) field += ":" + std::to_string(port);
  return field;
}

std::string BuildHttpRequest(const std::string& host, int port, const std::string& authorization,
                             const std::string& path, const std::string& soapAction, const std::string& body) {
  std::string r;
  r.reserve(256 + host.size() + authorization.size() + path.size() + soapAction.size() + body.size());
  r += "POST " + path + " HTTP/1.1\r\n";
  r += "Host: " + HttpHostField(host, port) + "\r\n";
  r += "Connection: Keep-Alive\r\n";
  r += "User-Agent: pelvor\r\n";
  r += "Content-Type: text/xml; charset=utf-8\r\n";
  r += "SOAPAction: \"" + soapAction + "\"\r\n";
  // size() counts bytes, not characters, so UTF-8 text is measured as it is sent.
  r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (!authorization.empty()) r += "Authorization: " + authorization + "\r\n";
  r += "\r\n";
  r += body;
  return r;
}
