// Live checks on loopback. Raw sockets need administrator (root) rights; these tests run as
// root here. Without those rights they are skipped.
#include "net/ping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "net/local_address.h"
#include "net/ping_messages.h"
#include "platform/icmp_service.h"
#include "platform/paths.h"
#include "platform/sockets.h"
#include "support/log.h"
#include "unit/log_sandbox.h"
#ifndef _WIN32
#include <ifaddrs.h>
#include <net/if.h>
#endif


namespace {

// Tries the same kind of socket the ping needs, so the tests depend on the actual rights of the
// process and not on a guess from the user name.
bool CanOpenRaw(int family, int protocol) {
  plat::socket_t s = ::socket(family, SOCK_RAW, protocol);
  if (s == plat::kInvalidSocket) return false;
  plat::CloseSocket(s);
  return true;
}

// A listening TCP socket on a loopback address, for the local-address connection.
class Listener {
 public:
  // The port in the zeroed address is 0, so the system picks a free one and getsockname reads it
  // back. If a step fails, port() stays 0, which tests can assert on. With listening false the
  // port is bound but refuses connections.
  explicit Listener(bool ipv6, bool listening = true) {
    s_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_storage a{};
    plat::socklen_type len;
    if (ipv6) {
      auto* a6 = reinterpret_cast<sockaddr_in6*>(&a);
      a6->sin6_family = AF_INET6;
      // Bound to any address, not just loopback, because the scoped-address test connects to a
      // link-local address of this machine.
      a6->sin6_addr = in6addr_any;
      len = sizeof *a6;
    } else {
      auto* a4 = reinterpret_cast<sockaddr_in*>(&a);
      a4->sin_family = AF_INET;
      a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a4;
    }
    if (::bind(s_, reinterpret_cast<sockaddr*>(&a), len) == 0 && (!listening || ::listen(s_, 4) == 0) &&
        ::getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  }
  ~Listener() { plat::CloseSocket(s_); }
  int port() const { return port_; }

 private:
  plat::socket_t s_;
  int port_ = 0;
};

// Collects what the ping reports in two places: messages meant for the user arrive in messages_,
// one per line, and log lines go to the sandbox read by Log().
class PingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.Enter("ping");
    SetPingInfoMessageSink([this](const std::string& text) { messages_ += text + "\n"; });
  }
  // The sink captures this fixture, so it must be detached before the fixture is destroyed; a
  // later ping would otherwise call into a dead object. The text provider is reset too, so that no
  // test inherits another's texts.
  void TearDown() override {
    SetPingInfoMessageSink(nullptr);
    SetPingResourceTextProvider(nullptr);
    log_.Leave();
  }
  std::string Log() {
    std::string text = log_.Text();
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());  // Windows text mode
    return text;
  }
  plat::SocketLibrary library_;
  CLogSandbox log_;
  std::string messages_;
};

TEST_F(PingTest, LoopbackAnswers) {
  if (!CanOpenRaw(AF_INET, IPPROTO_ICMP)) GTEST_SKIP() << "no raw-socket rights";
  EXPECT_TRUE(Ping("127.0.0.1"));
  EXPECT_TRUE(Ping("localhost"));  // names are resolved for the ping
  EXPECT_EQ(messages_, "");
}

// IPv6 echo goes through the system's ICMPv6 service, else a raw ICMPv6 socket; with neither
// (Wine has no ICMPv6 service and no raw ICMPv6 sockets), message 232 is shown and the answer
// is false.
TEST_F(PingTest, IPv6LoopbackAnswersWhereAnEchoPathExists) {
  plat::IcmpV6Service* service = plat::OpenIcmpV6Service();
  // Either path is enough for an answer, so the expectations below follow what this machine
  // offers.
  const bool echoPath = service != nullptr || CanOpenRaw(AF_INET6, IPPROTO_ICMPV6);
  plat::CloseIcmpV6Service(service);
  // Texts for other ids are empty, so seeing "text 232" proves which message was asked for.
  SetPingResourceTextProvider([](int id) { return id == kMsgIcmpV6Unavailable ? std::string("text 232") : ""; });
  EXPECT_EQ(Ping("::1"), echoPath);
  EXPECT_EQ(messages_, echoPath ? "" : "text 232\n");
  Listener v6(true);
  // The listener accepts connections in either case. An empty result without an echo path shows
  // that a failed ping ends the search before an address is reported.
  EXPECT_EQ(FindLocalAddress("::1", v6.port()), echoPath ? "::1" : "");
}

TEST_F(PingTest, UnresolvableTextsAnswerFalse) {
  // 192.168.0.300 is no dotted address: it is resolved as a name, and there is no such name.
  EXPECT_FALSE(Ping("192.168.0.300"));
  // The .invalid top-level domain is reserved and has no hosts, so this lookup fails on networks
  // with DNS as well.
  EXPECT_FALSE(Ping("no-such-scanner.invalid"));
  EXPECT_FALSE(Ping("::g"));
  std::string log = Log();
  EXPECT_NE(log.find("Failed to resolve 192.168.0.300\n"), std::string::npos);
  EXPECT_NE(log.find("Failed to resolve no-such-scanner.invalid\n"), std::string::npos);
}

TEST_F(PingTest, WithoutRawSocketTheSystemIcmpServiceIsUsed) {
#ifdef _WIN32
  const bool serviceAvailable = true;  // the ICMP helper library
#else
  // Whether a process may open an ICMP datagram socket depends on the system's settings, so the
  // test probes for it and then expects Ping to agree.
  plat::socket_t probe = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  const bool serviceAvailable = probe != plat::kInvalidSocket;
  plat::CloseSocket(probe);
#endif
  PingOptions noRaw;
  noRaw.useRawSocket = false;
  EXPECT_EQ(Ping("127.0.0.1", noRaw), serviceAvailable);
  std::string log = Log();
  EXPECT_NE(log.find("Using the ICMP service for 127.0.0.1\n"), std::string::npos);
  if (!serviceAvailable) {
    EXPECT_NE(log.find("ICMP service unavailable.\n"), std::string::npos);
  }
}

TEST_F(PingTest, IPv6WithoutAnyEchoServiceShowsMessage232) {
  plat::IcmpV6Service* service = plat::OpenIcmpV6Service();
  plat::CloseIcmpV6Service(service);
  if (service) GTEST_SKIP() << "the ICMPv6 service is available here";
  SetPingResourceTextProvider([](int id) { return id == kMsgIcmpV6Unavailable ? std::string("text 232") : ""; });
  PingOptions noRaw;
  noRaw.useRawSocket = false;
  EXPECT_FALSE(Ping("::1", noRaw));
  EXPECT_EQ(messages_, "text 232\n");
  // Without a provider, the built-in text is shown.
  SetPingResourceTextProvider(nullptr);
  // The sink appends, so the first ping's text has to go before the built-in text is checked.
  messages_.clear();
  EXPECT_FALSE(Ping("::1", noRaw));
  EXPECT_NE(messages_.find("IPv6"), std::string::npos);
}

TEST_F(PingTest, LocalAddressTowardsLoopback) {
  Listener v4(false), v6(true);
  ASSERT_NE(v4.port(), 0);
  ASSERT_NE(v6.port(), 0);
  std::string address;
  // This function only connects and does not ping, so this part of the test runs without
  // raw-socket rights.
  EXPECT_TRUE(LocalAddressTowards("::1", v6.port(), address));
  EXPECT_EQ(address, "::1");
  EXPECT_TRUE(LocalAddressTowards("127.0.0.1", v4.port(), address));
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_FALSE(LocalAddressTowards("::g", v6.port(), address));

  // FindLocalAddress pings first and needs the rights. A plain return keeps the checks already
  // made, where a skip would mark the whole test as skipped.
  if (!CanOpenRaw(AF_INET, IPPROTO_ICMP)) return;
  EXPECT_EQ(FindLocalAddress("127.0.0.1", v4.port()), "127.0.0.1");
  // A name pings, but the connection takes dotted addresses only.
  EXPECT_EQ(FindLocalAddress("localhost", v4.port()), "");
  std::string log = Log();
  EXPECT_NE(log.find("getaddrinfo(::g) failed - invalid address?\n"), std::string::npos);
  EXPECT_NE(log.find("ping 127.0.0.1 successful. Our addr = 127.0.0.1.\n"), std::string::npos);
  EXPECT_NE(log.find("connect to localhost failed.\n"), std::string::npos);
  // Ping and connection are judged separately: the host answered, so the line says successful, but
  // the failed connection leaves the address empty.
  EXPECT_NE(log.find("ping localhost successful. Our addr = .\n"), std::string::npos);
}

TEST_F(PingTest, LocalAddressFailures) {
  EXPECT_EQ(FindLocalAddress("no-such-scanner.invalid", 80), "");
  std::string log = Log();
  EXPECT_NE(log.find("ping no-such-scanner.invalid, no reply.\n"), std::string::npos);
  if (!CanOpenRaw(AF_INET, IPPROTO_ICMP)) return;
  // Reachable, but nothing listens on the port (bound, not listening).
  Listener bound(false, false);
  // The socket keeps the port reserved while the test runs, so no other program can start
  // listening there and make the connection succeed.
  EXPECT_EQ(FindLocalAddress("127.0.0.1", bound.port()), "");
  // Log() returns a copy, so it must be read again to see lines written since.
  log = Log();
  EXPECT_NE(log.find("connect to 127.0.0.1 failed.\n"), std::string::npos);
  EXPECT_NE(log.find("ping 127.0.0.1 successful. Our addr = .\n"), std::string::npos);
}

#ifndef _WIN32
TEST_F(PingTest, ScopedIPv6AddressYieldsTheLocalAddressWithoutScope) {
  if (!CanOpenRaw(AF_INET6, IPPROTO_ICMPV6)) GTEST_SKIP() << "no raw-socket rights";
  // A link-local address of this machine, written with its scope.
  std::string address;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i && address.empty(); i = i->ifa_next) {
      // An interface without an address has a null ifa_addr, so that test must come before the
      // family is read.
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET6) continue;
      auto* a = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
      if (!IN6_IS_ADDR_LINKLOCAL(&a->sin6_addr)) continue;
      char text[INET6_ADDRSTRLEN];
      ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
      // A link-local address is only meaningful together with its interface, so the name is
      // appended after a percent sign.
      address = std::string(text) + "%" + i->ifa_name;
    }
    ::freeifaddrs(list);
  }
  if (address.empty()) GTEST_SKIP() << "no link-local address here";
  Listener v6(true);
  std::string local = FindLocalAddress(address, v6.port());
  // The expected result is the text before the percent sign.
  EXPECT_EQ(local, address.substr(0, address.find('%')));
}
#endif

}  // namespace
