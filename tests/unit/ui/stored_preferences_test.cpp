// Restoring stored preferences that someone edited, or that another scanner saved: every value
// the settings would not take from the application is refused and the setting keeps its default.
#include <cmath>

#include "ui/stored_preferences.h"
#include "unit/ui/scan_dialog_fixture.h"

namespace scantest {
namespace {

// The dialog side of restoring: the application set nothing; the custom size boxes hold 21 x 29.7.
class Boxes : public IPreferenceDialog {
 public:
  bool WasSetByApplication(int) const override { return false; }
  // This width and the height below are what the boxes fall back to: a refused stored length comes
  // out as "21.00" or "29.70" in the custom size test.
  double CustomWidth() const override { return 21; }
  double CustomHeight() const override { return 29.7; }
  // Keeps the two texts exactly as passed, so a test can check the number formatting as well as
  // the value.
  void ShowCustomSize(const std::string& w, const std::string& h) override {
    width = w;
    height = h;
  }
  // The placeholder tells "ShowCustomSize was not called" apart from "called with an empty text".
  std::string width = "<not shown>", height = "<not shown>";
};

// One row of the refusal table: a single stored value and a check to run on the settings
// afterwards. A null text selects the number, so the 0 in the text rows is never written.
struct StoredCase {
  const char* value;
  const char* text;   // stored as text ("%g" numbers), or
  long long number;   // stored as a DWORD when text is null
  // Returns true while the setting still holds its default. It reads the settings after the
  // restore, so it must name the default outright, such as 300 for the resolution.
  std::function<bool(CMySettings&)> unchanged;
};

class StoredPreferencesTest : public ScanDialogTest {
 protected:
  // Writes the one value of the row under "Unit3", the section the restore reads. The cast to int
  // keeps the sign, so -1 and -5000 are handed over as negative numbers.
  void Store(const StoredCase& c) {
    if (c.text) {
      WriteProfileText("Unit3", c.value, c.text);
    } else {
      WriteProfileNumber("Unit3", c.value, static_cast<int>(c.number));
    }
  }
};

TEST_F(StoredPreferencesTest, ValuesTheScannerDoesNotOfferAreRefused) {
  // A black-and-white simplex scanner whose feeder is always in use.
  S().m_bColorCapable = false;
  // Both capabilities are set once, ahead of the loop, so the TWPT_RGB and DuplexEnabled rows
  // depend on them outlasting the ResetAll of each pass.
  S().SetDuplexSupport(false);
  // Looks at both axes, so the YScaling row also fails if the horizontal scaling moves.
  auto scaling = [](CMySettings& s) { return s.m_xScaling == 1 && s.m_yScaling == 1; };
  const StoredCase cases[] = {
      {"XScaling", "nan", 0, scaling},
      {"XScaling", "inf", 0, scaling},
      {"XScaling", "-inf", 0, scaling},
      {"XScaling", "1e308", 0, scaling},
      {"XScaling", "0.2", 0, scaling},
      {"YScaling", "4.5", 0, scaling},
      {"Resolution", "1200", 0, [](CMySettings& s) { return s.GetXResolution(TWUN_INCHES) == 300; }},
      {"Resolution", "nan", 0, [](CMySettings& s) { return s.GetXResolution(TWUN_INCHES) == 300; }},
      {"Rotation", "45", 0, [](CMySettings& s) { return s.m_rotation == 270; }},
      {"Rotation", "1e300", 0, [](CMySettings& s) { return s.m_rotation == 270; }},
      {"Rotation", "-90", 0, [](CMySettings& s) { return s.m_rotation == 270; }},
      {"Orientation", nullptr, 2, [](CMySettings& s) { return s.m_nOrientation == TWOR_ROT270; }},
      {"PaperSize", nullptr, 999, [](CMySettings& s) { return s.m_nSupportedSize == TWSS_A4; }},
      {"PaperSize", nullptr, 14 /* C4 envelope */, [](CMySettings& s) { return s.m_nSupportedSize == TWSS_A4; }},
      {"PaperMode", nullptr, 5, [](CMySettings& s) { return s.GetPaperMode() == 1; }},
      {"PixelType", nullptr, TWPT_RGB, [](CMySettings& s) { return s.m_nPixelType == TWPT_BW; }},
      {"PixelType", nullptr, 77, [](CMySettings& s) { return s.m_nPixelType == TWPT_BW; }},
      {"AutoPixelType", nullptr, 1, [](CMySettings& s) { return !s.m_bAutoPixelType; }},
      {"DuplexEnabled", nullptr, 1, [](CMySettings& s) { return !s.m_bDuplexEnabled; }},
      {"DocumentType", nullptr, 7, [](CMySettings& s) { return s.m_nDocumentType == 0; }},
      {"DocumentType", nullptr, -1, [](CMySettings& s) { return s.m_nDocumentType == 0; }},
      {"Brightness", "-inf", 0, [](CMySettings& s) { return s.m_brightness == 0; }},
      {"Brightness", "5000", 0, [](CMySettings& s) { return s.m_brightness == 0; }},
      {"Contrast", "nan", 0, [](CMySettings& s) { return s.m_contrast == 0; }},
      {"Sharpness", nullptr, 99999, [](CMySettings& s) { return s.m_nSharpness == 0; }},
      {"Saturation", nullptr, -5000, [](CMySettings& s) { return s.m_nSaturation == 0; }},
  };
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " = " + (c.text ? c.text : std::to_string(c.number)));
    // Without a clean registry, values of earlier rows would be restored again: at the YScaling
    // row the refused XScaling of 0.2 would still be stored, and the count would be 2 instead of
    // 1.
    plat::fake::ClearRegistry();
    S().ResetAll();
    Store(c);
    Boxes boxes;
    // The result counts refused values. Exactly one value is stored per row, so 1 means that it
    // was seen and turned down, not overlooked.
    EXPECT_EQ(RestoreScanPreferences(S(), "Unit3", boxes), 1);
    EXPECT_TRUE(c.unchanged(S()));
    // The row's own check covers one setting; this one catches a nan or infinity that reached
    // another of the floating-point settings.
    EXPECT_TRUE(std::isfinite(S().m_xScaling) && std::isfinite(S().m_yScaling) && std::isfinite(S().m_brightness) &&
                std::isfinite(S().m_contrast) && std::isfinite(S().m_rotation));
    // The message has to carry the name of the stored value, which ties the refusal to this row.
    EXPECT_NE(log_.Fresh().find(std::string("Stored preference ") + c.value + " refused."), std::string::npos);
  }
}

// The counterpart of the refusal test, on the fixture's scanner as it stands. Several values
// differ from the defaults seen above (600 against 300, rotation 0 against 270, A3 against A4), so
// a restore that does nothing fails.
TEST_F(StoredPreferencesTest, ValuesTheScannerOffersComeBack) {
  WriteProfileText("Unit3", "XScaling", "2");
  // Close to the lower limit: 0.25 is taken here, while 0.2 is refused in the test above.
  WriteProfileText("Unit3", "YScaling", "0.25");
  WriteProfileText("Unit3", "Resolution", "600");
  WriteProfileText("Unit3", "Rotation", "0");
  WriteProfileNumber("Unit3", "PixelType", TWPT_RGB);
  WriteProfileNumber("Unit3", "AutoPixelType", 0);
  WriteProfileNumber("Unit3", "DuplexEnabled", 1);
  WriteProfileNumber("Unit3", "PaperSize", TWSS_A3);
  WriteProfileNumber("Unit3", "Orientation", TWOR_ROT0);
  WriteProfileText("Unit3", "Brightness", "-750");
  WriteProfileNumber("Unit3", "Sharpness", 1200);  // within half a step of the range, as the application may set
  Boxes boxes;
  // Zero refusals matter as much as the values below: one setting turned down would make this 1.
  EXPECT_EQ(RestoreScanPreferences(S(), "Unit3", boxes), 0);
  EXPECT_DOUBLE_EQ(S().m_xScaling, 2);
  EXPECT_DOUBLE_EQ(S().m_yScaling, 0.25);
  EXPECT_DOUBLE_EQ(S().GetXResolution(TWUN_INCHES), 600);
  EXPECT_DOUBLE_EQ(S().m_rotation, 0);
  EXPECT_EQ(S().m_nPixelType, TWPT_RGB);
  EXPECT_FALSE(S().m_bAutoPixelType);
  EXPECT_TRUE(S().m_bDuplexEnabled);
  EXPECT_EQ(S().m_nSupportedSize, TWSS_A3);
  EXPECT_EQ(S().m_brightness, -750);
  EXPECT_EQ(S().m_nSharpness, 1200);
  EXPECT_EQ(boxes.width, "<not shown>") << "a chosen paper size leaves the custom boxes alone";
}

// Each row stores a custom size as two texts and compares what the boxes show. Usable lengths
// appear with two decimals, so "20.5" becomes "20.50"; nan, infinity, negative, zero, huge and
// non-numeric texts leave the dialog's own 21 and 29.7 in place.
TEST_F(StoredPreferencesTest, CustomSizeBoxesTakeOnlyUsableLengths) {
  const struct {
    const char* right;
    const char* bottom;
    const char* width;
    const char* height;
  } cases[] = {
      {"20.5", "25.25", "20.50", "25.25"},
      {"nan", "inf", "21.00", "29.70"},
      {"-3", "0", "21.00", "29.70"},
      {"1e300", "abc", "21.00", "29.70"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.right) + " x " + c.bottom);
    plat::fake::ClearRegistry();
    // No named paper size is chosen, which is what brings the custom boxes into play; with TWSS_A3
    // in the test above they are left alone.
    WriteProfileNumber("Unit3", "PaperSize", TWSS_NONE);
    WriteProfileNumber("Unit3", "PaperMode", 1);
    WriteProfileText("Unit3", "Frame.Right", c.right);
    WriteProfileText("Unit3", "Frame.Bottom", c.bottom);
    // A new object for each row, so texts shown for the previous row cannot satisfy the checks.
    Boxes boxes;
    RestoreScanPreferences(S(), "Unit3", boxes);
    EXPECT_EQ(boxes.width, c.width);
    EXPECT_EQ(boxes.height, c.height);
    // The third argument is the fallback. The rows with a refused width expect 7, which differs
    // from the boxes' 21 and so shows that the fallback came from the caller; the first row
    // expects the stored 20.5.
    EXPECT_EQ(StoredCustomLength("Unit3", "Frame.Right", 7), std::atof(c.width) == 21 ? 7 : 20.5);
  }
}

}  // namespace
}  // namespace scantest
