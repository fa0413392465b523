/*
 * Builds echo requests and judges what comes back. The identifier is copied in and out of packets
 * in the same host byte order, so the comparison needs no conversion. Messages that are too short
 * or carry another identifier in an echo reply yield kKeepWaiting, which lets the caller go on
 * reading.
 */
#include "net/icmp_echo.h"

#include <cstring>

uint16_t InternetChecksum(const void* data, size_t length) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t sum = 0;
  while (length > 1) {
    uint16_t word;
    std::memcpy(&word, p, 2);
    sum += word;
    p += 2;
    length -= 2;
  }
  if (length == 1) {
    uint16_t word = 0;
    std::memcpy(&word, p, 1);
    sum += word;
  }
  // Folds the carries back in twice, since the first fold can carry again: 0x2FFFF becomes
  // 0x10001, then 0x10002, whose low 16 bits are 2, and the result is 0xFFFD.
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return static_cast<uint16_t>(~sum);
}

void BuildIcmpEchoRequest(uint8_t type, uint16_t identifier, uint32_t tick, unsigned char out[kIcmpEchoRequestSize]) {
  std::memset(out, 0, kIcmpEchoRequestSize);
  out[0] = type;
  out[1] = 0;
  std::memcpy(out + 4, &identifier, 2);
  std::memcpy(out + 8, &tick, 4);
  const uint32_t pattern = 0xDEADBEEF;
  for (int i = 0; i < 5; ++i) std::memcpy(out + 12 + 4 * i, &pattern, 4);
  // The ICMPv6 checksum also covers the IP addresses, which are not known here, so the field stays
  // zero.
  if (type == kIcmp6EchoRequest) return;
  // The checksum field must still be zero while the sum is taken.
  uint16_t checksum = InternetChecksum(out, kIcmpEchoRequestSize);
  std::memcpy(out + 2, &checksum, 2);
}

namespace {
EchoVerdict JudgeIcmpV4(const unsigned char* icmp, size_t length, uint16_t identifier) {
  if (length < 8) return EchoVerdict::kKeepWaiting;
  switch (icmp[0]) {
    case kIcmpEchoReply: {
      uint16_t id;
      std::memcpy(&id, icmp + 4, 2);
      return id == identifier ? EchoVerdict::kReachable : EchoVerdict::kKeepWaiting;
    }
    case kIcmpEchoRequest:  // a raw socket also sees requests, our own among them on loopback
      return EchoVerdict::kKeepWaiting;
    // A router on the way answered; such a message has no identifier at offset 4 to compare.
    case kIcmpTimeExceeded:
      return EchoVerdict::kReachable;
    default:
      return EchoVerdict::kUnreachable;
  }
}
}  // namespace

EchoVerdict JudgeIcmpV4Datagram(const unsigned char* packet, size_t length, uint16_t identifier) {
  if (length < 20) return EchoVerdict::kKeepWaiting;
  // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
  size_t headerLength = static_cast<size_t>(packet[0] & 15) * 4;
  if (headerLength < 20 || length < headerLength) return EchoVerdict::kKeepWaiting;
  return JudgeIcmpV4(packet + headerLength, length - headerLength, identifier);
}

// Expects the message to start at the ICMPv6 header, with no IP header to skip.
EchoVerdict JudgeIcmpV6Message(const unsigned char* message, size_t length, uint16_t identifier) {
  if (length < 8) return EchoVerdict::kKeepWaiting;
  switch (message[0]) {
    case kIcmp6EchoReply: {
      uint16_t id;
      std::memcpy(&id, message + 4, 2);
      return id == identifier ? EchoVerdict::kReachable : EchoVerdict::kKeepWaiting;
    }
    case kIcmp6TimeExceeded:
      return EchoVerdict::kReachable;
    case kIcmp6DestinationUnreachable:
      return EchoVerdict::kUnreachable;
    default:  // neighbour discovery, router advertisements, our own request on loopback ...
      return EchoVerdict::kKeepWaiting;
  }
}
