// ICMP echo through the system's ICMP service, for programs without raw-socket rights: the ICMP
// helper library on Windows (IcmpSendEcho, Icmp6SendEcho2), unprivileged ICMP datagram sockets
// elsewhere. The sockets library must be started.
#pragma once
#include "platform/sockets.h"

namespace plat {

enum class IcmpOutcome {
  kReply,        // an echo reply came back
  kTtlExpired,   // a router on the path answered "time exceeded"
  kNoReply,      // nothing (or another error) within the time-out
  kUnavailable,  // the service cannot be used here
};

// One IPv4 echo with the given time-to-live, waiting up to timeoutMs.
IcmpOutcome IcmpServiceEchoV4(const in_addr& destination, int ttl, int timeoutMs);

// The IPv6 echo service: open once, echo up to a few times, close.
struct IcmpV6Service;
// Null when the service cannot be opened.
IcmpV6Service* OpenIcmpV6Service();
// One echo with no payload; returns the number of replies received (any status), and sets
// `parsedOne` when the reply buffer holds exactly one parsed reply.
int IcmpV6ServiceEcho(IcmpV6Service* service, const sockaddr_in6& destination, int ttl, int timeoutMs,
                      bool& parsedOne);
void CloseIcmpV6Service(IcmpV6Service* service);

}  // namespace plat
