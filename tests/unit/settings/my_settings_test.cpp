// The product's settings: its constraints, defaults, derived compression, custom capabilities,
// paper rules, and the stored preferences of the scan dialog.
#include <set>

#include "config/profile.h"
#include "platform/registry.h"
#include "settings/my_settings.h"
#include "settings/scan_preferences.h"
#include "ui/stored_preferences.h"
#include "unit/settings/settings_fixture.h"

namespace {

// The fake registry is emptied on both sides of a test, so preferences saved by one test cannot
// reach the next. The base SetUp runs first and the base TearDown last, which keeps the clearing
// and ResetAll inside the time the base fixture is in place.
class MySettingsTest : public SettingsFixture<CMySettings> {
 protected:
  void SetUp() override {
    SettingsFixture<CMySettings>::SetUp();
    plat::fake::ClearRegistry();
    S().ResetAll();
  }
  void TearDown() override {
    plat::fake::ClearRegistry();
    SettingsFixture<CMySettings>::TearDown();
  }
  // The capability id list that CAP_SUPPORTEDCAPS reports.
  std::set<int> SupportedCaps() {
    // Asked through the entry point, so the answer is what an application would see. The set drops
    // order and duplicates, which suits the membership checks made with it.
    CCapContainer caps = Query(MSG_GET, CAP_SUPPORTEDCAPS);
    std::set<int> ids;
    for (int i = 0; i < caps.GetCount(); ++i) ids.insert(caps.GetIntValue(i));
    return ids;
  }
};

TEST_F(MySettingsTest, ProductDefaultsAndSupportedCapabilities) {
  EXPECT_EQ(Current(ICAP_PIXELTYPE), TWPT_BW);
  EXPECT_EQ(Current(ICAP_IMAGEFILEFORMAT), TWFF_TIFF);
  EXPECT_EQ(Current(ICAP_BITDEPTH), 1);
  EXPECT_EQ(Current(ICAP_ORIENTATION), TWOR_ROT0);
  EXPECT_EQ(Current(ICAP_XRESOLUTION), 300);
  double batch = 0;
  ASSERT_TRUE(S().LookupDefault(CAP_MAXBATCHBUFFERS, batch));
  EXPECT_EQ(batch, 500);
  std::set<int> caps = SupportedCaps();
  // The element type is spelled out because a bare braced list in a range-for must deduce one
  // common type, which the constants would otherwise have to share.
  for (int cap : std::initializer_list<int>{ICAP_MINIMUMWIDTH, ICAP_BRIGHTNESS, CAP_FEEDERENABLED, CAP_AUTOFEED, ICAP_FRAMES, CAP_CUSTOMDSDATA,
                  CUSTCAP_DEVICENAME, CUSTCAP_SHARPNESS, CUSTCAP_PAPERMODE}) {
    EXPECT_TRUE(caps.count(cap)) << std::hex << cap;
  }
  EXPECT_FALSE(caps.count(CUSTCAP_BLEEDTHRUREMOVAL)) << "registered only for scanners that have it";
  CCapContainer sizes = S().m_supportedSizes;
  std::vector<int> order;
  for (int i = 0; i < sizes.GetCount(); ++i) order.push_back(sizes.GetIntValue(i));
  // Compared as a vector, so a size that is added, dropped or merely moved fails the test.
  EXPECT_EQ(order, (std::vector<int>{0, 3, 4, 9, 10, 1, 2, 11, 5, 6, 7, 29, 13}));
}

TEST_F(MySettingsTest, DeviceNameComesFromTheProbe) {
  // Starting from a text the settings would not return tells an empty answer apart from a call
  // that left the string untouched.
  std::string name = "unread";
  ASSERT_TRUE(Query(MSG_GETCURRENT, CUSTCAP_DEVICENAME).GetString(0, name));
  EXPECT_EQ(name, "") << "no attributes read yet";
  // The probe changes after a query has already been answered, so the name must be read at query
  // time and not kept from the first answer.
  Probe().deviceName = "MX-3100";
  ASSERT_TRUE(Query(MSG_GET, CUSTCAP_DEVICENAME).GetString(0, name));
  EXPECT_EQ(name, "MX-3100");
  S().SetProbe(nullptr);
  ASSERT_TRUE(Query(MSG_GETCURRENT, CUSTCAP_DEVICENAME).GetString(0, name));
  EXPECT_EQ(name, "");
}

TEST_F(MySettingsTest, PixelTypeFollowsColourCapability) {
  CCapContainer types = Query(MSG_GET, ICAP_PIXELTYPE);
  EXPECT_EQ(types.GetCount(), 1) << "a scanner that does not scan in colour offers black and white only";
  // Without colour the capability is still there but restricted: 1 is refused as a bad value,
  // while 0 below is accepted.
  EXPECT_EQ(SetOne(CUSTCAP_AUTOPIXELTYPE, TWTY_BOOL, 1), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);
  EXPECT_EQ(SetOne(CUSTCAP_AUTOPIXELTYPE, TWTY_BOOL, 0), TWRC_SUCCESS);

  // Set directly with no ResetAll after it, so the list of offered pixel types has to be built
  // from the flag when the query arrives.
  S().m_bColorCapable = true;
  EXPECT_EQ(Query(MSG_GET, ICAP_PIXELTYPE).GetCount(), 3);
  EXPECT_EQ(SetOne(CUSTCAP_AUTOPIXELTYPE, TWTY_BOOL, 1), TWRC_SUCCESS);
  EXPECT_TRUE(S().m_bAutoPixelType);
  // Black and white is also the product default, so the MSG_SET itself must end the automatic
  // choice, whether or not a colour type is chosen.
  EXPECT_EQ(SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWRC_SUCCESS);
  EXPECT_FALSE(S().m_bAutoPixelType) << "choosing a pixel type ends the automatic choice";
}

// The rows share one settings object and build on each other: the refused 1300 expects -1100, left
// by the row before it. For brightness, 100 goes down to 0 and 130 up to 250, the nearer multiple
// of 250 in both cases, and TWRC_CHECKSTATUS tells the application that its value was altered.
TEST_F(MySettingsTest, BrightnessSnapsSharpnessDoesNot) {
  struct Case {
    int cap, itemType;
    double value;
    TW_UINT16 rc;
    double stored;
  } cases[] = {
      {ICAP_BRIGHTNESS, TWTY_FIX32, 100, TWRC_CHECKSTATUS, 0},
      {ICAP_BRIGHTNESS, TWTY_FIX32, 130, TWRC_CHECKSTATUS, 250},
      {ICAP_BRIGHTNESS, TWTY_FIX32, 500, TWRC_SUCCESS, 500},
      {CUSTCAP_SHARPNESS, TWTY_INT16, 123, TWRC_SUCCESS, 123},
      {CUSTCAP_SHARPNESS, TWTY_INT16, -1100, TWRC_SUCCESS, -1100},
      {CUSTCAP_SHARPNESS, TWTY_INT16, 1300, TWRC_FAILURE, -1100},
      {CUSTCAP_SATURATION, TWTY_INT16, 1000, TWRC_SUCCESS, 1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetOne(static_cast<TW_UINT16>(c.cap), c.itemType, c.value), c.rc) << std::hex << c.cap << " " << c.value;
    EXPECT_EQ(Current(c.cap), c.stored) << std::hex << c.cap << " " << c.value;
  }
  // The last row succeeded, so the condition code of the refused row is gone; the refusal is
  // repeated below to read it.
  EXPECT_EQ(Cc(), TWCC_SUCCESS);
  SetOne(CUSTCAP_SHARPNESS, TWTY_INT16, 1300);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);
}

// Rows differ so that each input matters: black-and-white TIFF gives no compression by native
// transfer but Group 4 by file, grey instead of black and white turns TIFF to JPEG, and BMP by
// file gives none.
TEST_F(MySettingsTest, CompressionIsDerivedFromMechanismFormatAndPixelType) {
  S().m_bColorCapable = true;
  struct Case {
    int mech, format, pixelType, compression;
  } cases[] = {
      {TWSX_NATIVE, TWFF_TIFF, TWPT_BW, TWCP_NONE},  {TWSX_MEMORY, TWFF_JFIF, TWPT_RGB, TWCP_NONE},
      {TWSX_FILE, TWFF_TIFF, TWPT_BW, TWCP_GROUP4},  {TWSX_FILE, TWFF_TIFF, TWPT_GRAY, TWCP_JPEG},
      {TWSX_FILE, TWFF_JFIF, TWPT_GRAY, TWCP_JPEG},  {TWSX_FILE, TWFF_BMP, TWPT_RGB, TWCP_NONE},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SetOne(ICAP_XFERMECH, TWTY_UINT16, c.mech), TWRC_SUCCESS);
    ASSERT_EQ(SetOne(ICAP_PIXELTYPE, TWTY_UINT16, c.pixelType), TWRC_SUCCESS);
    ASSERT_EQ(SetOne(ICAP_IMAGEFILEFORMAT, TWTY_UINT16, c.format), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_COMPRESSION), c.compression) << c.mech << " " << c.format << " " << c.pixelType;
    // An application may confirm the derived value but not replace it. LZW is not the derived
    // result of any row, so it must be refused in all of them.
    EXPECT_EQ(SetOne(ICAP_COMPRESSION, TWTY_UINT16, c.compression), TWRC_SUCCESS);
    EXPECT_EQ(SetOne(ICAP_COMPRESSION, TWTY_UINT16, TWCP_LZW), TWRC_FAILURE);
    EXPECT_EQ(Cc(), TWCC_BADVALUE);
  }
}

TEST_F(MySettingsTest, PaperSizeOrientationAndBorderDetection) {
  ASSERT_EQ(SetOne(ICAP_ORIENTATION, TWTY_UINT16, TWOR_ROT270), TWRC_SUCCESS);
  ASSERT_EQ(SetOne(ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_A4), TWRC_SUCCESS);
  EXPECT_EQ(Current(ICAP_ORIENTATION), TWOR_ROT270) << "A4 fits long edge first";
  ASSERT_EQ(SetOne(ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_A3), TWRC_SUCCESS);
  EXPECT_EQ(Current(ICAP_ORIENTATION), TWOR_ROT0) << "A3 is longer than the scanner is wide";

  // Turned away from TWOR_ROT0 again, so that the TWOR_ROT0 expected below is the work of border
  // detection and not left over from choosing A3.
  ASSERT_EQ(SetOne(ICAP_ORIENTATION, TWTY_UINT16, TWOR_ROT270), TWRC_SUCCESS);
  ASSERT_EQ(SetOne(ICAP_AUTOMATICBORDERDETECTION, TWTY_BOOL, 1), TWRC_SUCCESS);
  EXPECT_EQ(Current(ICAP_SUPPORTEDSIZES), TWSS_NONE);
  EXPECT_EQ(Current(ICAP_ORIENTATION), TWOR_ROT0);
  // A copy is converted, so the layout held by the settings keeps its own units.
  FrameRecord frame = S().m_layout.Frame;
  frame.ConvertTo(TWUN_CENTIMETERS);
  EXPECT_NEAR(frame.Right - frame.Left, 29.70001, 1e-3);
  // A3 is 29.7 by 42.0 cm, so the height shows that the frame has opened beyond the A3 page chosen
  // earlier.
  EXPECT_NEAR(frame.Bottom - frame.Top, 43.20001, 1e-3);
}

TEST_F(MySettingsTest, FeederSwitchClearsAutomaticSourceAndDuplex) {
  EXPECT_EQ(SetOne(CAP_FEEDERENABLED, TWTY_BOOL, 0), TWRC_FAILURE) << "the feeder cannot be switched off";
  EXPECT_EQ(Cc(), TWCC_BADVALUE);
  S().SetFeederSupport(true, true, true);
  S().SetDuplexSupport(true);
  // Resetting comes before the automatic source and duplex are switched on, so it cannot be what
  // clears them; the feeder must still be on when duplex is enabled.
  S().ResetAll();
  S().m_bAutoPaperSource = true;
  ASSERT_EQ(SetOne(CAP_DUPLEXENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
  ASSERT_EQ(SetOne(CAP_FEEDERENABLED, TWTY_BOOL, 0), TWRC_SUCCESS);
  EXPECT_FALSE(S().m_bAutoPaperSource);
  EXPECT_FALSE(S().m_bDuplexEnabled);
}

TEST_F(MySettingsTest, ScalingQueriesAgreeOnTheRangesGrid) {
  // 1.0 (the default) lies on the grid; a percentage the scan dialog took is named by its step.
  for (double set : {1.0, 0.70, 1.01, 1.001953125, 4.0, 0.25, 3.333}) {
    SCOPED_TRACE(set);
    S().SetXScaling(set);
    CCapContainer range = Query(MSG_GET, ICAP_XSCALING);
    ASSERT_TRUE(range.IsRange());
    EXPECT_DOUBLE_EQ(range.GetStep(), 1.0 / 1024);
    const double named = range.GetCurrentValue();
    // Half a step is the most that rounding to the nearest grid point can be off. For 0.70, 0.70 *
    // 1024 = 716.8, so step 717 is named, about 0.7002.
    EXPECT_NEAR(named, set, 1.0 / 2048);
    EXPECT_GE(range.Find(named), 0) << "the current value lies on the grid";
    // Exact equality is possible because a multiple of 1/1024 is a whole number of the 1/65536
    // units of a TW_FIX32.
    EXPECT_EQ(Query(MSG_GETCURRENT, ICAP_XSCALING).GetValue(0), named);
    EXPECT_EQ(range.GetDefaultValue(), 1.0);
    EXPECT_EQ(Query(MSG_GETDEFAULT, ICAP_XSCALING).GetValue(0), 1.0);
    // Queries must not write the rounded value back: 0.70 stays 0.70 in the settings although the
    // answers name 717/1024.
    EXPECT_DOUBLE_EQ(S().m_xScaling, set) << "the job keeps the percentage as given";
  }
  // A value of the earlier 5/1024 grid, as an application may have stored it, comes back as it is;
  // one beyond the range is refused, as before.
  ASSERT_EQ(SetOne(ICAP_XSCALING, TWTY_FIX32, 1.001953125), TWRC_SUCCESS);
  EXPECT_EQ(Query(MSG_GETCURRENT, ICAP_XSCALING).GetValue(0), 1.001953125);
  EXPECT_EQ(SetOne(ICAP_XSCALING, TWTY_FIX32, 10), TWRC_FAILURE);
  EXPECT_DOUBLE_EQ(S().m_xScaling, 1.001953125);
}

// Dialog index and capability value swap 0 and 1: index 0 is stored as 1, and capability value 0
// reads back as index 1. Passing one where the other is meant selects the wrong mode.
TEST_F(MySettingsTest, PaperModeMapsBetweenDialogAndCapability) {
  S().SetPaperMode(0);
  EXPECT_EQ(S().m_nPaperMode, 1);
  EXPECT_EQ(S().GetPaperMode(), 0);
  S().SetPaperMode(7);
  EXPECT_EQ(S().m_nPaperMode, 1) << "an unknown index changes nothing";
  ASSERT_EQ(SetOne(CUSTCAP_PAPERMODE, TWTY_UINT16, 0), TWRC_SUCCESS);
  EXPECT_EQ(S().GetPaperMode(), 1);
  S().SetPaperMode(2);
  EXPECT_EQ(S().GetPaperMode(), 2);
}

// The dialog side of the stored preferences.
class FakePreferenceDialog : public IPreferenceDialog {
 public:
  bool WasSetByApplication(int cap) const override { return setCaps.count(cap) != 0; }
  double CustomWidth() const override { return width; }
  double CustomHeight() const override { return height; }
  void ShowCustomSize(const std::string& w, const std::string& h) override {
    shownWidth = w;
    shownHeight = h;
  }
  // Capabilities listed here count as set by the application; left empty, no preference is held
  // back on restoring.
  std::set<int> setCaps;
  double width = 8.5, height = 11;
  std::string shownWidth, shownHeight;
};

TEST_F(MySettingsTest, EmptyProfileRestoresTheDefaultPreferences) {
  // Automatic pixel type is expected below, and MSG_SET refuses it for a scanner without colour.
  S().m_bColorCapable = true;
  FakePreferenceDialog dialog;
  EXPECT_EQ(RestoreScanPreferences(S(), "Unit1", dialog), 0);
  EXPECT_EQ(S().m_nPixelType, TWPT_BW);
  EXPECT_TRUE(S().m_bAutoPixelType);
  EXPECT_TRUE(S().m_bFeederEnabled);
  EXPECT_TRUE(S().m_bAutoPaperSource);
  EXPECT_FALSE(S().m_bDuplexEnabled);
  EXPECT_DOUBLE_EQ(S().GetXResolution(TWUN_INCHES), 300);
  // Differs from the TWOR_ROT0 that ResetAll leaves, so the preference defaults are a set of their
  // own, and the rotation angle has to move along with the orientation.
  EXPECT_EQ(S().m_nOrientation, TWOR_ROT270);
  EXPECT_DOUBLE_EQ(S().m_rotation, 270);
  EXPECT_EQ(S().m_nSupportedSize, TWSS_A4) << "the locale's paper size";
  EXPECT_EQ(S().GetPaperMode(), 1);
  EXPECT_EQ(S().m_brightness, 0);
  EXPECT_EQ(S().m_contrast, 0);
  EXPECT_EQ(S().m_nSharpness, 0);
  EXPECT_EQ(S().m_nSaturation, 0);
  EXPECT_FALSE(S().m_bAutoBright || S().m_bAutoContrast || S().m_bAutoSharpness || S().m_bAutoSaturation);
  EXPECT_DOUBLE_EQ(S().m_xScaling, 1);
  EXPECT_DOUBLE_EQ(S().m_yScaling, 1);
}

TEST_F(MySettingsTest, SavedPreferencesComeBackUnlessTheApplicationSetTheCapability) {
  S().m_bColorCapable = true;
  FakePreferenceDialog dialog;
  S().m_bBackgroundElimination = true;
  S().SetPixelType(TWPT_GRAY);
  S().m_nSharpness = 500;
  S().SetSupportedSize(TWSS_NONE);
  S().SetPaperMode(1);
  dialog.width = 20.5;
  dialog.height = 25.25;
  SavePreferences(S(), "Unit2", dialog);
  // The empty fallback makes a missing entry fail here. The stored text is "20.5", while the
  // dialog is later shown two decimals, "20.50".
  EXPECT_EQ(ReadProfileText("Unit2", "Frame.Right", ""), "20.5");

  S().ResetAll();
  // Flag and sharpness are put to values other than the saved ones, so what is found after
  // restoring cannot be left over from before the save.
  S().m_bBackgroundElimination = false;
  S().m_nSharpness = 0;
  // A fresh dialog starts at 8.5 by 11 with no shown texts, so 20.50 and 25.25 can come only from
  // the stored profile.
  FakePreferenceDialog next;
  next.setCaps = {CUSTCAP_SHARPNESS};
  EXPECT_EQ(RestoreScanPreferences(S(), "Unit2", next), 0);
  EXPECT_TRUE(S().m_bBackgroundElimination);
  EXPECT_EQ(S().m_nPixelType, TWPT_GRAY);
  // 500 was saved, so a restore that ignored the application's choice would show up here as 500.
  EXPECT_EQ(S().m_nSharpness, 0) << "the application set sharpness";
  EXPECT_EQ(S().m_nSupportedSize, TWSS_NONE);
  EXPECT_EQ(next.shownWidth, "20.50");
  EXPECT_EQ(next.shownHeight, "25.25");
}

}  // namespace
