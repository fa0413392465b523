/*
 * Finds which of the PC's addresses faces a scanner by opening a TCP connection to it and asking
 * the socket for its own end. FindLocalAddress pings first and goes on to LocalAddressTowards only
 * after a reply; that function picks the IPv6 or the IPv4 helper from the text of the host. The
 * connection carries no request and is closed once the address is read. NumericAddressesOf stands
 * apart: it opens no connection and only questions the resolver.
 */
#include "net/local_address.h"

#include <cstdio>
#include <cstring>

#include "platform/sockets.h"
#include "support/log.h"

#ifndef NI_MAXHOST
#define NI_MAXHOST 1025
#endif

namespace {

// Each returns false when it gave up before connecting (already logged), else true with the
// address in `result` (empty after a failed connect).
bool LocalAddressV6(const std::string& host, int port, std::string& result) {
  char service[16];
  std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), service, nullptr, &list) != 0 || !list) {
    LogMessage("getaddrinfo(%s) failed - invalid address?\n", host.c_str());
    return false;
  }
  // Only the first entry of the resolver's list is tried, and its family decides the kind of
  // socket.
  plat::socket_t s = ::socket(list->ai_family, SOCK_STREAM, 0);
  if (s == plat::kInvalidSocket) {
    LogMessage("socket create for %s failed.\n", host.c_str());
    ::freeaddrinfo(list);
    return false;
  }
  if (::connect(s, list->ai_addr, static_cast<plat::socklen_type>(list->ai_addrlen)) != 0) {
    LogMessage("connect to %s failed.\n", host.c_str());
  } else {
    sockaddr_storage local{};  // 128 bytes
    plat::socklen_type length = sizeof local;
    char text[NI_MAXHOST];
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      LogMessage("getsockname failed.\n");
    } else if (::getnameinfo(reinterpret_cast<sockaddr*>(&local), length, text, sizeof text, nullptr, 0,
                             NI_NUMERICHOST) != 0) {
      LogMessage("getnameinfo failed.\n");
    } else {
      result = text;
      // A link-local address can come back with its scope attached: "fe80::1%12" is cut to
      // "fe80::1".
      size_t scope = result.find('%');
      if (scope != std::string::npos) result.erase(scope);
    }
  }
  plat::CloseSocket(s);
  ::freeaddrinfo(list);
  return true;
}

bool LocalAddressV4(const std::string& host, int port, std::string& result) {
  plat::socket_t s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == plat::kInvalidSocket) {
    LogMessage("socket create for %s failed.\n", host.c_str());
    return false;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<unsigned short>(port));
  // inet_pton takes only a dotted address. For a host name the connect is skipped, the failure is
  // logged like a failed connect, and the function still returns true with `result` empty.
  bool dotted = ::inet_pton(AF_INET, host.c_str(), &to.sin_addr) == 1;
  if (!dotted || ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    LogMessage("connect to %s failed.\n", host.c_str());
  } else {
    sockaddr_in local{};
    plat::socklen_type length = sizeof local;
    char text[INET_ADDRSTRLEN];
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
      result = text;
    else
      LogMessage("getsockname failed.\n");
  }
  plat::CloseSocket(s);
  return true;
}

}  // namespace

bool LocalAddressTowards(const std::string& host, int port, std::string& address) {
  address.clear();
  // The search starts at index 1, so a colon in first place does not count by itself; "::1" still
  // selects IPv6 through its second colon.
  bool ipv6 = host.find(':', 1) != std::string::npos;
  return ipv6 ? LocalAddressV6(host, port, address) : LocalAddressV4(host, port, address);
}

std::string FindLocalAddress(const std::string& host, int port, const PingOptions& pingOptions) {
  if (!Ping(host, pingOptions)) {
    LogMessage("ping %s, no reply.\n", host.c_str());
    return {};
  }
  std::string result;
  // True also covers a failed connect; `result` is then empty and reaches the caller as the
  // failure value.
  if (!LocalAddressTowards(host, port, result)) return {};
  LogMessage("ping %s successful. Our addr = %s.\n", host.c_str(), result.c_str());
  return result;
}

std::vector<std::string> NumericAddressesOf(const std::string& host) {
  std::vector<std::string> result;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver may list one address several times, once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return result;
  for (addrinfo* a = list; a; a = a->ai_next) {
    char text[NI_MAXHOST];
    // NI_NUMERICHOST gives the address itself instead of looking up a name for it. An entry that
    // cannot be converted is skipped and the others are kept.
    if (::getnameinfo(a->ai_addr, static_cast<plat::socklen_type>(a->ai_addrlen), text, sizeof text, nullptr, 0,
                      NI_NUMERICHOST) != 0) {
      continue;
    }
    std::string address = text;
    size_t scope = address.find('%');
    if (scope != std::string::npos) address.erase(scope);
    // The comparison comes after the scope is cut, because "fe80::1%3" and "fe80::1%7" become
    // equal only then. The first occurrence stays, which keeps the resolver's order.
    bool seen = false;
    for (const std::string& known : result) seen = seen || known == address;
    if (!seen) result.push_back(address);
  }
  ::freeaddrinfo(list);
  return result;
}
