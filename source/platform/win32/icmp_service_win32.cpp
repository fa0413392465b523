/*
 * Sends one ICMP echo request per call and waits for the answer. The IPv4 call opens and closes
 * its own handle; for IPv6 the caller opens a service, may use it for many echoes, and closes it
 * at the end.
 */
#include "platform/icmp_service.h"

#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <cstring>
#include <vector>

namespace plat {

IcmpOutcome IcmpServiceEchoV4(const in_addr& destination, int ttl, int timeoutMs) {
  HANDLE h = ::IcmpCreateFile();
  if (h == INVALID_HANDLE_VALUE) return IcmpOutcome::kUnavailable;
  unsigned char payload[32];
  const DWORD pattern = 0xDEADBEEF;
  for (size_t i = 0; i < sizeof payload; i += 4) std::memcpy(payload + i, &pattern, 4);
  IP_OPTION_INFORMATION options{};
  options.Ttl = static_cast<UCHAR>(ttl);
  // Room for one reply header, the echoed payload and the 8 bytes of an ICMP error message, with
  // 64 bytes to spare.
  std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + sizeof payload + 8 + 64);
  IPAddr to;
  std::memcpy(&to, &destination, sizeof to);
  DWORD count = ::IcmpSendEcho(h, to, payload, sizeof payload, &options, reply.data(),
                               static_cast<DWORD>(reply.size()), static_cast<DWORD>(timeoutMs));
  IcmpOutcome outcome = IcmpOutcome::kNoReply;
  // An expired TTL can show up in two ways: as the status of a reply or, with a count of 0, as the
  // last error. The last error is read before the handle is closed, which could change it.
  if (count > 0) {
    ICMP_ECHO_REPLY first;
    std::memcpy(&first, reply.data(), sizeof first);
    if (first.Status == IP_SUCCESS) outcome = IcmpOutcome::kReply;
    else if (first.Status == IP_TTL_EXPIRED_TRANSIT) outcome = IcmpOutcome::kTtlExpired;
  } else if (::GetLastError() == IP_TTL_EXPIRED_TRANSIT) {
    outcome = IcmpOutcome::kTtlExpired;
  }
  ::IcmpCloseHandle(h);
  return outcome;
}

struct IcmpV6Service {
  HANDLE handle;
};

// Null when no handle can be had; otherwise the caller owns the object and ends it with
// CloseIcmpV6Service.
IcmpV6Service* OpenIcmpV6Service() {
  HANDLE h = ::Icmp6CreateFile();
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return nullptr;
  return new IcmpV6Service{h};
}

// Returns the reply count, 0 also for a null service. The reply's status is not examined, and
// parsedOne is true only if exactly one reply was parsed.
int IcmpV6ServiceEcho(IcmpV6Service* service, const sockaddr_in6& destination, int ttl, int timeoutMs,
                      bool& parsedOne) {
  parsedOne = false;
  if (!service) return 0;
  unsigned char reply[1060];
  std::memset(reply, 0, sizeof reply);
  // The all-zero source address leaves the choice of the sending address to the system.
  sockaddr_in6 source{};
  source.sin6_family = AF_INET6;
  sockaddr_in6 to = destination;
  IP_OPTION_INFORMATION options{};
  options.Ttl = static_cast<UCHAR>(ttl);
  DWORD count = ::Icmp6SendEcho2(service->handle, nullptr, nullptr, nullptr, &source, &to, nullptr, 0, &options,
                                 reply, sizeof reply, static_cast<DWORD>(timeoutMs));
  if (count > 0) parsedOne = ::Icmp6ParseReplies(reply, sizeof reply) == 1;
  return static_cast<int>(count);
}

void CloseIcmpV6Service(IcmpV6Service* service) {
  if (!service) return;
  ::IcmpCloseHandle(service->handle);
  delete service;
}

}  // namespace plat
