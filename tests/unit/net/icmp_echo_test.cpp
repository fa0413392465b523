/*
 * Checks both halves of an ICMP echo without a socket: the request bytes that BuildIcmpEchoRequest
 * lays out, and the verdict on a received packet. The IPv4 judge is given a datagram that still
 * carries its IP header, the IPv6 judge just the ICMPv6 message. For echo replies the verdict also
 * depends on the identifier, with 42 passed as ours.
 */
#include "net/icmp_echo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(IcmpEcho, RequestLayoutAndChecksum) {
  unsigned char r[kIcmpEchoRequestSize];
  BuildIcmpEchoRequest(kIcmpEchoRequest, 0x1234, 0xA1B2C3D4, r);
  EXPECT_EQ(r[0], 8);
  EXPECT_EQ(r[1], 0);
  uint16_t id;
  std::memcpy(&id, r + 4, 2);
  EXPECT_EQ(id, 0x1234);
  EXPECT_EQ(r[6] | r[7], 0);  // sequence 0
  uint32_t tick, fill;
  std::memcpy(&tick, r + 8, 4);
  EXPECT_EQ(tick, 0xA1B2C3D4u);
  // Five fill words occupy offsets 12 to 31, right after the tick at 8 to 11.
  for (int i = 0; i < 5; ++i) {
    std::memcpy(&fill, r + 12 + 4 * i, 4);
    EXPECT_EQ(fill, 0xDEADBEEFu);
  }
  // A packet with a correct checksum sums to zero.
  EXPECT_EQ(InternetChecksum(r, sizeof r), 0);

  // RFC 1071 example words 0001 f203 f4f5 f6f7 (big-endian bytes): the sum is ddf2, so the
  // checksum bytes are 22 0d in either byte order of the machine.
  const unsigned char sample[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  uint16_t sum = InternetChecksum(sample, sizeof sample);
  unsigned char bytes[2];
  std::memcpy(bytes, &sum, 2);
  EXPECT_EQ(bytes[0], 0x22);
  EXPECT_EQ(bytes[1], 0x0d);

  BuildIcmpEchoRequest(kIcmp6EchoRequest, 7, 0, r);
  EXPECT_EQ(r[0], 128);
  EXPECT_EQ(r[2] | r[3], 0);  // left to the stack
}

// Builds an IPv4 datagram that is zero apart from the version and length byte, the ICMP type and
// the identifier. Five header words give 0x45 and put the type at offset 20 and the identifier at
// 24. With fewer than 6 ICMP bytes the identifier is left out, as it would not fit.
std::vector<unsigned char> V4Datagram(int headerWords, uint8_t type, uint16_t id, size_t icmpBytes = 8) {
  std::vector<unsigned char> p(static_cast<size_t>(headerWords) * 4 + icmpBytes, 0);
  p[0] = static_cast<unsigned char>(0x40 | headerWords);
  size_t at = static_cast<size_t>(headerWords) * 4;
  if (icmpBytes > 0) p[at] = type;
  if (icmpBytes >= 6) std::memcpy(&p[at + 4], &id, 2);
  return p;
}

TEST(IcmpEcho, JudgingWhatComesBack) {
  struct Case {
    const char* name;
    std::vector<unsigned char> packet;
    EchoVerdict verdict;
  } cases[] = {
      {"our reply", V4Datagram(5, 0, 42), EchoVerdict::kReachable},
      {"our reply after IP options", V4Datagram(6, 0, 42), EchoVerdict::kReachable},
      {"another program's reply", V4Datagram(5, 0, 43), EchoVerdict::kKeepWaiting},
      {"our own request on loopback", V4Datagram(5, 8, 42), EchoVerdict::kKeepWaiting},
      {"time exceeded", V4Datagram(5, 11, 0), EchoVerdict::kReachable},
      {"destination unreachable", V4Datagram(5, 3, 0), EchoVerdict::kUnreachable},
      {"runt", V4Datagram(5, 0, 42, 4), EchoVerdict::kKeepWaiting},
      {"header length below 20", V4Datagram(2, 0, 42, 20), EchoVerdict::kKeepWaiting},
      {"header length beyond the data", V4Datagram(15, 0, 42, 0), EchoVerdict::kKeepWaiting},
      {"nothing", {}, EchoVerdict::kKeepWaiting},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> p = c.packet;
    // The helper made 60 bytes for 15 header words; cutting them to 30 leaves a first byte that
    // claims more header than there is data.
    if (std::string(c.name) == "header length beyond the data") p.resize(30);
    EXPECT_EQ(JudgeIcmpV4Datagram(p.data(), p.size(), 42), c.verdict) << c.name;
  }

  // No IP header here, so the type is at offset 0 and the identifier at 4.
  auto v6 = [](uint8_t type, uint16_t id) {
    std::vector<unsigned char> m(8, 0);
    m[0] = type;
    std::memcpy(&m[4], &id, 2);
    return m;
  };
  struct Case6 {
    std::vector<unsigned char> message;
    EchoVerdict verdict;
  } cases6[] = {
      {v6(129, 42), EchoVerdict::kReachable}, {v6(129, 1), EchoVerdict::kKeepWaiting},
      {v6(128, 42), EchoVerdict::kKeepWaiting}, {v6(3, 0), EchoVerdict::kReachable},
      {v6(1, 0), EchoVerdict::kUnreachable}, {v6(135, 0), EchoVerdict::kKeepWaiting},
  };
  for (const Case6& c : cases6)
    EXPECT_EQ(JudgeIcmpV6Message(c.message.data(), c.message.size(), 42), c.verdict) << int(c.message[0]);
}

}  // namespace
