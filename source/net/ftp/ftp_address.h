// Socket addresses of the FTP receiver and the address arguments and replies of PORT, EPRT, PASV and
// EPSV (RFC 959, RFC 2428).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sockets.h"

namespace ftp {

// An IPv4 or IPv6 address with a port. An IPv4-mapped IPv6 address counts as the IPv4 address.
class CFtpEndpoint {
 public:
  static bool FromSockaddr(const sockaddr* sa, size_t length, CFtpEndpoint& out);
  // Parses a numeric IPv4 or IPv6 address text (no names, no scope).
  static bool FromText(const std::string& text, uint16_t port, CFtpEndpoint& out);

  // Fills `ss`; returns the length to pass to bind/connect.
  plat::socklen_type ToSockaddr(sockaddr_storage& ss) const;

  bool IsValid() const { return m_nFamily != 0; }
  int Family() const { return m_nFamily; }  // AF_INET or AF_INET6 (as the socket sees it)
  // True for AF_INET and for IPv4-mapped IPv6; then `v4` receives the four bytes.
  bool GetV4(uint8_t v4[4]) const;
  uint16_t Port() const { return m_nPort; }
  void SetPort(uint16_t port) { m_nPort = port; }
  uint32_t ScopeId() const { return m_nScope; }

  std::string AddressText() const;  // numeric, IPv4-mapped shown as IPv4
  std::string ToText() const;       // "a.b.c.d:port" or "[v6]:port"

  // The same host: equal addresses after mapping IPv4-mapped IPv6 to IPv4.
  bool SameHost(const CFtpEndpoint& other) const;

 private:
  int m_nFamily = 0;
  uint8_t m_addr[16] = {};
  uint16_t m_nPort = 0;
  uint32_t m_nScope = 0;
};

// "h1,h2,h3,h4,p1,p2" with decimal numbers 0..255 (port 1..65535). Whitespace is not allowed.
bool ParsePortArgument(const std::string& arg, CFtpEndpoint& out);

// "<d><net-prt><d><net-addr><d><tcp-port><d>": the delimiter is any printable ASCII character but
// digits; protocol 1 is IPv4 and 2 IPv6; the port is 1..65535.
// Answers false for a syntax error; `protocolKnown` tells a bad protocol number apart.
bool ParseEprtArgument(const std::string& arg, CFtpEndpoint& out, bool& protocolKnown);

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)."
std::string FormatPasvReply(const uint8_t v4[4], uint16_t port);
// "229 Entering Extended Passive Mode (|||port|)"
std::string FormatEpsvReply(uint16_t port);

}  // namespace ftp
