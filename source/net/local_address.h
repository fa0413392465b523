// The PC's own address on the network path to a scanner.
#pragma once
#include <string>
#include <vector>

#include "net/ping.h"

// Pings the host, then opens a TCP connection to host:port and returns the numeric local
// address of that connection (an IPv6 address without its scope), or "" on any failure. An
// IPv4 host must be given as a dotted address: names are not resolved for the connection.
std::string FindLocalAddress(const std::string& host, int port, const PingOptions& pingOptions = {});

// The connection part of FindLocalAddress, without the ping: false when it gave up before
// connecting (no address, no socket); otherwise true, with `address` empty after a failed
// connect.
bool LocalAddressTowards(const std::string& host, int port, std::string& address);

// The numeric addresses (IPv4 or IPv6, without scope) that the host's address text stands for: the
// address itself when it is numeric, else what the system's resolver answers. Empty when none.
std::vector<std::string> NumericAddressesOf(const std::string& host);
