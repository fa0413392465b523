// Paper sizes, frames in their own units, and frames in the application's units.
#include "unit/settings/settings_fixture.h"

#include "settings/paper_sizes.h"

namespace {

// Checks paper dimensions, the conversion of frames between units, and the default layout. A paper
// size starts as a pair of inch values, which the settings turn into a requested unit or into a
// frame that carries its own unit. Frames are stored in the unit they arrived in and converted
// when read, so a frame kept in pixels changes its size in inches with the resolution.
TEST(PaperSizes, EveryTwainSizeWithItsDimensions) {
  // Inches to four decimals: the ISO and JIS sizes are their millimetres divided by 25.4.
  const struct {
    int twss;
    double width, height;
  } sizes[] = {
      {TWSS_A4, 8.2677, 11.6929},      {TWSS_JISB5, 7.1654, 10.1181},   {TWSS_USLETTER, 8.5, 11},
      {TWSS_USLEGAL, 8.5, 14},         {TWSS_A5, 5.8268, 8.2677},       {TWSS_ISOB4, 9.8425, 13.8976},
      {TWSS_ISOB6, 4.9213, 6.9291},    {TWSS_USLEDGER, 11, 17},         {TWSS_USEXECUTIVE, 7.25, 10.5},
      {TWSS_A3, 11.6929, 16.5354},     {TWSS_ISOB3, 13.8976, 19.6850},  {TWSS_A6, 4.1339, 5.8268},
      {TWSS_C4, 9.0157, 12.7559},      {TWSS_C5, 6.3780, 9.0157},       {TWSS_C6, 4.4882, 6.3780},
      {TWSS_4A0, 66.2205, 93.6220},    {TWSS_2A0, 46.8110, 66.2205},    {TWSS_A0, 33.1102, 46.8110},
      {TWSS_A1, 23.3858, 33.1102},     {TWSS_A2, 16.5354, 23.3858},     {TWSS_A7, 2.9134, 4.1339},
      {TWSS_A8, 2.0472, 2.9134},       {TWSS_A9, 1.4567, 2.0472},       {TWSS_A10, 1.0236, 1.4567},
      {TWSS_ISOB0, 39.3701, 55.6693},  {TWSS_ISOB1, 27.8346, 39.3701},  {TWSS_ISOB2, 19.6850, 27.8346},
      {TWSS_ISOB5, 6.9291, 9.8425},    {TWSS_ISOB7, 3.4646, 4.9213},    {TWSS_ISOB8, 2.4409, 3.4646},
      {TWSS_ISOB9, 1.7323, 2.4409},    {TWSS_ISOB10, 1.2205, 1.7323},   {TWSS_JISB0, 40.5512, 57.3228},
      {TWSS_JISB1, 28.6614, 40.5512},  {TWSS_JISB2, 20.2756, 28.6614},  {TWSS_JISB3, 14.3307, 20.2756},
      {TWSS_JISB4, 10.1181, 14.3307},  {TWSS_JISB6, 5.0394, 7.1654},    {TWSS_JISB7, 3.5827, 5.0394},
      {TWSS_JISB8, 2.5197, 3.5827},    {TWSS_JISB9, 1.7717, 2.5197},    {TWSS_JISB10, 1.2598, 1.7717},
      {TWSS_C0, 36.1024, 51.0630},     {TWSS_C1, 25.5118, 36.1024},     {TWSS_C2, 18.0315, 25.5118},
      {TWSS_C3, 12.7559, 18.0315},     {TWSS_C7, 3.1890, 4.4882},       {TWSS_C8, 2.2441, 3.1890},
      {TWSS_C9, 1.5748, 2.2441},       {TWSS_C10, 1.1024, 1.5748},      {TWSS_USSTATEMENT, 5.5, 8.5},
      {TWSS_BUSINESSCARD, 2, 3.5},     {8, 0, 0},
  };
  ASSERT_EQ(sizeof sizes / sizeof sizes[0], 53u) << "every code from 1 to 53";
  for (const auto& s : sizes) {
    double w = -1, h = -1;
    // Code 8 is a known code with no dimensions: it must succeed with 0 x 0. Starting from -1
    // shows that both outputs were written.
    ASSERT_TRUE(PaperSizeInches(s.twss, w, h)) << s.twss;
    // The table is rounded to four decimals, an error of up to 0.00005, so the tolerance is
    // slightly above that.
    EXPECT_NEAR(w, s.width, 0.00006) << s.twss;
    EXPECT_NEAR(h, s.height, 0.00006) << s.twss;
  }
  double w = -1, h = -1;
  EXPECT_FALSE(PaperSizeInches(TWSS_NONE, w, h));
  // An unknown size clears the output as well as returning false; w was -1 before the call.
  EXPECT_EQ(w, 0);
  EXPECT_FALSE(PaperSizeInches(54, w, h));
  EXPECT_FALSE(PaperSizeInches(-1, w, h));
}

TEST_F(ScannerSettingsTest, PaperSizeInEveryUnit) {
  const struct {
    int unit;
    double width;
  } units[] = {{TWUN_INCHES, 8.5},       {TWUN_CENTIMETERS, 21.59}, {TWUN_PICAS, 51},
               {TWUN_POINTS, 612},       {TWUN_TWIPS, 12240},       {TWUN_PIXELS, 8.5}};
  // Twips are 8.5 x 1440 = 12240. Pixels give the inch figure 8.5 unchanged, as no resolution
  // enters into this call.
  for (const auto& u : units) {
    double w, h;
    ASSERT_TRUE(S().GetPaperSize(TWSS_USLETTER, u.unit, w, h));
    EXPECT_DOUBLE_EQ(w, u.width) << u.unit;
  }
  double w = 1, h = 1;
  EXPECT_FALSE(S().GetPaperSize(99, TWUN_INCHES, w, h));
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  // Frames of paper sizes: US sizes in inches, the others in centimetres.
  FrameRecord ledger = S().GetSizeFrame(TWSS_USLEDGER);
  EXPECT_EQ(ledger.Unit, TWUN_INCHES);
  EXPECT_EQ(ledger.Bottom, 17);
  FrameRecord b5 = S().GetSizeFrame(TWSS_ISOB5);
  EXPECT_EQ(b5.Unit, TWUN_CENTIMETERS);
  EXPECT_NEAR(b5.Right, 17.6, 1e-9);
  // An unknown size is no error here: the result is an empty frame in centimetres.
  FrameRecord unknown = S().GetSizeFrame(77);
  EXPECT_EQ(unknown.Unit, TWUN_CENTIMETERS);
  EXPECT_EQ(unknown.Right, 0);
}

TEST_F(ScannerSettingsTest, FramesKeepTheirUnitAndAreConvertedWhenRead) {
  ASSERT_TRUE(S().SetSupportedSize(TWSS_A4));  // 21 x 29.7 cm
  ASSERT_TRUE(S().SetUnits(TWUN_INCHES));
  TW_FRAME f = S().ToTwFrame(S().m_layout.Frame);
  EXPECT_NEAR(Fix32ToDouble(f.Right), 210 / 25.4, 1.0 / 65536);
  EXPECT_NEAR(Fix32ToDouble(f.Bottom), 297 / 25.4, 1.0 / 65536);
  ASSERT_TRUE(S().SetUnits(TWUN_PIXELS));
  f = S().ToTwFrame(S().m_layout.Frame);
  EXPECT_EQ(f.Right.Whole, 2480);  // 21 cm at 300 dpi
  // 29.7 cm at 300 dpi is 3507.87 pixels. Whole holds the integer part and the rest is in the
  // fraction, so 3507 is right and 3508 is not.
  EXPECT_EQ(f.Bottom.Whole, 3507);
  // A frame from the application is kept in the application's units.
  TW_FRAME in{Fix32FromDouble(10), Fix32FromDouble(20), Fix32FromDouble(610), Fix32FromDouble(920)};
  ASSERT_TRUE(S().SetFrameCapability(ICAP_FRAMES, in));
  EXPECT_EQ(S().m_layout.Frame.Unit, TWUN_PIXELS);
  EXPECT_EQ(S().m_layout.Frame.Right, 610);
  EXPECT_FALSE(S().SetFrameCapability(ICAP_XRESOLUTION, in));
  EXPECT_EQ(S().m_layout.Frame.Right, 610) << "only ICAP_FRAMES takes a frame";
  // Read in inches, it depends on the resolution.
  ASSERT_TRUE(S().SetUnits(TWUN_INCHES));
  f = S().ToTwFrame(S().m_layout.Frame);
  EXPECT_NEAR(Fix32ToDouble(f.Right), 610.0 / 300, 1.0 / 65536);
  // The stored 610 x 920 pixels stay as they are. At 300 dpi the right edge read 2.033 inches; at
  // 600 dpi the bottom edge reads 920 / 600 = 1.533.
  ASSERT_TRUE(S().SetResolution(600, TWUN_INCHES));
  f = S().ToTwFrame(S().m_layout.Frame);
  EXPECT_NEAR(Fix32ToDouble(f.Bottom), 920.0 / 600, 1.0 / 65536);
  // The numbers are taken as they stand and labelled with the current unit, which is inches here,
  // so the pixel origin of the frame is gone.
  FrameRecord back = S().FromTwFrame(f);
  EXPECT_EQ(back.Unit, TWUN_INCHES);
  EXPECT_NEAR(back.Bottom, 920.0 / 600, 1.0 / 65536);
}

TEST_F(ScannerSettingsTest, FrameRecordConvertsWithGivenOrCurrentResolutions) {
  FrameRecord f{1, 2, 3, 4, TWUN_INCHES};
  f.ConvertTo(TWUN_INCHES);
  EXPECT_EQ(f.Right, 3);
  // X values use the first resolution and Y values the second: right is 3 x 100 = 300, top is 2 x
  // 200 = 400.
  f.ConvertTo(TWUN_PIXELS, 100, 200);
  EXPECT_EQ(f.Left, 100);
  EXPECT_EQ(f.Right, 300);
  EXPECT_EQ(f.Top, 400);
  EXPECT_EQ(f.Bottom, 800);
  EXPECT_EQ(f.Unit, TWUN_PIXELS);
  // Going back with 100 for both axes turns the top of 400 pixels into 4 inches, not the original
  // 2.
  f.ConvertTo(TWUN_INCHES, 100);  // the Y resolution follows the X one
  EXPECT_EQ(f.Top, 4);
  f = {1, 1, 2, 2, TWUN_INCHES};
  // This setter changes X alone, unlike a set of ICAP_XRESOLUTION by the application, so Y keeps
  // its 300.
  ASSERT_TRUE(S().SetXResolution(400, TWUN_INCHES));
  S().ConvertFrame(f, TWUN_PIXELS);  // the current resolutions: 400 x 300
  EXPECT_EQ(f.Right, 800);
  EXPECT_EQ(f.Bottom, 600);
  f = {0, 0, 2.54, 5.08, TWUN_CENTIMETERS};
  // Physical units convert without a resolution: 2.54 cm is one inch, or 72 points.
  f.ConvertTo(TWUN_POINTS);
  EXPECT_DOUBLE_EQ(f.Right, 72);
  EXPECT_DOUBLE_EQ(f.Bottom, 144);
}

TEST_F(ScannerSettingsTest, DefaultLayoutIsThePaperSizeWithNumbersOne) {
  S().SetSupportedSize(TWSS_A5);
  // A page number in the live layout, and the zero document number below, must not show through:
  // the default layout writes its own ones.
  S().m_layout.PageNumber = 7;
  LayoutRecord l;
  l.DocumentNumber = 0;
  S().GetDefaultLayout(l);
  EXPECT_EQ(l.Frame.Unit, TWUN_CENTIMETERS);
  EXPECT_NEAR(l.Frame.Right, 14.8, 1e-9);
  EXPECT_EQ(l.DocumentNumber, 1u);
  EXPECT_EQ(l.PageNumber, 1u);
  EXPECT_EQ(l.FrameNumber, 1u);
  S().SetSupportedSize(TWSS_NONE);
  FrameRecord whole;
  S().GetDefaultFrame(whole);
  // Without a paper size the default frame falls back to the physical area, in the unit that area
  // is configured in.
  EXPECT_EQ(whole.Right, 29.70001);
  EXPECT_EQ(whole.Unit, TWUN_CENTIMETERS);
}

}  // namespace
