// Address arguments of PORT and EPRT, the PASV and EPSV replies, and host comparison.
#include "net/ftp/ftp_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ftp::CFtpEndpoint;

// The last two fields are the port's high and low byte: 4,1 is 4 * 256 + 1 = 1025. Parsing is
// strict: exactly six fields, none above 255, no blank, sign or four-digit field, and port 0 is
// refused.
TEST(FtpAddress, ParsesPortArguments) {
  struct Case {
    const char* arg;
    bool ok;
    const char* address;
    unsigned port;
  } cases[] = {
      {"127,0,0,1,4,1", true, "127.0.0.1", 1025},
      {"192,168,1,20,255,255", true, "192.168.1.20", 65535},
      {"127,0,0,1,0,21", true, "127.0.0.1", 21},
      {"127,0,0,1,0,0", false, "", 0},
      {"256,0,0,1,4,1", false, "", 0},
      {"127,0,0,1,4", false, "", 0},
      {"127,0,0,1,4,1,1", false, "", 0},
      {"127,0,0,1,4,", false, "", 0},
      {"127, 0,0,1,4,1", false, "", 0},
      {"+127,0,0,1,4,1", false, "", 0},
      {"0127,0,0,1,4,1", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    CFtpEndpoint ep;
    EXPECT_EQ(ftp::ParsePortArgument(c.arg, ep), c.ok) << c.arg;
    if (c.ok) {
      EXPECT_EQ(ep.AddressText(), c.address) << c.arg;
      EXPECT_EQ(ep.Port(), c.port) << c.arg;
    }
  }
}

// The first character of the argument is the delimiter, so '!' serves as well as '|'. The address
// must be a literal of the family that the protocol number names, and the closing delimiter is
// required.
TEST(FtpAddress, ParsesEprtArguments) {
  struct Case {
    const char* arg;
    bool ok;
    bool protocolKnown;
    const char* address;
    unsigned port;
  } cases[] = {
      {"|1|127.0.0.1|6446|", true, true, "127.0.0.1", 6446},
      {"|2|::1|6446|", true, true, "::1", 6446},
      {"!1!10.0.0.5!2000!", true, true, "10.0.0.5", 2000},
      {"|2|::ffff:127.0.0.1|5000|", true, true, "127.0.0.1", 5000},
      {"|3|127.0.0.1|6446|", false, false, "", 0},
      {"|1|::1|6446|", false, true, "", 0},
      {"|2|127.0.0.1|6446|", false, true, "", 0},
      {"|1|127.0.0.1|70000|", false, true, "", 0},
      {"|1|127.0.0.1|0|", false, true, "", 0},
      {"|1|127.0.0.1|6446", false, true, "", 0},
      {"1|1|127.0.0.1|6446|1", false, true, "", 0},
      {"|1|localhost|6446|", false, true, "", 0},
      {"|1|127.0.0.1|6446|x|", false, true, "", 0},
      {"|2|fe80::1%eth0|6446|", false, true, "", 0},
  };
  for (const Case& c : cases) {
    CFtpEndpoint ep;
    // Preset to true, so the row with protocol 3 passes only if the parser clears it. The other
    // refusals must leave it true, which lets a caller tell an unknown protocol from a malformed
    // argument.
    bool known = true;
    EXPECT_EQ(ftp::ParseEprtArgument(c.arg, ep, known), c.ok) << c.arg;
    EXPECT_EQ(known, c.protocolKnown) << c.arg;
    if (c.ok) {
      EXPECT_EQ(ep.AddressText(), c.address) << c.arg;
      EXPECT_EQ(ep.Port(), c.port) << c.arg;
    }
  }
}

// SameHost ignores the port (21 against 5000 here) and treats an IPv4-mapped IPv6 address as the
// plain IPv4 one, in both directions.
TEST(FtpAddress, ComparesHostsAcrossMappedAddresses) {
  CFtpEndpoint v4, mapped, other, v6, v6other;
  ASSERT_TRUE(CFtpEndpoint::FromText("127.0.0.1", 21, v4));
  ASSERT_TRUE(CFtpEndpoint::FromText("::ffff:127.0.0.1", 5000, mapped));
  ASSERT_TRUE(CFtpEndpoint::FromText("127.0.0.2", 21, other));
  ASSERT_TRUE(CFtpEndpoint::FromText("::1", 21, v6));
  ASSERT_TRUE(CFtpEndpoint::FromText("::2", 21, v6other));
  EXPECT_TRUE(v4.SameHost(mapped));
  EXPECT_TRUE(mapped.SameHost(v4));
  EXPECT_FALSE(v4.SameHost(other));
  EXPECT_FALSE(v4.SameHost(v6));
  EXPECT_TRUE(v6.SameHost(v6));
  EXPECT_FALSE(v6.SameHost(v6other));
  // An endpoint that was not filled in matches no real host.
  EXPECT_FALSE(v4.SameHost(CFtpEndpoint()));
  EXPECT_EQ(v6.ToText(), "[::1]:21");
  EXPECT_EQ(mapped.ToText(), "127.0.0.1:5000");
  // A host name is refused, not resolved. v4 is the output here and is not used again.
  EXPECT_FALSE(CFtpEndpoint::FromText("example.org", 0, v4));
}

TEST(FtpAddress, FormatsPassiveReplies) {
  const uint8_t v4[4] = {192, 168, 0, 7};
  // 2157 is 8 * 256 + 109, hence the last two numbers.
  EXPECT_EQ(ftp::FormatPasvReply(v4, 2157), "227 Entering Passive Mode (192,168,0,7,8,109).");
  EXPECT_EQ(ftp::FormatEpsvReply(100), "229 Entering Extended Passive Mode (|||100|)");
}

}  // namespace
