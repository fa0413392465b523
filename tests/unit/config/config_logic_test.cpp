// The portable rules of the configuration dialogs: counting units by their data source copies,
// numbers typed into edits, the hidden panel's key hold, the connection test's answer, and whether
// a credential can be stored protected.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "config/credentials.h"
#include "config/device_identity.h"
#include "support/leading_number.h"
#include "config/panel_switch.h"
#include "config/unit_count.h"
#include "net/xml_parser.h"

namespace {

std::set<std::string> Copies(const std::string& base, int from, int to, const std::string& ext = ".ds") {
  std::set<std::string> files;
  for (int n = from; n <= to; ++n) files.insert(base + std::to_string(n) + ext);
  return files;
}

TEST(CountUnitCopies, UnbrokenRunOfCopiesBesideTheFile) {
  const std::string dir = "C:\\TWAIN_32\\Talvo\\";
  struct Case {
    const char* what;
    std::string path;
    std::set<std::string> files;
    int expected;
  } cases[] = {
      {"only the data source", dir + "pelvor.ds", {}, 1},
      {"2 and 3, and 5 without 4", dir + "pelvor.ds",
       [&] {
         auto f = Copies(dir + "pelvor", 2, 3);
         f.insert(dir + "pelvor5.ds");
         return f;
       }(),
       3},
      {"all 98", dir + "pelvor.ds", Copies(dir + "pelvor", 2, 98), 98},
      {"never more than 98", dir + "pelvor.ds", Copies(dir + "pelvor", 2, 120), 98},
      {"counted the same from a copy", dir + "pelvor12.ds", Copies(dir + "pelvor", 2, 12), 12},
      {"the extension is matched case-sensitively", dir + "PELVOR.DS", Copies(dir + "PELVOR", 2, 3, ".DS"), 1},
      {"only the final extension counts", "C:\\scan.ds\\pelvor.ds", Copies("C:\\scan.ds\\pelvor", 2, 4), 4},
      {"a gap at 2", dir + "pelvor.ds", Copies(dir + "pelvor", 3, 9), 1},
  };
  for (const Case& c : cases) {
    std::set<std::string> asked;
    int count = CountUnitCopies(c.path, [&](const std::string& p) {
      asked.insert(p);
      return c.files.count(p) != 0;
    });
    EXPECT_EQ(count, c.expected) << c.what;
    EXPECT_LE(asked.size(), 97u) << c.what;
  }
}

TEST(ParseLeadingNumber, LeadingDigitsCount) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"2157", 2157},   {"2158abc", 2158},  {"  80", 80},       {"\t+21", 21},     {"-5", -5},
      {"abc", 0},       {"", 0},            {"  ", 0},          {"-", 0},          {"0", 0},
      {"65536", 65536}, {"99999999999999999999", 2147483647}, {"-99999999999999999999", -2147483647 - 1},
      {"12 34", 12},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLeadingNumber(c.text), c.expected) << '"' << c.text << '"';
}

// Timer ticks every 500 ms: '+' is a tick with Ctrl or Shift held, '-' one without; the result marks
// the ticks at which the panel switches.
std::string Hold(const std::string& ticks) {
  CKeyHoldSwitch keys;
  std::string switched;
  for (char t : ticks) switched += keys.Tick(t == '+') ? 'S' : '.';
  return switched;
}

TEST(KeyHoldSwitch, AboutTwoSecondsSwitchOncePerPress) {
  EXPECT_EQ(Hold("++-++-"), "......");                 // a second, twice: nothing
  EXPECT_EQ(Hold("+++"), "...");                       // a second and a half: nothing yet
  EXPECT_EQ(Hold("++++"), "...S");                     // two seconds: switched
  EXPECT_EQ(Hold("++++++++++++"), "...S........");     // held on: once only
  EXPECT_EQ(Hold("++++-++++"), "...S....S");          // released and held again: back
  EXPECT_EQ(Hold("+++-+++"), ".......");               // broken presses do not add up
}

CXmlElement Body(const std::string& objects) {
  std::string answer =
      "<?xml version=\"1.0\" ?><env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\"><env:Body>"
      "<GetAttributeResponse xmlns=\"http://www.kelvandra.com/2003/12/ssm/management/statusConfig\">" +
      objects + "</GetAttributeResponse></env:Body></env:Envelope>";
  return ParseXmlText(answer.c_str(), "env:Envelope").FindChild("env:Body");
}

TEST(ReadDeviceIdentity, NameAndVendorOfTheFirstOfTwoObjects) {
  const std::string info =
      "<Object name=\"urn:kelvandra:names:ssm:1.0:management:deviceInfo\">"
      "<Attribute name=\"Vendor\">Kelvandra</Attribute><Attribute name=\"Name\">MF 4020</Attribute></Object>";
  const std::string caps = "<Object name=\"urn:kelvandra:names:ssm:1.0:management:scanCapability\"/>";
  std::string name = "stale", vendor = "stale";
  ASSERT_TRUE(ReadDeviceIdentity(Body(info + caps), name, vendor));
  EXPECT_EQ(name, "MF 4020");
  EXPECT_EQ(vendor, "Kelvandra");

  // Missing attributes read as empty texts.
  ASSERT_TRUE(ReadDeviceIdentity(Body("<Object/><Object/>"), name, vendor));
  EXPECT_EQ(name, "");
  EXPECT_EQ(vendor, "");

  // One Object only, no Object, no response, no body: the test fails.
  EXPECT_FALSE(ReadDeviceIdentity(Body(info), name, vendor));
  EXPECT_FALSE(ReadDeviceIdentity(Body(""), name, vendor));
  EXPECT_FALSE(ReadDeviceIdentity(ParseXmlText("<env:Body><Other/></env:Body>"), name, vendor));
  EXPECT_FALSE(ReadDeviceIdentity(CXmlElement(), name, vendor));
}

TEST(CanProtectCredential, FailsOnlyWhenProtectionFailsForATextThatIsNotEmpty) {
  EXPECT_TRUE(CanProtectCredential("secret"));
  SetCredentialProtectorForTest([](const std::string&, std::string&) { return false; });
  EXPECT_FALSE(CanProtectCredential("secret"));
  EXPECT_TRUE(CanProtectCredential(""));
  // What the store would otherwise do with it: store nothing, never the plain text.
  EXPECT_EQ(ProtectCredential("secret"), "");
  SetCredentialProtectorForTest(nullptr);
  EXPECT_TRUE(CanProtectCredential("secret"));
}

}  // namespace
