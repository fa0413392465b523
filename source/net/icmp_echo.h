// ICMP echo packets: building requests and judging what comes back.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kIcmpEchoRequestSize = 32;
constexpr uint8_t kIcmpEchoReply = 0;
constexpr uint8_t kIcmpEchoRequest = 8;
constexpr uint8_t kIcmpTimeExceeded = 11;
constexpr uint8_t kIcmp6EchoRequest = 128;
constexpr uint8_t kIcmp6EchoReply = 129;
constexpr uint8_t kIcmp6DestinationUnreachable = 1;
constexpr uint8_t kIcmp6TimeExceeded = 3;

// RFC 1071 checksum: 16-bit words in machine order added, carries folded twice, complemented.
uint16_t InternetChecksum(const void* data, size_t length);

// The 32-byte echo request: type, code 0, checksum, identifier, sequence 0, the tick count and
// 0xDEADBEEF five times (machine byte order). `type` is 8 for ICMP, 128 for ICMPv6 (whose
// checksum field stays 0: the network stack computes it over its pseudo header).
void BuildIcmpEchoRequest(uint8_t type, uint16_t identifier, uint32_t tick, unsigned char out[kIcmpEchoRequestSize]);

enum class EchoVerdict {
  kReachable,    // our echo reply, or a router's time-exceeded answer
  kKeepWaiting,  // not meant for us (another program's reply, our own request seen on loopback, a runt)
  kUnreachable,  // any other ICMP answer
};

// Judges one datagram read from a raw IPv4 ICMP socket (it starts with the IP header).
EchoVerdict JudgeIcmpV4Datagram(const unsigned char* packet, size_t length, uint16_t identifier);
// Judges one ICMPv6 message (no IP header) read from a raw ICMPv6 socket: our echo reply or a
// time-exceeded answer is reachable, destination-unreachable is not, the rest is not for us.
EchoVerdict JudgeIcmpV6Message(const unsigned char* message, size_t length, uint16_t identifier);
