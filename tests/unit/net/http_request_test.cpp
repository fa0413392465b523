/*
 * Checks the text that is built before anything is sent: the full request with its header lines,
 * the Host field and the Basic credentials. No connection is opened; the tests set their input and
 * compare the resulting strings.
 */
#include "net/http_request.h"

#include <gtest/gtest.h>

#include "net/soap_layer.h"

namespace {
TEST(HttpRequest, HeaderLinesInTheirFixedOrder) {
  CSoapLayer soap;
  soap.SetServer("scanner.local", 8080);
  // The accented letter takes two bytes in UTF-8, so the body has 8 characters but 9 bytes, and
  // Content-Length must give the bytes.
  const std::string body = "<x>\xC3\xA9</x>";
  EXPECT_EQ(soap.BuildRequest("/ssm/Management/Job", "http://ns/job#GetJobList", body),
            "POST /ssm/Management/Job HTTP/1.1\r\n"
            "Host: scanner.local:8080\r\n"
            "Connection: Keep-Alive\r\n"
            "User-Agent: pelvor\r\n"
            "Content-Type: text/xml; charset=utf-8\r\n"
            "SOAPAction: \"http://ns/job#GetJobList\"\r\n"
            "Content-Length: 9\r\n"
            "\r\n"
            "<x>\xC3\xA9</x>");

  soap.SetCredentials("admin", "secret");
  // An empty body still gets its Content-Length line, and Authorization follows it as the last
  // header.
  std::string withAuth = soap.BuildRequest("/p", "a", "");
  EXPECT_NE(withAuth.find("Content-Length: 0\r\nAuthorization: Basic c2VjcmV0OmFkbWlu\r\n\r\n"), std::string::npos);
}

TEST(HttpRequest, HostField) {
  struct Case {
    const char* host;
    int port;
    const char* field;
  } cases[] = {
      {"scanner.local", 80, "scanner.local"},
      {"192.168.1.20", 8080, "192.168.1.20:8080"},
      {"::1", 8080, "[::1]:8080"},
      {"fe80::1%eth0", 80, "[fe80::1]"},  // the zone means something only on this PC
      {"2001:db8::5", 443, "[2001:db8::5]:443"},
      {"[::1]", 8080, "[::1]:8080"},  // already in brackets
  };
  // Port 80 is left out of the field, while 443 is written like other ports.
  for (const Case& c : cases) EXPECT_EQ(HttpHostField(c.host, c.port), c.field) << c.host;
}

TEST(HttpRequest, CredentialsArePasswordColonUser) {
  struct Case {
    const char* user;
    const char* password;
    const char* header;
  } cases[] = {
      {"admin", "secret", "Basic c2VjcmV0OmFkbWlu"},  // "secret:admin"
      {"user", "", "Basic OnVzZXI="},                 // ":user"
      {"", "", "Basic Og=="},                         // ":"
  };
  for (const Case& c : cases) {
    CSoapLayer soap;
    soap.SetCredentials(c.user, c.password);
    EXPECT_EQ(soap.m_strAuthorization, c.header) << c.user << "/" << c.password;
  }
}
}  // namespace
