// Unprivileged ICMP datagram sockets (where the system allows them): the kernel fills in the
// identifier and checksum and hands this socket only the answers to its own requests.
#include "platform/icmp_service.h"

#include <chrono>
#include <cstring>

namespace plat {
namespace {

// The two ICMP versions number the same messages differently, so Echo takes the types as
// arguments.
constexpr unsigned char kV4EchoRequest = 8, kV4EchoReply = 0, kV4TimeExceeded = 11;
constexpr unsigned char kV6EchoRequest = 128, kV6EchoReply = 129, kV6TimeExceeded = 3;

// Sends one echo request on a datagram ICMP socket and waits for its answer.
IcmpOutcome Echo(int s, const sockaddr* to, socklen_t toLength, unsigned char requestType, unsigned char replyType,
                 unsigned char timeExceeded, int timeoutMs) {
  // Eight bytes of header and 24 of payload; apart from the type, the header stays zero here.
  unsigned char request[32] = {};
  request[0] = requestType;
  const uint32_t pattern = 0xDEADBEEF;
  // Starts behind the header: offsets 8 to 28 in steps of 4 take six copies of the pattern.
  for (size_t i = 8; i < sizeof request; i += 4) std::memcpy(request + i, &pattern, 4);
  if (::sendto(s, request, sizeof request, 0, to, toLength) < 0) return IcmpOutcome::kNoReply;
  // One deadline covers the whole wait, so messages skipped below do not extend it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast cuts off fractions, so less than one millisecond left counts as 0 and ends the
    // wait.
    if (left.count() <= 0 || WaitSocket(s, false, static_cast<int>(left.count())) != 1) return IcmpOutcome::kNoReply;
    unsigned char answer[1500];
    ssize_t n = ::recv(s, answer, sizeof answer, 0);
    // Failed receives (-1) and messages shorter than an ICMP header are skipped, and the loop goes
    // on with the time left.
    if (n < 8) continue;
    if (answer[0] == replyType) return IcmpOutcome::kReply;
    if (answer[0] == timeExceeded) return IcmpOutcome::kTtlExpired;
  }
}

}  // namespace

// Opens and closes a socket for each call. kUnavailable means that no socket could be made, while
// a failed send counts as kNoReply.
IcmpOutcome IcmpServiceEchoV4(const in_addr& destination, int ttl, int timeoutMs) {
  int s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  if (s < 0) return IcmpOutcome::kUnavailable;
  ::setsockopt(s, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = destination;
  IcmpOutcome r = Echo(s, reinterpret_cast<sockaddr*>(&to), sizeof to, kV4EchoRequest, kV4EchoReply,
                       kV4TimeExceeded, timeoutMs);
  ::close(s);
  return r;
}

struct IcmpV6Service {
  int socket;
};

// The caller owns the result and ends it with CloseIcmpV6Service; null when the system refuses the
// socket.
IcmpV6Service* OpenIcmpV6Service() {
  int s = ::socket(AF_INET6, SOCK_DGRAM, IPPROTO_ICMPV6);
  if (s < 0) return nullptr;
  return new IcmpV6Service{s};
}

// Returns the number of answers, 0 or 1, and parsedOne says the same. An expired hop limit counts
// as an answer just like a reply. The socket is reused, so the hop limit is set anew before each
// request.
int IcmpV6ServiceEcho(IcmpV6Service* service, const sockaddr_in6& destination, int ttl, int timeoutMs,
                      bool& parsedOne) {
  parsedOne = false;
  if (!service) return 0;
  ::setsockopt(service->socket, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl);
  IcmpOutcome r = Echo(service->socket, reinterpret_cast<const sockaddr*>(&destination), sizeof destination,
                       kV6EchoRequest, kV6EchoReply, kV6TimeExceeded, timeoutMs);
  if (r == IcmpOutcome::kReply || r == IcmpOutcome::kTtlExpired) {
    parsedOne = true;
    return 1;
  }
  return 0;
}

void CloseIcmpV6Service(IcmpV6Service* service) {
  if (!service) return;
  ::close(service->socket);
  delete service;
}

}  // namespace plat
