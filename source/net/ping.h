// Reachability of a scanner by ICMP echo. The sockets library must be started.
#pragma once
#include <string>

struct PingOptions {
  // false: skip the raw socket and use the system's ICMP service straight away, as happens when
  // the user lacks the rights for raw sockets.
  bool useRawSocket = true;
};

// True when the host answered: our echo reply, or a router's "time exceeded". An IPv4 dotted
// address or a host name is pinged over ICMP; any ':' in the text selects ICMPv6.
bool Ping(const std::string& host, const PingOptions& options = {});
