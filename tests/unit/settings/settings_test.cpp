// The settings model: supported capabilities, current values and defaults, allowed values and the
// rules of every setter.
#include "unit/settings/settings_fixture.h"

#include <algorithm>

#include "settings/units.h"

namespace {

// The size check and the loops work together: 18 distinct names, each found in a set of 18, leave
// no room for an unexpected capability. A capability added to the generic settings must therefore
// be added here too. The second half repeats the check on the container an application receives,
// so the set and the array cannot drift apart.
TEST_F(GenericSettingsTest, GenericSettingsOfferEighteenCapabilities) {
  const int expected[] = {ICAP_UNITS,         CAP_DEVICEONLINE,  CAP_SUPPORTEDCAPS, CAP_UICONTROLLABLE,
                          CAP_XFERCOUNT,      ICAP_COMPRESSION,  ICAP_PLANARCHUNKY, ICAP_PHYSICALHEIGHT,
                          ICAP_PHYSICALWIDTH, ICAP_PIXELFLAVOR,  ICAP_BITORDER,     ICAP_PIXELTYPE,
                          ICAP_BITDEPTH,      ICAP_XFERMECH,     ICAP_XRESOLUTION,  ICAP_YRESOLUTION,
                          CAP_INDICATORS,     ICAP_IMAGEFILEFORMAT};
  EXPECT_EQ(S().m_supportedCaps.size(), 18u);
  for (int cap : expected) EXPECT_TRUE(S().IsCapSupported(cap)) << CapabilityName(cap);
  CCapContainer caps;
  S().GetSupportedCapsArray(caps);
  EXPECT_TRUE(caps.IsArray());
  EXPECT_EQ(caps.GetItemType(), TWTY_UINT16);
  ASSERT_EQ(caps.GetCount(), 18);
  for (int cap : expected) EXPECT_GE(caps.Find(cap), 0) << CapabilityName(cap);
}

TEST_F(GenericSettingsTest, CustomDataIsOnOnlyWhereTheCapabilityIsOffered) {
  // The source core serves DAT_CUSTOMDSDATA only while this reads 1.
  EXPECT_EQ(Current(CAP_CUSTOMDSDATA), 0);
  // Nothing sets a value here: the reading itself follows from the list of supported capabilities,
  // so adding the capability is what turns 0 into 1.
  S().AddSupportedCap(CAP_CUSTOMDSDATA);
  EXPECT_EQ(Current(CAP_CUSTOMDSDATA), 1);
  // This one reads 1 although it is not among the eighteen capabilities these settings start with.
  EXPECT_EQ(Current(CAP_ENABLEDSUIONLY), 1);
}

// The default is worked out from the locale at every lookup, not once at construction, which is
// why one settings object can give a new answer in each round. Letter, legal and A3 have their own
// locale numbers; 0 and 2 stand for numbers without a match and fall back to A4.
TEST_F(GenericSettingsTest, LocalePaperSizeGivesTheDefaultPaperSize) {
  const struct {
    int locale, twss;
  } cases[] = {{1, TWSS_USLETTER}, {5, TWSS_USLEGAL}, {8, TWSS_A3}, {9, TWSS_A4}, {0, TWSS_A4}, {2, TWSS_A4}};
  for (const auto& c : cases) {
    plat::fake::SetUserPaperSize(c.locale);
    // Starting from -1 makes sure that a lookup which leaves the output untouched cannot pass as a
    // paper size.
    double def = -1;
    ASSERT_TRUE(S().LookupDefault(ICAP_SUPPORTEDSIZES, def));
    EXPECT_EQ(def, c.twss) << "locale paper " << c.locale;
    EXPECT_NE(Log().find("LOCALE_IPAPERSIZE => " + std::to_string(c.locale) + "\n"), std::string::npos);
  }
}

TEST_F(ScannerSettingsTest, ResolutionsReadInTheCurrentUnits) {
  EXPECT_EQ(Current(ICAP_XRESOLUTION), 300);
  // Changing the units converts what is read, not what is stored: 300 per inch is 300 / 2.54 =
  // 118.1102 per centimetre and reads as 118.11. The current value, the default and the allowed
  // list all have to follow the same rounding, or a caller could not match one against the other.
  ASSERT_TRUE(S().SetUnits(TWUN_CENTIMETERS));
  EXPECT_DOUBLE_EQ(Current(ICAP_XRESOLUTION), 118.11);
  EXPECT_DOUBLE_EQ(Current(ICAP_YRESOLUTION), 118.11);
  double def;
  ASSERT_TRUE(S().LookupDefault(ICAP_XRESOLUTION, def));
  EXPECT_DOUBLE_EQ(def, 118.11);
  // The allowed list holds each resolution as it reads in centimetres, the current one included.
  CCapContainer list;
  ASSERT_TRUE(S().GetConstraint(ICAP_XRESOLUTION, list));
  ASSERT_EQ(list.GetCount(), 4);
  const double perCm[] = {78.74, 118.11, 157.48, 236.22};
  // The container holds TW_FIX32 numbers with a 16-bit fraction, so 78.74 comes back only to
  // within 1/65536. The four entries are 200, 300, 400 and 600 per inch.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(list.GetValue(i), perCm[i], 1.0 / 65536) << i;
  // 118.11 per centimetre is 299.999 per inch, not 300 at TW_FIX32 precision, but it is what 300
  // reads in centimetres: given back, it sets 300 again. Values in between do not.
  EXPECT_TRUE(S().SetXResolution(118.11, TWUN_CENTIMETERS));
  EXPECT_EQ(S().GetXResolution(TWUN_INCHES), 300);
  // 118.2 per centimetre is about 300.23 per inch, too far from 300 to be taken for it.
  EXPECT_FALSE(S().SetXResolution(118.2, TWUN_CENTIMETERS));
  // The unrounded quotient 157.4803 is accepted as well as the listed 157.48, so a caller may do
  // its own conversion.
  EXPECT_TRUE(S().SetXResolution(400 / 2.54, TWUN_CENTIMETERS));
  EXPECT_EQ(S().GetXResolution(TWUN_INCHES), 400);
  EXPECT_EQ(S().GetYResolution(TWUN_INCHES), 300) << "only X was set";
  // Every value the list offers in centimetres (TW_FIX32 values) can be set in centimetres.
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(S().SetYResolution(list.GetValue(i), TWUN_CENTIMETERS)) << list.GetValue(i);
    // Checking the index and not just the result shows that the value selected its own entry and
    // not a neighbour.
    EXPECT_EQ(S().m_yResolutions.GetCurrentIndex(), i);
  }
  // Pixels have no resolution of their own.
  ASSERT_TRUE(S().SetUnits(TWUN_PIXELS));
  // The reading is a constant 1 in pixels. The allowed list shrinks to that one value, and a real
  // resolution such as 300 is refused because it cannot be related to inches.
  EXPECT_EQ(Current(ICAP_XRESOLUTION), 1);
  ASSERT_TRUE(S().GetConstraint(ICAP_XRESOLUTION, list));
  EXPECT_TRUE(list.IsOneValue());
  EXPECT_EQ(list.GetValue(0), 1);
  EXPECT_FALSE(S().SetXResolution(300, TWUN_PIXELS));
}

TEST_F(ScannerSettingsTest, ResolutionResetAndMarksWorkInCentimetres) {
  // Both axes start away from the default of 300, otherwise the reset below would have nothing to
  // show.
  ASSERT_TRUE(S().SetResolution(600, TWUN_INCHES));
  ASSERT_TRUE(S().SetUnits(TWUN_CENTIMETERS));
  // The default reads 118.11 per centimetre; resetting sets the listed resolution it stands for.
  EXPECT_TRUE(S().ResetCapability(ICAP_XRESOLUTION));
  EXPECT_EQ(S().GetXResolution(TWUN_INCHES), 300);
  // Resetting the X capability also brings Y back from 600, unlike SetXResolution, which leaves Y
  // alone.
  EXPECT_EQ(S().GetYResolution(TWUN_INCHES), 300);
  // The answer to MSG_GET marks the list's own current and default although 118.11 is not listed.
  CCapContainer answer;
  ASSERT_TRUE(S().GetCapability(ICAP_XRESOLUTION, answer));
  // Index 1 is 300 in the list 200, 300, 400, 600. The positions must be carried over from the
  // inch list, since a search for the rounded 118.11 among TW_FIX32 values would find no exact
  // match.
  EXPECT_EQ(answer.GetCurrentIndex(), 1);
  EXPECT_EQ(answer.GetDefaultIndex(), 1);
}

// The last argument of ConvertLength is a resolution in pixels per inch and matters only when one
// side is pixels, so the other cases pass 0. For example 2.54 cm is one inch, which at 300 per
// inch makes 300 pixels.
TEST(Units, LengthAndResolutionConversions) {
  EXPECT_DOUBLE_EQ(ConvertLength(8.5, TWUN_INCHES, TWUN_CENTIMETERS, 0), 21.59);
  EXPECT_DOUBLE_EQ(ConvertLength(72, TWUN_POINTS, TWUN_PICAS, 0), 6);
  EXPECT_DOUBLE_EQ(ConvertLength(1, TWUN_INCHES, TWUN_TWIPS, 0), 1440);
  EXPECT_DOUBLE_EQ(ConvertLength(2.54, TWUN_CENTIMETERS, TWUN_PIXELS, 300), 300);
  EXPECT_DOUBLE_EQ(ConvertLength(600, TWUN_PIXELS, TWUN_INCHES, 300), 2);
  // Without a resolution this would be a division by zero, so the answer is 0.
  EXPECT_EQ(ConvertLength(600, TWUN_PIXELS, TWUN_INCHES, 0), 0) << "no resolution, no length";
  // Equal units return the number as it is, even for pixels with no resolution.
  EXPECT_EQ(ConvertLength(5, TWUN_PIXELS, TWUN_PIXELS, 0), 5);
  EXPECT_DOUBLE_EQ(ConvertResolution(300, TWUN_INCHES, TWUN_CENTIMETERS), 118.11);
  EXPECT_DOUBLE_EQ(ConvertResolution(118.11, TWUN_CENTIMETERS, TWUN_INCHES), 299.999);
  EXPECT_DOUBLE_EQ(ConvertResolution(300, TWUN_INCHES, TWUN_POINTS), 300.0 / 72);  // fourth decimal rounds up
  EXPECT_EQ(ConvertResolution(300, TWUN_INCHES, TWUN_PIXELS), 1);
  // Pixels carry no information about inches, so the result is -1, which matches no real
  // resolution. The list conversion at the end of this test gives the same -1 for its entries.
  EXPECT_EQ(ConvertResolution(300, TWUN_PIXELS, TWUN_INCHES), -1);
  CCapContainer list = CCapContainer::MakeEnumeration(TWTY_FIX32, 200, 300);
  CCapContainer perCm = ConvertResolutionList(list, TWUN_INCHES, TWUN_CENTIMETERS);
  EXPECT_NEAR(perCm.GetValue(1), 118.11, 0.001);
  EXPECT_EQ(list.GetValue(1), 300) << "the list itself is not changed";
  EXPECT_EQ(ConvertResolutionList(list, TWUN_PIXELS, TWUN_INCHES).GetValue(0), -1);
}

// Orientations are counted in quarter turns and wrapped into 0 to 3. Negative input needs care,
// since % in C++ keeps the sign: -6 % 4 is -2, and 4 must be added to reach the stored 2.
TEST_F(ScannerSettingsTest, OrientationAndRotationRules) {
  const struct {
    int in, stored;
    const char* log;
  } orientations[] = {{5, 1, "SetOrientation(TWOR_ROT90)\n"},
                      {-1, 3, "SetOrientation(TWOR_ROT270)\n"},
                      {4, 0, "SetOrientation(TWOR_ROT0)\n"},
                      {-6, 2, "SetOrientation(TWOR_ROT180)\n"}};
  for (const auto& o : orientations) {
    EXPECT_TRUE(S().SetOrientation(o.in));
    EXPECT_EQ(S().m_nOrientation, o.stored) << o.in;
    EXPECT_NE(Log().find(o.log), std::string::npos) << o.in;
  }
  // The order of the rows matters, because a rejected angle must leave what the row before it
  // stored: 45 leaves 90. Angles are rounded to whole degrees before the test for a multiple of
  // 90, so 359.6 becomes 360, and full turns are not taken out: 720 stays 720.
  const struct {
    double in;
    bool accepted;
    double stored;
  } rotations[] = {{90.4, true, 90}, {45, false, 90}, {359.6, true, 360}, {720, true, 720},
                   {-0.4, true, 0}, {-90, false, 0}, {-90.5, true, 359910}, {89.4, false, 359910}};
  for (const auto& r : rotations) {
    EXPECT_EQ(S().SetRotation(r.in), r.accepted) << r.in;
    EXPECT_EQ(S().m_rotation, r.stored) << r.in;
    // The text is read once and kept, since both checks below need it. Log() has to return just
    // what was added since the last read; otherwise the rejection of 45 would still be found when
    // 359.6 is accepted.
    std::string log = Log();
    EXPECT_NE(log.find("SetRotation("), std::string::npos);
    EXPECT_EQ(log.find("rejected - not multiple of 90\n") != std::string::npos, !r.accepted) << r.in;
  }
}

TEST_F(ScannerSettingsTest, PixelTypeBringsBitDepthAndFileFormatAlong) {
  // JPEG is chosen while the pixel type is still colour, so that the change to black and white has
  // a format to replace.
  ASSERT_TRUE(S().SetValue(ICAP_IMAGEFILEFORMAT, TWFF_JFIF));
  ASSERT_EQ(S().m_nPixelType, TWPT_RGB);
  EXPECT_TRUE(S().SetPixelType(TWPT_BW));
  EXPECT_EQ(S().m_nBitDepth, 1);
  EXPECT_EQ(S().m_nFileFormat, TWFF_BMP) << "JPEG files hold no black and white";
  // 5 fits no pixel type and is written straight into the field as a marker: if setting the same
  // type ran the whole update again, it would turn back into 1.
  S().m_nBitDepth = 5;
  EXPECT_TRUE(S().SetPixelType(TWPT_BW));
  EXPECT_EQ(S().m_nBitDepth, 5) << "the same pixel type again changes nothing";
  // The file format is accepted here although the pixel type is black and white; the two are
  // matched when the pixel type changes. This prepares the next step, where going to grey must
  // leave JPEG in place.
  ASSERT_TRUE(S().SetValue(ICAP_IMAGEFILEFORMAT, TWFF_JFIF));
  EXPECT_TRUE(S().SetValue(ICAP_PIXELTYPE, TWPT_GRAY));
  EXPECT_EQ(S().m_nBitDepth, 8);
  EXPECT_EQ(S().m_nFileFormat, TWFF_JFIF);
  CCapContainer depths;
  ASSERT_TRUE(S().GetConstraint(ICAP_BITDEPTH, depths));
  // The depth is fixed by the pixel type, so the list offers exactly one value and it moves along
  // with the type: 1 for black and white, 8 for grey.
  EXPECT_EQ(depths.GetCount(), 1);
  EXPECT_EQ(depths.GetValue(0), 8);
}

TEST_F(ScannerSettingsTest, PaperSizeSetsItsFrameAndBorderDetectionTheWholeArea) {
  // Paper size and border detection exclude each other, and whichever is set last wins. The flag
  // is switched on by hand so that choosing A4 has something to clear.
  S().m_bAutoBorderDetection = true;
  ASSERT_TRUE(S().SetSupportedSize(TWSS_A4));
  // This is a reference into the settings, not a copy, so the checks further down see each later
  // change of the frame.
  const FrameRecord& f = S().m_layout.Frame;
  EXPECT_EQ(f.Unit, TWUN_CENTIMETERS);
  EXPECT_EQ(f.Left, 0);
  EXPECT_EQ(f.Top, 0);
  EXPECT_NEAR(f.Right, 21.0, 1e-9);
  EXPECT_NEAR(f.Bottom, 29.7, 1e-9);
  EXPECT_FALSE(S().m_bAutoBorderDetection);
  ASSERT_TRUE(S().SetValue(ICAP_SUPPORTEDSIZES, TWSS_USLETTER));
  // The frame keeps the unit its paper is defined in, inches for letter and centimetres for A4,
  // whatever the current units are. Code that reads the edges must read the unit with them.
  EXPECT_EQ(f.Unit, TWUN_INCHES);
  EXPECT_EQ(f.Right, 8.5);
  EXPECT_EQ(f.Bottom, 11);
  ASSERT_TRUE(S().SetValue(ICAP_AUTOMATICBORDERDETECTION, 1));
  EXPECT_TRUE(S().m_bAutoBorderDetection);
  // Border detection drops the paper size and opens the frame to the full physical area, the same
  // 29.70001 by 43.20001 cm that the physical size capabilities report.
  EXPECT_EQ(S().m_nSupportedSize, TWSS_NONE);
  EXPECT_EQ(f.Unit, TWUN_CENTIMETERS);
  EXPECT_EQ(f.Right, 29.70001);
  EXPECT_EQ(f.Bottom, 43.20001);
}

TEST_F(ScannerSettingsTest, ImageLayoutMovesOnlyANegativeOrigin) {
  LayoutRecord l;
  l.Frame = {-0.5, 1, 5, 6, TWUN_INCHES};
  l.DocumentNumber = 4;
  // Only the negative edge is moved, to 0; the frame is not shifted, so Right stays 5 and the
  // width shrinks from 5.5 to 5. TWRC_CHECKSTATUS tells the caller that the stored layout differs
  // from the one it passed.
  EXPECT_EQ(S().SetImageLayout(l), TWRC_CHECKSTATUS);
  EXPECT_EQ(S().m_layout.Frame.Left, 0);
  EXPECT_EQ(S().m_layout.Frame.Top, 1);
  EXPECT_EQ(S().m_layout.Frame.Right, 5);
  EXPECT_EQ(S().m_layout.DocumentNumber, 4u);
  l.Frame = {1, -2, 5, 6, TWUN_INCHES};
  EXPECT_EQ(S().SetImageLayout(l), TWRC_CHECKSTATUS);
  EXPECT_EQ(S().m_layout.Frame.Top, 0);
  l.Frame = {0, 0, 99, 99, TWUN_CENTIMETERS};  // larger than the physical area
  // The size is not checked against the scanner and the unit is stored as given, so TWRC_SUCCESS
  // does not mean that the frame fits on the glass.
  EXPECT_EQ(S().SetImageLayout(l), TWRC_SUCCESS);
  EXPECT_EQ(S().m_layout.Frame.Right, 99);
  EXPECT_EQ(S().m_layout.Frame.Unit, TWUN_CENTIMETERS);
}

TEST_F(ScannerSettingsTest, AllowedValues) {
  // With duplex off, 1 is refused for CAP_DUPLEXENABLED in the table; the end of the test switches
  // duplex on and sees the same value allowed.
  S().SetDuplexSupport(false);
  // IsValueAllowed is stricter than SetValue: 1000.5 is no allowed brightness, whereas the setter
  // clamps such a value and reports success. A transfer count must be -1 or positive. Frames and
  // strings have no meaning as a number and are refused. Resolutions are compared with a small
  // tolerance, so 300.000001 passes while 310, which is not listed, fails.
  const struct {
    int cap;
    double value;
    bool allowed;
  } cases[] = {
      {CAP_XFERCOUNT, 0, false}, {CAP_XFERCOUNT, -1, true},   {CAP_XFERCOUNT, 7, true},
      {CAP_XFERCOUNT, -2, false}, {CAP_DUPLEXENABLED, 1, false}, {CAP_DUPLEXENABLED, 0, true},
      {ICAP_BRIGHTNESS, 1000, true}, {ICAP_BRIGHTNESS, 1000.5, false}, {ICAP_CONTRAST, -1000, true},
      {ICAP_UNITS, 5, true},     {ICAP_UNITS, 6, false},     {ICAP_FRAMES, 0, false},
      {CAP_AUTHOR, 0, false},    {CAP_INDICATORS, 7, true},  {ICAP_PIXELTYPE, 2, true},
      {ICAP_PIXELTYPE, 3, false}, {ICAP_XRESOLUTION, 400, true}, {ICAP_XRESOLUTION, 310, false},
      {ICAP_XRESOLUTION, 300.000001, true}, {ICAP_ROTATION, 180, true}, {ICAP_ROTATION, 45, false},
      {ICAP_SUPPORTEDSIZES, TWSS_A3, true}, {ICAP_SUPPORTEDSIZES, TWSS_ISOB4, false},
      {ICAP_LAMPSTATE, 1, true},  {ICAP_LAMPSTATE, 2, false},
      {ICAP_GAMMA, 0, true},     {ICAP_GAMMA, 2.2, true},    {ICAP_GAMMA, 3.6, false},
      // Without a rule or a list, only the current value is allowed.
      {ICAP_LIGHTSOURCE, TWLS_WHITE, true},
      {ICAP_LIGHTSOURCE, TWLS_RED, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S().IsValueAllowed(c.cap, c.value), c.allowed) << CapabilityName(c.cap) << " " << c.value;
  }
  S().SetDuplexSupport(true);
  EXPECT_TRUE(S().IsValueAllowed(CAP_DUPLEXENABLED, 1));
}

TEST_F(ScannerSettingsTest, FeederRules) {
  // Not supported: only the current value.
  EXPECT_TRUE(S().IsValueAllowed(CAP_FEEDERENABLED, 0));
  // Without feeder support the general rule applies, and the current value 0 is the only one
  // allowed. The same question is answered the other way round once a fixed feeder is reported.
  EXPECT_FALSE(S().IsValueAllowed(CAP_FEEDERENABLED, 1));
  S().SetFeederSupport(false, true, true);
  for (int cap : {CAP_FEEDERENABLED, CAP_PAPERDETECTABLE, CAP_FEEDERLOADED, CAP_AUTOFEED}) {
    EXPECT_TRUE(S().IsCapSupported(cap)) << CapabilityName(cap);
  }
  EXPECT_TRUE(S().m_bFeederEnabled) << "a feeder that cannot be switched off is in use";
  EXPECT_TRUE(S().m_bAutoFeed);
  EXPECT_EQ(Current(CAP_PAPERDETECTABLE), 1);
  EXPECT_FALSE(S().IsValueAllowed(CAP_FEEDERENABLED, 0));
  EXPECT_FALSE(S().SetValue(CAP_FEEDERENABLED, 0));
  // Asking for the state the feeder already has succeeds without a call to the device, which the
  // empty record below confirms.
  EXPECT_TRUE(S().SetValue(CAP_FEEDERENABLED, 1));
  EXPECT_TRUE(Probe().feederSwitches.empty()) << "nothing to switch";
  S().SetFeederSupport(true, false, false);
  EXPECT_TRUE(S().IsValueAllowed(CAP_FEEDERENABLED, 0));
  // The device is asked first and the setting follows only if it agrees. After a refusal the
  // feeder must still read as enabled, or the settings and the hardware would disagree.
  Probe().acceptFeederSwitch = false;
  EXPECT_FALSE(S().SetValue(CAP_FEEDERENABLED, 0));
  EXPECT_TRUE(S().m_bFeederEnabled);
  Probe().acceptFeederSwitch = true;
  EXPECT_TRUE(S().SetValue(CAP_FEEDERENABLED, 0));
  EXPECT_FALSE(S().m_bFeederEnabled);
  // Both requests reached the device, the refused one and the accepted one.
  EXPECT_EQ(Probe().feederSwitches, (std::vector<bool>{false, false}));
  double def;
  ASSERT_TRUE(S().LookupDefault(CAP_FEEDERENABLED, def));
  EXPECT_EQ(def, 0);
  // CAP_AUTOFEED offers TRUE and FALSE only while the feeder is on.
  CCapContainer autofeed;
  EXPECT_FALSE(S().GetConstraint(CAP_AUTOFEED, autofeed));
  // The loaded state is asked from the device at the moment of reading, so the changed flag shows
  // at once, even with the feeder switched off.
  Probe().feederLoaded = true;
  EXPECT_EQ(Current(CAP_FEEDERLOADED), 1);
}

TEST_F(ScannerSettingsTest, DeviceBackedValues) {
  // This capability reads and writes different things: a read gives the number of buffered files,
  // a write takes a mode. So 3 is a valid reading here, yet it is refused as a value further down
  // because no mode has that number.
  Probe().bufferedFiles = 3;
  EXPECT_EQ(Current(CAP_CLEARBUFFERS), 3);
  EXPECT_TRUE(S().SetValue(CAP_CLEARBUFFERS, TWCB_NOCLEAR));
  EXPECT_FALSE(S().m_bAutoClearBuffers);
  EXPECT_TRUE(S().SetValue(CAP_CLEARBUFFERS, TWCB_AUTO));
  EXPECT_TRUE(S().m_bAutoClearBuffers);
  // TWCB_CLEAR is an action and not a stored mode: it calls the device once, and the count read
  // afterwards is 0 because the device emptied its buffer. The other two modes only change
  // m_bAutoClearBuffers.
  EXPECT_TRUE(S().SetValue(CAP_CLEARBUFFERS, TWCB_CLEAR));
  EXPECT_EQ(Probe().clearBufferCalls, 1);
  EXPECT_EQ(Current(CAP_CLEARBUFFERS), 0);
  EXPECT_FALSE(S().SetValue(CAP_CLEARBUFFERS, 3));
  // The lamp follows the same order as the feeder: the device must accept the switch before
  // m_bLampOn changes.
  Probe().acceptLampSwitch = false;
  EXPECT_FALSE(S().SetValue(ICAP_LAMPSTATE, 0));
  EXPECT_TRUE(S().m_bLampOn);
  Probe().acceptLampSwitch = true;
  EXPECT_TRUE(S().SetValue(ICAP_LAMPSTATE, 0));
  EXPECT_FALSE(S().m_bLampOn);
  Probe().online = false;
  EXPECT_EQ(Current(CAP_DEVICEONLINE), 0);
}

TEST_F(ScannerSettingsTest, WithoutAProbeTheScannerIsAbsent) {
  // Feeder support has to be set up, otherwise the refusals below could come from a missing
  // capability and not from the missing probe.
  S().SetFeederSupport(true, true, false);
  S().SetProbe(nullptr);
  // The device object still exists and is given values other than 0, so a read that reached it
  // would show 5 files or a loaded feeder.
  Probe().feederLoaded = true;
  Probe().bufferedFiles = 5;
  const struct {
    int cap;
    double value;
  } reads[] = {{CAP_DEVICEONLINE, 0}, {CAP_FEEDERLOADED, 0}, {CAP_CLEARBUFFERS, 0}};
  for (const auto& r : reads) EXPECT_EQ(Current(r.cap), r.value) << CapabilityName(r.cap);
  CCapContainer count;
  // GetCapability is a second way to the same number and must cope with the missing probe as well.
  ASSERT_TRUE(S().GetCapability(CAP_CLEARBUFFERS, count));
  EXPECT_EQ(count.GetValue(0), 0);
  EXPECT_FALSE(S().SetValue(CAP_FEEDERENABLED, 1));
  EXPECT_FALSE(S().m_bFeederEnabled);
  EXPECT_FALSE(S().SetValue(ICAP_LAMPSTATE, 0));
  EXPECT_TRUE(S().m_bLampOn);
  EXPECT_FALSE(S().SetValue(CAP_CLEARBUFFERS, TWCB_CLEAR));
  EXPECT_TRUE(S().SetValue(CAP_CLEARBUFFERS, TWCB_NOCLEAR)) << "a mode needs no scanner";
  // Neither counter can go below 0, so a sum of 0 proves that both are 0.
  EXPECT_EQ(Probe().onlineQueries + Probe().clearBufferCalls, 0) << "a probe that is not set is not asked";
  EXPECT_TRUE(Probe().feederSwitches.empty());
  EXPECT_TRUE(Probe().lampSwitches.empty());
}

TEST_F(ScannerSettingsTest, SettersClampAndRound) {
  // Numbers out of range are moved to the nearest limit and still count as success, so callers
  // have to read the value back. Whole-number settings round half up: 127.5 gives 128 and 127.4
  // gives 127. The limit must be applied before the conversion to an integer, since 1e12 does not
  // fit into 32 bits. Gamma and scaling keep their fraction. Switches differ: 2 reads back as 0
  // for ICAP_FLIPROTATION, while 4 reads back as 1 for ICAP_UNDEFINEDIMAGESIZE.
  const struct {
    int cap;
    double value, current;
  } cases[] = {
      {ICAP_BRIGHTNESS, 2000, 1000},  {ICAP_BRIGHTNESS, -1000.5, -1000}, {ICAP_CONTRAST, -5000, -1000},
      {ICAP_HIGHLIGHT, 300, 255},     {ICAP_SHADOW, -4, 0},             {ICAP_THRESHOLD, 127.5, 128},
      {ICAP_THRESHOLD, 127.4, 127},   {ICAP_THRESHOLD, -3, 0},           {ICAP_THRESHOLD, 1e12, 255},
      {CAP_XFERCOUNT, 6.5, 7},        {ICAP_XFERMECH, TWSX_MEMORY, 2},   {ICAP_GAMMA, 1.8, 1.8},
      {ICAP_LIGHTPATH, 1, TWLP_TRANSMISSIVE}, {ICAP_FLIPROTATION, 1, 1}, {ICAP_FLIPROTATION, 2, 0},
      {CAP_AUTOFEED, 0, 0},           {ICAP_XSCALING, 1.5, 1.5},         {ICAP_UNDEFINEDIMAGESIZE, 4, 1},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(S().SetValue(c.cap, c.value)) << CapabilityName(c.cap);
    EXPECT_EQ(Current(c.cap), c.current) << CapabilityName(c.cap) << " " << c.value;
  }
  // Values fixed by the scanner: only the one it has is taken.
  EXPECT_TRUE(S().SetValue(ICAP_BITORDER, TWBO_MSBFIRST));
  EXPECT_FALSE(S().SetValue(ICAP_BITORDER, TWBO_LSBFIRST));
  EXPECT_FALSE(S().SetValue(ICAP_PIXELFLAVOR, TWPF_VANILLA));
  EXPECT_FALSE(S().SetValue(ICAP_PLANARCHUNKY, TWPC_PLANAR));
  // Capabilities without a rule are accepted and change nothing.
  EXPECT_TRUE(S().SetValue(CAP_FEEDERALIGNMENT, 0));
  // Still 2 after a successful write of 0: success from SetValue does not prove that anything was
  // stored.
  EXPECT_EQ(Current(CAP_FEEDERALIGNMENT), 2);
}

// CAP_AUTOSCAN has no state of its own. Writing 0 is accepted but it goes on reading 1, and only a
// change of CAP_AUTOFEED changes the reading.
TEST_F(ScannerSettingsTest, AutoScanReadsAutoFeed) {
  S().m_bAutoFeed = true;
  EXPECT_TRUE(S().SetValue(CAP_AUTOSCAN, 0));
  EXPECT_EQ(Current(CAP_AUTOSCAN), 1);
  EXPECT_TRUE(S().SetValue(CAP_AUTOFEED, 0));
  EXPECT_EQ(Current(CAP_AUTOSCAN), 0);
}

TEST_F(ScannerSettingsTest, CustomCapabilityRegistryHoldsTwoHundredFiftySixEntries) {
  // This fills the table to its last place with the ids 0x9000 to 0x90FF. The next registration
  // uses another type and mask, so that it would be noticed if it were stored after all.
  for (int i = 0; i < kMaxCustomCaps; ++i) S().RegisterCustomCap(0x9000 + i, TWTY_BOOL, kSetOneValue);
  S().RegisterCustomCap(0x9000 + kMaxCustomCaps, TWTY_STR32, 0);
  int type = -1;
  EXPECT_EQ(GetCapTypeInfo(0x9000, type), kSetOneValue);
  EXPECT_EQ(type, TWTY_BOOL);
  // The last place is checked as well as the first, to catch a limit that is off by one.
  EXPECT_EQ(GetCapTypeInfo(0x9000 + kMaxCustomCaps - 1, type), kSetOneValue);
  EXPECT_EQ(type, TWTY_BOOL);
  // The 257th is ignored: any other id.
  EXPECT_EQ(GetCapTypeInfo(0x9000 + kMaxCustomCaps, type), kSetAnyKind);
  EXPECT_EQ(type, TWTY_UINT16);
  EXPECT_TRUE(S().IsCapSupported(0x9000 + kMaxCustomCaps)) << "still supported, with the generic type";
}

TEST(CapabilityTypes, TheFixedTableWinsOverRegistrations) {
  // GetCapTypeInfo takes no settings object: registrations are shared by the whole process.
  // Entries left by another test could fill the table and make the registrations below disappear,
  // hence the clearing here and again at the end.
  ClearCustomCapRegistry();
  // Type and mask both differ from the built-in entry, so either would give away a registration
  // that took precedence.
  RegisterCustomCapType(ICAP_PIXELTYPE, TWTY_STR32, 0);
  RegisterCustomCapType(0x9106, TWTY_INT16, kSetOneValue);
  RegisterCustomCapType(0x9106, TWTY_BOOL, 0);
  int type = -1;
  EXPECT_EQ(GetCapTypeInfo(ICAP_PIXELTYPE, type), kSetOneValue | kSetEnumeration);
  EXPECT_EQ(type, TWTY_UINT16);
  EXPECT_EQ(GetCapTypeInfo(0x9106, type), kSetOneValue) << "the first registration is found";
  EXPECT_EQ(type, TWTY_INT16);
  // The mask names the container kinds a set request may use, and 0 marks a capability that can
  // only be read. CAP_CLEARBUFFERS gets the same answer as an unknown id: TWTY_UINT16 and any
  // kind.
  const struct {
    int cap, type, mask;
  } rows[] = {
      {CAP_XFERCOUNT, TWTY_INT16, kSetOneValue},
      {CAP_AUTHOR, TWTY_STR128, kSetOneValue},
      {CAP_CAPTION, TWTY_STR255, kSetOneValue},
      {CAP_DEVICEONLINE, TWTY_BOOL, 0},
      {CAP_SUPPORTEDCAPS, TWTY_UINT16, 0},
      {CAP_TIMEDATE, TWTY_STR32, 0},
      {CAP_EXTENDEDCAPS, TWTY_UINT16, kSetArray},
      {CAP_ENDORSER, TWTY_UINT32, kSetOneValue},
      {CAP_MAXBATCHBUFFERS, TWTY_UINT32, kSetOneValue | kSetEnumeration | kSetRange},
      {ICAP_XRESOLUTION, TWTY_FIX32, kSetOneValue | kSetEnumeration | kSetRange},
      {ICAP_CUSTHALFTONE, TWTY_UINT8, kSetArray},
      {ICAP_FILTER, TWTY_UINT16, kSetOneValue | kSetArray},
      {ICAP_ROTATION, TWTY_FIX32, kSetOneValue},
      {ICAP_HALFTONES, TWTY_STR32, kSetOneValue | kSetEnumeration},
      {ICAP_PHYSICALWIDTH, TWTY_FIX32, 0},
      {ICAP_FRAMES, TWTY_FRAME, kSetOneValue | kSetEnumeration},
      {ICAP_IMAGEDATASET, TWTY_UINT32, kSetOneValue | kSetArray | kSetRange},
      {CAP_CLEARBUFFERS, TWTY_UINT16, kSetAnyKind},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(GetCapTypeInfo(r.cap, type), r.mask) << CapabilityName(r.cap);
    EXPECT_EQ(type, r.type) << CapabilityName(r.cap);
  }
  ClearCustomCapRegistry();
}

TEST_F(ScannerSettingsTest, ResetAllBringsEveryResettableCapabilityBackToItsDefault) {
  // Letter is not the fallback paper size, so the check below can tell a default taken from the
  // locale from plain A4.
  plat::fake::SetUserPaperSize(1);  // letter
  S().SetValue(CAP_XFERCOUNT, 4);
  S().SetValue(ICAP_PIXELTYPE, TWPT_BW);
  // The units have to change before the resolution is set: 600 / 2.54 = 236.22 stands for 600 per
  // inch in centimetres, but read as inches it would not be in the list and would be refused.
  S().SetValue(ICAP_UNITS, TWUN_CENTIMETERS);
  S().SetValue(ICAP_BRIGHTNESS, 500);
  S().SetValue(ICAP_ORIENTATION, 3);
  S().SetValue(ICAP_XRESOLUTION, 600 / 2.54);
  S().SetValue(CAP_INDICATORS, 0);
  S().SetValue(ICAP_THRESHOLD, 3);
  S().m_layout.DocumentNumber = 9;
  S().ResetAll();
  const struct {
    int cap;
    double value;
  } defaults[] = {{CAP_XFERCOUNT, -1},       {ICAP_PIXELTYPE, TWPT_RGB},  {ICAP_BITDEPTH, 8},
                  {ICAP_UNITS, TWUN_INCHES}, {ICAP_BRIGHTNESS, 0},        {ICAP_ORIENTATION, 0},
                  {ICAP_XRESOLUTION, 300},   {ICAP_YRESOLUTION, 300},     {CAP_INDICATORS, 1},
                  {ICAP_THRESHOLD, 128},     {ICAP_SUPPORTEDSIZES, TWSS_USLETTER}, {ICAP_IMAGEFILEFORMAT, TWFF_BMP}};
  // The resolutions read 300 only because the units were reset too; in centimetres they would read
  // 118.11. The bit depth was never set directly: it had followed the pixel type to 1 and must
  // come back to 8 with it.
  for (const auto& d : defaults) EXPECT_EQ(Current(d.cap), d.value) << CapabilityName(d.cap);
  EXPECT_EQ(S().m_layout.Frame.Right, 8.5) << "the layout is the paper size's";
  EXPECT_EQ(S().m_layout.DocumentNumber, 1u);
}

TEST_F(ScannerSettingsTest, WhatTheDeviceReports) {
  S().SetDuplexSupport(true);
  EXPECT_TRUE(S().IsCapSupported(CAP_DUPLEX));
  EXPECT_TRUE(S().IsCapSupported(CAP_DUPLEXENABLED));
  // Support is taken back as well as given, and both capabilities come and go together.
  S().SetDuplexSupport(false);
  EXPECT_FALSE(S().IsCapSupported(CAP_DUPLEX));
  EXPECT_FALSE(S().IsCapSupported(CAP_DUPLEXENABLED));
  S().SetNativeResolution(600, 1200, TWUN_INCHES);
  EXPECT_TRUE(S().IsCapSupported(ICAP_XNATIVERESOLUTION));
  S().SetUnits(TWUN_CENTIMETERS);
  // 1200 per inch / 2.54 = 472.4409, which reads as 472.44; the two axes are kept apart, so 1200
  // here and not 600.
  EXPECT_NEAR(Current(ICAP_YNATIVERESOLUTION), 472.44, 0.001);
  // Lists given while the native resolution is unknown (pixels) also give it: their maximum.
  CSettings fresh;
  fresh.SetResolutionLists(CCapContainer::MakeRange(TWTY_FIX32, 100, 1200, 100),
                           CCapContainer::MakeRange(TWTY_FIX32, 100, 2400, 100), TWUN_INCHES);
  EXPECT_EQ(fresh.GetXNativeResolution(TWUN_INCHES), 1200);
  EXPECT_EQ(fresh.GetYNativeResolution(TWUN_INCHES), 2400);
  // Physical sizes in the current units.
  S().SetUnits(TWUN_INCHES);
  // The physical size is kept in centimetres and converted when read: 29.70001 / 2.54 is about
  // 11.69 inches. Pixels also need the current resolution, which is 300 here, so the height
  // becomes about 5102.
  EXPECT_NEAR(Current(ICAP_PHYSICALWIDTH), 29.70001 / 2.54, 1e-9);
  S().SetUnits(TWUN_PIXELS);
  EXPECT_NEAR(Current(ICAP_PHYSICALHEIGHT), 43.20001 / 2.54 * 300, 1e-6);
  EXPECT_NEAR(Current(ICAP_MINIMUMWIDTH), 1.5 / 2.54 * 300, 1e-6);
}

}  // namespace
