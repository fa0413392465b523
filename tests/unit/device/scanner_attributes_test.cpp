// The scanner's attributes from canned GetAttribute answers, and what they make the settings offer.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "device/scanner_attributes.h"
#include "net/xml_parser.h"
#include "settings/capability_types.h"
#include "settings/my_settings.h"

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;
using Objects = std::vector<std::pair<std::string, Attributes>>;

// Writes an object list as a SOAP answer, parses it and gives the body element to
// ReadDeviceAttributes, which fills a DeviceAttributes. ApplyDeviceAttributes then carries those
// texts into a CMySettings, where resolutions, pixel types and capabilities are checked. The flag
// for overlapped support is a separate argument, worked out from the version text by
// HasOverlappedSupport or given directly. Types of custom capabilities live outside the settings
// object, so the test that counts on an empty table clears it before and after.
const char kDeviceInfo[] = "urn:kelvandra:names:ssm:1.0:management:deviceInfo";
const char kScanCapability[] = "urn:kelvandra:names:ssm:1.0:management:scanCapability";

// The body element of an answer as the scanner writes it.
CXmlElement Body(const Objects& objects, const char* response = "GetAttributeResponse",
                 const char* body = "env:Body") {
  // Names and values go into the markup unescaped. A case can therefore pass a character reference
  // such as &#32; through to the parser, but a value holding a bare < would break the document.
  std::string text = "<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n<" + std::string(body) +
                     ">\r\n<" + response + " xmlns=\"http://www.kelvandra.com/2003/12/ssm/management/statusConfig\">";
  for (const auto& [name, attributes] : objects) {
    text += "\r\n<Object name=\"" + name + "\">";
    for (const auto& [attr, value] : attributes) text += "<Attribute name=\"" + attr + "\">" + value + "</Attribute>";
    text += "</Object>";
  }
  text += std::string("\r\n</") + response + ">\r\n</" + body + ">\r\n</env:Envelope>\r\n";
  // The lookup uses the same qualified name that was written, so a case passing "Body" gives the
  // reader the element without its env prefix.
  return ParseXmlText(text.c_str()).FindChild(body);
}

// The description object comes first and the abilities second, the order that ReadDeviceAttributes
// is tested with.
Objects Scanner(const std::string& sjfi, const std::string& color, const std::string& resolution,
                const std::string& duplex) {
  return {{kDeviceInfo,
           {{"Name", "TX-4020"}, {"Vendor", "Kelvandra"}, {"ServiceIdentifier", "svc-17"}, {"Version", "2.1"},
            {"SJFIVersion", sjfi}}},
          {kScanCapability,
           {{"ColorMode", color}, {"Resolution", resolution}, {"Duplex", duplex}, {"FileFormat", "TIFF,JPEG"}}}};
}

TEST(DeviceAttributesTest, ReadsTheDescriptionAndTheAbilitiesFromTheFirstTwoObjects) {
  DeviceAttributes a;
  ASSERT_TRUE(ReadDeviceAttributes(Body(Scanner("3.0.10", "color", "600", "true")), a));
  EXPECT_EQ(a.name, "TX-4020");
  EXPECT_EQ(a.vendor, "Kelvandra");
  EXPECT_EQ(a.serviceId, "svc-17");
  EXPECT_EQ(a.version, "2.1");
  EXPECT_EQ(a.sjfiVersion, "3.0.10");
  EXPECT_EQ(a.colorModes, "color");
  EXPECT_EQ(a.resolutions, "600");
  EXPECT_EQ(a.duplex, "true");
  EXPECT_EQ(a.fileFormats, "TIFF,JPEG");

  // Attribute names are compared without regard to case; missing ones and a missing second
  // object read as empty texts.
  ASSERT_TRUE(ReadDeviceAttributes(Body({{kDeviceInfo, {{"NAME", "Lower"}, {"sjfiversion", "4.0.0"}}}}), a));
  EXPECT_EQ(a.name, "Lower");
  EXPECT_EQ(a.sjfiVersion, "4.0.0");
  // The same struct held "Kelvandra" from the read above, so an empty vendor shows that a new read
  // clears old values as well as filling new ones.
  EXPECT_EQ(a.vendor, "");
  EXPECT_EQ(a.colorModes, "");
  EXPECT_EQ(a.resolutions, "");

  // An answer of another shape is no answer.
  EXPECT_FALSE(ReadDeviceAttributes(Body(Scanner("3.0.10", "color", "600", "true"), "GetJobListResponse"), a));
  // Here the response name is right and the body element lacks its prefix, so the body's name is
  // checked too.
  EXPECT_FALSE(ReadDeviceAttributes(Body(Scanner("3.0.10", "color", "600", "true"), "GetAttributeResponse", "Body"), a));
  EXPECT_FALSE(ReadDeviceAttributes(CXmlElement(), a));
}

// The parts compare as numbers, not as text: 3.0.9 lies below 3.0.10 although "9" sorts after "1".
// A leading blank, a trailing letter and a fourth part are tolerated; a missing, negative or
// non-numeric part among the first three means no support. A number too large for an int still
// counts as high.
TEST(DeviceAttributesTest, OverlappedSupportComesWithVersionThreeZeroTen) {
  const struct {
    const char* version;
    bool overlapped;
  } cases[] = {
      {"3.0.9", false},  {"3.0.10", true},   {"3.1.0", true},       {"4.0.0", true},  {"2.9.99", false},
      {"3.0.10b", true}, {" 3.0.12", true},  {"3.0", false},        {"3", false},     {"", false},
      {"abc", false},    {"3.x.10", false},  {"-3.0.10", false},    {"3..10", false}, {"99999999999.0.0", true},
      {"3.0.-10", false}, {"3.0.10.7", true},
  };
  for (const auto& c : cases) EXPECT_EQ(HasOverlappedSupport(c.version), c.overlapped) << "\"" << c.version << "\"";
}

TEST(DeviceAttributesTest, TheScannersAbilitiesBecomeTheOfferedSettings) {
  const struct {
    const char* sjfi;
    const char* color;
    const char* resolution;
    const char* duplex;
    // The current resolution is 300 unless the native one is lower: 600 gives 300, while 200 stays
    // 200.
    double native, current;
    // Three pixel types need the whole color text to be "color" in any case; "color,grayscale"
    // gives one.
    int pixelTypes;
    // Unlike the color text, the duplex text is case-sensitive: "TRUE" leaves duplex unsupported.
    bool duplexSupported;
  } cases[] = {
      {"3.0.10", "color", "600", "true", 600, 300, 3, true},
      {"3.0.10", "COLOR", "200", "TRUE", 200, 200, 3, false},
      {"3.0.9", "Color", "600x600 dpi", "false", 600, 300, 3, false},
      {"3.0.9", "monochrome", "300", "true", 300, 300, 1, true},
      {"3.0.9", "color,grayscale", "400", "", 400, 300, 1, false},
      // No resolution named: the native resolution stays unknown rather than 0 dpi.
      {"3.0.9", "", "", "", -1, 300, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.color) + " " + c.resolution + " " + c.duplex);
    CMySettings s;
    s.ResetAll();
    DeviceAttributes a;
    ASSERT_TRUE(ReadDeviceAttributes(Body(Scanner(c.sjfi, c.color, c.resolution, c.duplex)), a));
    // The flag comes from the row's version here, as opposed to the next test, which sets it by
    // hand.
    ApplyDeviceAttributes(a, HasOverlappedSupport(a.sjfiVersion), s);
    EXPECT_DOUBLE_EQ(s.GetXNativeResolution(TWUN_INCHES), c.native);
    EXPECT_DOUBLE_EQ(s.GetYNativeResolution(TWUN_INCHES), c.native);
    EXPECT_DOUBLE_EQ(s.GetXResolution(TWUN_INCHES), c.current);
    CCapContainer types;
    ASSERT_TRUE(s.GetConstraint(ICAP_PIXELTYPE, types));
    EXPECT_EQ(types.GetCount(), c.pixelTypes);
    EXPECT_EQ(s.IsCapSupported(CAP_DUPLEX), c.duplexSupported);
    EXPECT_EQ(s.IsCapSupported(CAP_DUPLEXENABLED), c.duplexSupported);
    // Automatic choice of the pixel type is allowed just where three types are on offer.
    EXPECT_EQ(s.IsValueAllowed(CUSTCAP_AUTOPIXELTYPE, 1), c.pixelTypes == 3);
  }
}

TEST(DeviceAttributesTest, OverlappedScannersDetectPaperAndOfferTheirOwnCapabilities) {
  CMySettings with;
  with.ResetAll();
  DeviceAttributes a;
  ASSERT_TRUE(ReadDeviceAttributes(Body(Scanner("3.0.10", "color", "600", "true")), a));
  ApplyDeviceAttributes(a, true, with);
  EXPECT_TRUE(with.m_bPaperDetectable);
  EXPECT_TRUE(with.m_bFeederSelectable);
  EXPECT_TRUE(with.IsCapSupported(CUSTCAP_BLEEDTHRUREMOVAL));
  EXPECT_TRUE(with.IsCapSupported(CUSTCAP_AUTOPAPERSOURCE));
  int itemType = 0;
  // The lookup takes no settings object, so it shows that applying the attributes also registered
  // the capability's type.
  EXPECT_EQ(GetCapTypeInfo(CUSTCAP_BLEEDTHRUREMOVAL, itemType), kSetOneValue);
  EXPECT_EQ(itemType, TWTY_BOOL);

  CMySettings without;
  without.ResetAll();
  // Set to false first, so that the true expected below must come from ApplyDeviceAttributes and
  // not from a default.
  without.m_bAutoPaperSource = false;
  // The attributes still carry version 3.0.10; the outcome follows the flag, not the version text.
  ApplyDeviceAttributes(a, false, without);
  EXPECT_FALSE(without.m_bPaperDetectable);
  EXPECT_TRUE(without.m_bAutoPaperSource);
  EXPECT_FALSE(without.m_bFeederSelectable);
  EXPECT_FALSE(without.IsCapSupported(CUSTCAP_BLEEDTHRUREMOVAL));
  EXPECT_FALSE(without.IsCapSupported(CUSTCAP_AUTOPAPERSOURCE));
}

TEST(DeviceAttributesTest, ReadingTheAttributesAgainAndAgainLeavesRoomInTheCustomCapabilityTable) {
  ClearCustomCapRegistry();
  CMySettings s;
  DeviceAttributes a;
  ASSERT_TRUE(ReadDeviceAttributes(Body(Scanner("3.0.10", "color", "600", "true")), a));
  // If each round took new entries for the same ids, 300 rounds could fill the table and the
  // registration below would be lost.
  for (int i = 0; i < 300; ++i) ApplyDeviceAttributes(a, true, s);
  // A capability registered afterwards still finds a place.
  RegisterCustomCapType(0x9300, TWTY_INT32, kSetOneValue);
  int itemType = 0;
  EXPECT_EQ(GetCapTypeInfo(0x9300, itemType), kSetOneValue);
  EXPECT_EQ(itemType, TWTY_INT32);
  // Registering an id again changes nothing.
  RegisterCustomCapType(0x9300, TWTY_STR32, 0);
  EXPECT_EQ(GetCapTypeInfo(0x9300, itemType), kSetOneValue);
  EXPECT_EQ(itemType, TWTY_INT32);
  ClearCustomCapRegistry();
}

TEST(DeviceAttributesTest, TheFeederAnswerIsFoundWhereTheStatusObjectKeepsIt) {
  const Objects status = {{kScannerStatusObject, {{"DADFOriginalExist", "true&#32;"}}}};
  std::string value;
  EXPECT_EQ(ReadOriginalsInFeeder(Body(status), value), FeederAnswer::kFound);
  // The reference is decoded and the blank is kept, so a caller comparing with "true" has to allow
  // for it.
  EXPECT_EQ(value, "true ");
  EXPECT_EQ(ReadOriginalsInFeeder(Body(status, "GetJobListResponse"), value), FeederAnswer::kNoResponse);
  // The attribute sits in another object here and does not count; the search goes by object name
  // first.
  EXPECT_EQ(ReadOriginalsInFeeder(Body({{kDeviceInfo, {{"DADFOriginalExist", "true"}}}}), value),
            FeederAnswer::kNoStatusObject);
  EXPECT_EQ(ReadOriginalsInFeeder(Body({{kScannerStatusObject, {{"Other", "true"}}}}), value),
            FeederAnswer::kNoAttribute);
  // The status object need not be the first.
  EXPECT_EQ(ReadOriginalsInFeeder(
                Body({{kDeviceInfo, {{"Name", "x"}}}, {kScannerStatusObject, {{"DADFOriginalExist", "false"}}}}), value),
            FeederAnswer::kFound);
  // kFound tells that the attribute was present, not that paper is there: "false" is found as
  // well.
  EXPECT_EQ(value, "false");
}

// Reading stops at the first character after the digits, so "600x600" gives 600. Text without a
// leading number gives 0, a negative one too, and a number too large is held at the int maximum.
TEST(DeviceAttributesTest, LeadingResolution) {
  const struct {
    const char* text;
    int dpi;
  } cases[] = {{"600", 600}, {" 1200,600,300", 1200}, {"600x600", 600}, {"", 0}, {"dpi", 0}, {"-300", 0},
               {"99999999999", 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(LeadingResolution(c.text), c.dpi) << c.text;
}

}  // namespace
