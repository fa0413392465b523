// Text of containers and values in the diagnostic log.
#include <gtest/gtest.h>

#include <cstring>

#include "settings/container_items.h"
#include "settings/container_text.h"

namespace {

// A cap of -1 means no capability is known and the number is printed plainly. With a capability
// its constant name is used if there is one, otherwise the number. Fixed-point values get at most
// six decimals without trailing zeros, so 1.001953125 prints as 1.001953.
TEST(ContainerText, ValuesByItemTypeAndName) {
  const struct {
    double value;
    int type, cap;
    const char* text;
  } cases[] = {
      {8.5, TWTY_FIX32, -1, "8.5"},
      {300, TWTY_FIX32, -1, "300"},
      {0.333328, TWTY_FIX32, -1, "0.333328"},
      {-1000, TWTY_FIX32, -1, "-1000"},
      {1.001953125, TWTY_FIX32, -1, "1.001953"},
      {2, TWTY_UINT16, ICAP_PIXELTYPE, "TWPT_RGB"},
      {2, TWTY_UINT16, -1, "2"},
      {12, TWTY_UINT16, ICAP_PIXELTYPE, "12"},
      {8, TWTY_UINT16, CAP_LANGUAGE, "8"},  // Italian has no name
      {-1, TWTY_INT16, CAP_LANGUAGE, "TWLG_USERLOCALE"},
      {65535, TWTY_UINT16, CAP_LANGUAGE, "TWLG_USERLOCALE"},
      {3, TWTY_UINT16, ICAP_ORIENTATION, "TWOR_ROT270 (LANDSCAPE)"},
      {8, TWTY_UINT16, ICAP_SUPPORTEDSIZES, "illegal(8)"},
      {53, TWTY_UINT16, ICAP_SUPPORTEDSIZES, "TWSS_BUSINESSCARD"},
      {ICAP_XRESOLUTION, TWTY_UINT16, CAP_SUPPORTEDCAPS, "ICAP_XRESOLUTION"},
      {0x9106, TWTY_UINT16, CAP_SUPPORTEDCAPS, "CAP_0x9106"},
      {1, TWTY_BOOL, -1, "TRUE"},
      {0, TWTY_BOOL, -1, "FALSE"},
      {2, TWTY_BOOL, -1, "2?"},
      {-5, TWTY_INT32, -1, "-5"},
      {4294967295.0, TWTY_UINT32, -1, "4294967295"},
      {3, TWTY_FRAME, -1, "3?"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatValue(c.value, c.type, c.cap), c.text) << c.value;
}

TEST(ContainerText, ContainersOfEveryKind) {
  CCapContainer e = CCapContainer::MakeEnumeration(TWTY_UINT16, TWPT_BW, TWPT_GRAY, TWPT_RGB);
  // Moves the current value away from the default at index 0, so swapped labels in the text would
  // be noticed.
  e.SetCurrentIndex(2);
  EXPECT_EQ(FormatContainer(e, ICAP_PIXELTYPE),
            "uint16 Enum{ TWPT_BW, TWPT_GRAY, TWPT_RGB } Current: TWPT_RGB, Default: TWPT_BW");
  CCapContainer a = CCapContainer::MakeArray(TWTY_UINT16, 2);
  a.SetValue(0, CAP_XFERCOUNT);
  a.SetValue(1, ICAP_UNITS);
  EXPECT_EQ(FormatContainer(a, CAP_SUPPORTEDCAPS), "uint16 Array[ CAP_XFERCOUNT, ICAP_UNITS ]");
  CCapContainer r = CCapContainer::MakeRange(TWTY_UINT16, 0, 2, 1);
  // Index 1 of the range is 0 + 1 * 1 = 1, which is TWSX_FILE. The bounds and the step stay
  // numbers while current and default are printed by name.
  r.SetCurrentIndex(1);
  EXPECT_EQ(FormatContainer(r, ICAP_XFERMECH), "uint16 From 0 To 2 Step 1, Current: TWSX_FILE, Default: TWSX_NATIVE");
  TW_FRAME f{Fix32FromDouble(0), Fix32FromDouble(0.5), Fix32FromDouble(8.5), Fix32FromDouble(11)};
  EXPECT_EQ(FormatContainer(CCapContainer::MakeOneValueFrame(f), ICAP_FRAMES), "frame Frame(0, 0.5, 8.5, 11)");
  EXPECT_EQ(FormatContainer(CCapContainer::MakeOneValueString(TWTY_STR128, "Jane"), CAP_AUTHOR), "str128 \"Jane\"");
  EXPECT_EQ(FormatContainer(CCapContainer::MakeOneValue(TWTY_BOOL, 1), CAP_INDICATORS), "bool TRUE");
  EXPECT_EQ(FormatContainer(CCapContainer(), ICAP_UNITS), "<invalid container>");
}

// The flag decides whether the container is printed after the name. With it set, a null handle
// must give NULL instead of being locked and read.
TEST(ContainerText, TraceTextReadsTheApplicationsContainerSafely) {
  TW_CAPABILITY cap{ICAP_PIXELTYPE, TWON_ONEVALUE, nullptr};
  EXPECT_EQ(FormatCapabilityForTrace(cap, false), "ICAP_PIXELTYPE");
  EXPECT_EQ(FormatCapabilityForTrace(cap, true), "ICAP_PIXELTYPE=NULL");
  CCapContainer::MakeOneValue(TWTY_UINT16, TWPT_RGB).CopyToCapability(cap);
  EXPECT_EQ(FormatCapabilityForTrace(cap, true), "ICAP_PIXELTYPE=uint16 TWPT_RGB");
  // CopyToCapability allocated this handle for the capability, and the test has to free it.
  plat::MemFree(cap.hContainer);
  // An enumeration claiming more items than its handle holds is not read.
  plat::MemHandle h = plat::MemAlloc(16);
  auto* p = static_cast<uint8_t*>(plat::MemLock(h));
  uint16_t type = TWTY_UINT16;
  uint32_t many = 50;
  std::memcpy(p, &type, 2);
  // The item count directly follows the 2-byte item type, with no padding. Fifty 2-byte items need
  // 100 bytes, far more than the 16 allocated.
  std::memcpy(p + 2, &many, 4);
  plat::MemUnlock(h);
  TW_CAPABILITY bad{ICAP_PIXELTYPE, TWON_ENUMERATION, h};
  EXPECT_EQ(FormatCapabilityForTrace(bad, true), "ICAP_PIXELTYPE=<invalid container>");
  plat::MemFree(h);
  // A long list is cut.
  CCapContainer longList = CCapContainer::MakeArray(TWTY_UINT8, 5000);
  // An item takes at least three characters with its separator, so the uncut text would be about
  // 15,000 long. The cut text still states the full count.
  std::string text = FormatContainer(longList, -1);
  EXPECT_NE(text.find(", ... (5000 items) ]"), std::string::npos);
  EXPECT_LT(text.size(), 5000u);
}

}  // namespace
