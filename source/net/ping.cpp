/*
 * Decides whether a host is reachable by sending ICMP echo requests and judging the answers. Ping
 * chooses the protocol from the text of the host. The IPv4 path prefers a raw socket and falls
 * back to the system's ICMP service, while the IPv6 path tries the service first and a raw socket
 * second. On the raw paths, BuildIcmpEchoRequest makes the packet and the Judge functions sort
 * each incoming one into answer, refusal or foreign traffic, with the process identifier as the
 * link between request and reply.
 */
#include "net/ping.h"

#include <chrono>
#include <cstring>

#include "net/icmp_echo.h"
#include "net/ping_messages.h"
#include "platform/clock.h"
#include "platform/icmp_service.h"
#include "platform/sockets.h"
#include "support/log.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// A request that runs out of hops draws a time-exceeded answer from a router, which the callers
// count as reachable.
constexpr int kTimeToLive = 30;
constexpr int kV4WaitMs = 1000;
constexpr size_t kV4ReceiveBuffer = 1044;
// Four attempts of 250 ms give IPv6 the same nominal second that IPv4 spends on its single
// request.
constexpr int kV6Attempts = 4;
constexpr int kV6WaitMs = 250;

#ifdef _WIN32
constexpr int kMessageTooLong = WSAEMSGSIZE;  // 10040
using SockOpt = const char*;
#else
constexpr int kMessageTooLong = EMSGSIZE;
using SockOpt = const void*;
#endif

// The ICMP identifier field has 16 bits, so only the low half of the process id is kept: 70000
// becomes 4464.
uint16_t ProcessIdentifier() {
#ifdef _WIN32
  return static_cast<uint16_t>(::GetCurrentProcessId() & 0xFFFF);
#else
  return static_cast<uint16_t>(::getpid() & 0xFFFF);
#endif
}

using Clock = std::chrono::steady_clock;
// Clamped to 0, so a deadline already passed turns into a poll instead of a negative timeout.
// Fractions are cut off: with 0.9 ms left the result is 0.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The destination: the text as a dotted IPv4 address, else the first IPv4 address of the name.
bool ResolveV4(const std::string& host, in_addr& out) {
  if (::inet_pton(AF_INET, host.c_str(), &out) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
  bool ok = false;
  for (addrinfo* a = list; a; a = a->ai_next) {
    // Family and length are checked before the cast, so a shorter or different address structure
    // is never read as sockaddr_in.
    if (a->ai_family == AF_INET && a->ai_addr && a->ai_addrlen >= sizeof(sockaddr_in)) {
      out = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
      ok = true;
      break;
    }
  }
  ::freeaddrinfo(list);
  return ok;
}

// Both failures return kInvalidSocket, which sends PingV4 to the ICMP service. On success the
// caller owns the socket and must close it.
plat::socket_t OpenRawV4() {
  plat::socket_t s = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (s == plat::kInvalidSocket) {
    LogMessage("Failed to create raw socket. WGLE=%u\n", static_cast<unsigned>(plat::LastSocketError()));
    return s;
  }
  int ttl = kTimeToLive;
  if (::setsockopt(s, IPPROTO_IP, IP_TTL, reinterpret_cast<SockOpt>(&ttl), sizeof ttl) != 0) {
    LogMessage("TTL setsockopt failed. WGLE=%u\n", static_cast<unsigned>(plat::LastSocketError()));
    plat::CloseSocket(s);
    return plat::kInvalidSocket;
  }
  return s;
}

// Sends one request and reads until a verdict or the deadline. The socket stays open in every
// case, because PingV4 closes it.
bool RawEchoV4(plat::socket_t s, const in_addr& destination) {
  const uint16_t id = ProcessIdentifier();
  unsigned char request[kIcmpEchoRequestSize];
  BuildIcmpEchoRequest(kIcmpEchoRequest, id, plat::TickCount(), request);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = destination;
  if (::sendto(s, reinterpret_cast<const char*>(request), sizeof request, 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to) < 0)
    return false;

  // Answers meant for others (replies to other programs, our own request seen on loopback) do
  // not extend the wait beyond one second.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kV4WaitMs);
  unsigned char buffer[kV4ReceiveBuffer];
  for (;;) {
    // A timeout and a wait error both end here as "no answer". The time left is computed anew on
    // each pass, so foreign packets use up the second instead of restarting it.
    if (plat::WaitSocket(s, false, MsLeft(deadline)) != 1) return false;
    // The error branch below looks into the buffer without a byte count, so remains of an earlier
    // packet must not be there.
    std::memset(buffer, 0, sizeof buffer);
    int n = static_cast<int>(::recv(s, reinterpret_cast<char*>(buffer), sizeof buffer, 0));
    if (n < 0) {
      int err = plat::LastSocketError();
      if (err == kMessageTooLong) {
        LogMessage("read failed: buffer too small\n");
        // A truncated packet that is not our sequence number 0 belongs to someone else.
        size_t header = static_cast<size_t>(buffer[0] & 15) * 4;
        if (header + 8 <= sizeof buffer && (buffer[header + 6] | buffer[header + 7]) != 0) continue;
      } else {
        LogMessage("read failed: error #%d", err);
      }
      return false;
    }
    switch (JudgeIcmpV4Datagram(buffer, static_cast<size_t>(n), id)) {
      case EchoVerdict::kReachable: return true;
      case EchoVerdict::kUnreachable: return false;
      // Inside the switch, continue applies to the surrounding for loop, so the next packet is
      // read.
      case EchoVerdict::kKeepWaiting: continue;
    }
  }
}

bool PingV4(const std::string& host, const PingOptions& options) {
  // The socket is opened before the host is resolved, so the resolve failure below has to close it
  // too.
  plat::socket_t s = options.useRawSocket ? OpenRawV4() : plat::kInvalidSocket;
  in_addr destination{};
  if (!ResolveV4(host, destination)) {
    LogMessage("Failed to resolve %s\n", host.c_str());
    plat::CloseSocket(s);
    return false;
  }
  if (s != plat::kInvalidSocket) {
    bool reachable = RawEchoV4(s, destination);
    plat::CloseSocket(s);
    return reachable;
  }
  // No raw socket (it needs administrator rights): ask the system's ICMP service instead.
  LogMessage("Using the ICMP service for %s\n", host.c_str());
  plat::IcmpOutcome outcome = plat::IcmpServiceEchoV4(destination, kTimeToLive, kV4WaitMs);
  if (outcome == plat::IcmpOutcome::kUnavailable) LogMessage("ICMP service unavailable.\n");
  // An expired hop limit counts as reachable, in line with the raw path's verdict on a router's
  // time-exceeded message.
  return outcome == plat::IcmpOutcome::kReply || outcome == plat::IcmpOutcome::kTtlExpired;
}

// Raw ICMPv6 echo, used when the system's ICMPv6 service cannot be opened. -1 when no raw
// socket can be had, else whether the last of the attempts got an answer.
int RawEchoV6(const sockaddr_in6& destination) {
  plat::socket_t s = ::socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
  // The -1 is kept apart from 0 (no answer) so that PingV6 shows its message only when no means of
  // pinging was available.
  if (s == plat::kInvalidSocket) return -1;
  int hops = kTimeToLive;
  ::setsockopt(s, IPPROTO_IPV6, IPV6_UNICAST_HOPS, reinterpret_cast<SockOpt>(&hops), sizeof hops);
  const uint16_t id = ProcessIdentifier();
  bool answered = false;
  for (int attempt = 0; attempt < kV6Attempts && !answered; ++attempt) {
    unsigned char request[kIcmpEchoRequestSize];
    BuildIcmpEchoRequest(kIcmp6EchoRequest, id, plat::TickCount(), request);
    // A failed send uses up its attempt at once, without waiting the 250 ms.
    if (::sendto(s, reinterpret_cast<const char*>(request), sizeof request, 0,
                 reinterpret_cast<const sockaddr*>(&destination), sizeof destination) < 0)
      continue;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kV6WaitMs);
    bool done = false;
    while (!done && plat::WaitSocket(s, false, MsLeft(deadline)) == 1) {
      unsigned char buffer[1500];
      int n = static_cast<int>(::recv(s, reinterpret_cast<char*>(buffer), sizeof buffer, 0));
      if (n < 0) break;
      // An unreachable verdict ends only the current attempt, and the next request still goes out.
      // A foreign message leaves `done` false, so reading goes on within the same deadline.
      switch (JudgeIcmpV6Message(buffer, static_cast<size_t>(n), id)) {
        case EchoVerdict::kReachable: answered = done = true; break;
        case EchoVerdict::kUnreachable: done = true; break;
        case EchoVerdict::kKeepWaiting: break;
      }
    }
  }
  plat::CloseSocket(s);
  return answered ? 1 : 0;
}

bool PingV6(const std::string& host, const PingOptions& options) {
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, nullptr, &list) != 0 || !list) return false;
  sockaddr_in6 destination{};
  // Only the first list entry is considered; if it is not an IPv6 address the ping fails.
  bool haveAddress = list->ai_addr && list->ai_family == AF_INET6 && list->ai_addrlen >= sizeof destination;
  // Copied out because the list is freed before the address is used.
  if (haveAddress) std::memcpy(&destination, list->ai_addr, sizeof destination);
  ::freeaddrinfo(list);
  if (!haveAddress) return false;

  plat::IcmpV6Service* service = plat::OpenIcmpV6Service();
  if (service) {
    bool answered = false;
    for (int attempt = 0; attempt < kV6Attempts; ++attempt) {
      bool parsedOne = false;
      int replies = plat::IcmpV6ServiceEcho(service, destination, kTimeToLive, kV6WaitMs, parsedOne);
      // Overwritten on each attempt. A reply that leaves parsedOne false does not end the loop, so
      // without a parsed reply the fourth attempt decides the result.
      answered = replies >= 1;
      if (answered && parsedOne) break;
    }
    plat::CloseIcmpV6Service(service);
    return answered;
  }
  // With useRawSocket false the raw attempt is skipped and treated like a socket that could not be
  // opened, which leads to the message below.
  int raw = options.useRawSocket ? RawEchoV6(destination) : -1;
  if (raw >= 0) return raw == 1;
  ShowPingInfoMessage(PingResourceText(kMsgIcmpV6Unavailable));
  return false;
}

}  // namespace

bool Ping(const std::string& host, const PingOptions& options) {
  if (host.find(':') != std::string::npos) return PingV6(host, options);
  return PingV4(host, options);
}
