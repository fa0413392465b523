/*
 * Holds an address and port in one form for both IP families and converts it to and from socket
 * structures, numeric text and FTP arguments. The address bytes stay in network order, with IPv4
 * in the first four, while the port is kept in host order. The functions that fill an endpoint
 * reset it first, so it is invalid after a failure. Text output and host comparison go through
 * GetV4, so an IPv4 client looks the same whether it arrived on an IPv4 or an IPv6 socket.
 */
#include "net/ftp/ftp_address.h"

#include <cstring>
#include <vector>

namespace ftp {
namespace {

const uint8_t kV4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

// A decimal number of 1 to `maxDigits` digits, nothing else.
bool ParseDecimal(const std::string& text, unsigned maxDigits, unsigned long& value) {
  if (text.empty() || text.size() > maxDigits) return false;
  value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + static_cast<unsigned long>(ch - '0');
  }
  return true;
}

// Empty parts are kept: n delimiters give n + 1 parts, and an empty text gives one empty part. The
// argument parsers count on this to check the number of fields.
std::vector<std::string> Split(const std::string& text, char delimiter) {
  std::vector<std::string> parts;
  size_t pos = 0;
  for (;;) {
    size_t end = text.find(delimiter, pos);
    if (end == std::string::npos) {
      parts.push_back(text.substr(pos));
      return parts;
    }
    parts.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

}  // namespace

bool CFtpEndpoint::FromSockaddr(const sockaddr* sa, size_t length, CFtpEndpoint& out) {
  out = CFtpEndpoint();
  if (!sa) return false;
  // The length is tested before the copy so that nothing past the caller's buffer is read. Copying
  // into a local structure avoids relying on the alignment of the source.
  if (sa->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    sockaddr_in sin;
    std::memcpy(&sin, sa, sizeof sin);
    out.m_nFamily = AF_INET;
    std::memcpy(out.m_addr, &sin.sin_addr, 4);
    out.m_nPort = ntohs(sin.sin_port);
    return true;
  }
  if (sa->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    sockaddr_in6 sin6;
    std::memcpy(&sin6, sa, sizeof sin6);
    out.m_nFamily = AF_INET6;
    std::memcpy(out.m_addr, &sin6.sin6_addr, 16);
    out.m_nPort = ntohs(sin6.sin6_port);
    out.m_nScope = sin6.sin6_scope_id;
    return true;
  }
  return false;
}

bool CFtpEndpoint::FromText(const std::string& text, uint16_t port, CFtpEndpoint& out) {
  out = CFtpEndpoint();
  // 45 characters is the longest numeric IPv6 text. A zero byte must be refused here, because
  // inet_pton would stop at it and accept the part in front.
  if (text.empty() || text.size() > 45 || text.find('\0') != std::string::npos) return false;
  in_addr v4;
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    out.m_nFamily = AF_INET;
    std::memcpy(out.m_addr, &v4, 4);
    out.m_nPort = port;
    return true;
  }
  in6_addr v6;
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    out.m_nFamily = AF_INET6;
    std::memcpy(out.m_addr, &v6, 16);
    out.m_nPort = port;
    return true;
  }
  return false;
}

// Every family but AF_INET takes the IPv6 branch, so an endpoint that was not set comes out as the
// IPv6 "any" address with its stored port.
plat::socklen_type CFtpEndpoint::ToSockaddr(sockaddr_storage& ss) const {
  std::memset(&ss, 0, sizeof ss);
  if (m_nFamily == AF_INET) {
    sockaddr_in sin;
    std::memset(&sin, 0, sizeof sin);
    sin.sin_family = AF_INET;
    sin.sin_port = htons(m_nPort);
    std::memcpy(&sin.sin_addr, m_addr, 4);
    std::memcpy(&ss, &sin, sizeof sin);
    return static_cast<plat::socklen_type>(sizeof sin);
  }
  sockaddr_in6 sin6;
  std::memset(&sin6, 0, sizeof sin6);
  sin6.sin6_family = AF_INET6;
  sin6.sin6_port = htons(m_nPort);
  sin6.sin6_scope_id = m_nScope;
  std::memcpy(&sin6.sin6_addr, m_addr, 16);
  std::memcpy(&ss, &sin6, sizeof sin6);
  return static_cast<plat::socklen_type>(sizeof sin6);
}

bool CFtpEndpoint::GetV4(uint8_t v4[4]) const {
  if (m_nFamily == AF_INET) {
    std::memcpy(v4, m_addr, 4);
    return true;
  }
  // A mapped address is ten zero bytes, two 0xFF bytes and then the IPv4 address at offset 12.
  if (m_nFamily == AF_INET6 && std::memcmp(m_addr, kV4MappedPrefix, 12) == 0) {
    std::memcpy(v4, m_addr + 12, 4);
    return true;
  }
  return false;
}

std::string CFtpEndpoint::AddressText() const {
  char text[64] = {};
  uint8_t v4[4];
  if (GetV4(v4)) {
    in_addr a;
    std::memcpy(&a, v4, 4);
    if (!::inet_ntop(AF_INET, &a, text, sizeof text)) return {};
    return text;
  }
  if (m_nFamily != AF_INET6) return {};
  in6_addr a;
  std::memcpy(&a, m_addr, 16);
  if (!::inet_ntop(AF_INET6, &a, text, sizeof text)) return {};
  return text;
}

std::string CFtpEndpoint::ToText() const {
  uint8_t v4[4];
  std::string address = AddressText();
  // The brackets keep the colons of an IPv6 address apart from the one before the port.
  if (!GetV4(v4)) address = "[" + address + "]";
  return address + ":" + std::to_string(m_nPort);
}

// Port and scope id take no part. If only one side has an IPv4 form, the hosts differ.
bool CFtpEndpoint::SameHost(const CFtpEndpoint& other) const {
  uint8_t a[4], b[4];
  bool aV4 = GetV4(a), bV4 = other.GetV4(b);
  if (aV4 || bV4) return aV4 && bV4 && std::memcmp(a, b, 4) == 0;
  return m_nFamily == AF_INET6 && other.m_nFamily == AF_INET6 && std::memcmp(m_addr, other.m_addr, 16) == 0;
}

bool ParsePortArgument(const std::string& arg, CFtpEndpoint& out) {
  out = CFtpEndpoint();
  std::vector<std::string> parts = Split(arg, ',');
  if (parts.size() != 6) return false;
  unsigned long n[6];
  for (int i = 0; i < 6; ++i) {
    if (!ParseDecimal(parts[i], 3, n[i]) || n[i] > 255) return false;
  }
  // High byte first: 19 and 137 give 19 * 256 + 137 = 5001.
  unsigned port = static_cast<unsigned>(n[4] * 256 + n[5]);
  if (port == 0) return false;
  // The text is built anew from the numbers, so a field such as "010" reaches inet_pton as "10".
  std::string address = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) + "." +
                        std::to_string(n[3]);
  return CFtpEndpoint::FromText(address, static_cast<uint16_t>(port), out);
}

// protocolKnown turns false only when the field count, both numbers and the port are already in
// order. The address is parsed after that, since its form depends on the protocol.
bool ParseEprtArgument(const std::string& arg, CFtpEndpoint& out, bool& protocolKnown) {
  out = CFtpEndpoint();
  protocolKnown = true;
  if (arg.size() < 2) return false;
  char d = arg[0];
  // Where char is signed, bytes above 127 are negative and fail the first test. Digits are barred
  // because they occur within the fields.
  if (d < 33 || d > 126 || (d >= '0' && d <= '9')) return false;
  std::vector<std::string> parts = Split(arg, d);
  // "" proto addr port "" : the argument starts and ends with the delimiter.
  if (parts.size() != 5 || !parts[0].empty() || !parts[4].empty()) return false;
  unsigned long proto = 0, port = 0;
  if (!ParseDecimal(parts[1], 5, proto)) return false;
  if (!ParseDecimal(parts[3], 5, port) || port == 0 || port > 65535) return false;
  if (proto != 1 && proto != 2) {
    protocolKnown = false;
    return false;
  }
  CFtpEndpoint ep;
  if (!CFtpEndpoint::FromText(parts[2], static_cast<uint16_t>(port), ep)) return false;
  // The number must match the parsed family. An IPv4-mapped text parses as AF_INET6, so it goes
  // with protocol 2.
  if ((proto == 1) != (ep.Family() == AF_INET)) return false;
  out = ep;
  return true;
}

// The port is sent as two bytes, high one first: 50000 becomes 195,80.
std::string FormatPasvReply(const uint8_t v4[4], uint16_t port) {
  return "227 Entering Passive Mode (" + std::to_string(v4[0]) + "," + std::to_string(v4[1]) + "," +
         std::to_string(v4[2]) + "," + std::to_string(v4[3]) + "," + std::to_string(port >> 8) + "," +
         std::to_string(port & 0xFF) + ").";
}

std::string FormatEpsvReply(uint16_t port) {
  return "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)";
}

}  // namespace ftp
