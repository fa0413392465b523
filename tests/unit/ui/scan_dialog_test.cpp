// The scan dialog's logic: what the lists offer for a scanner, what each control sets, the checks
// of OK, the settings-only mode, the scan with the dialog disabled meanwhile, and the stored
// preferences around the application's own choices.
#include <cmath>
#include <cstdlib>

#include "platform/global_memory.h"
#include "unit/ui/scan_dialog_fixture.h"

namespace scantest {
namespace {

using namespace scanui;

// Turns literals into the std::string vectors that ControlView::items is compared with.
std::vector<std::string> Items(std::initializer_list<const char*> texts) { return {texts.begin(), texts.end()}; }

// Adds the two outside views the tests check: what the application gets when it asks for a
// capability, and what the dialog stored in the registry for the unit.
class ScanDialogLogicTest : public ScanDialogTest {
 public:
  // MSG_GETCURRENT, as the application asks and the core answers.
  double GetCurrent(TW_UINT16 capId) {
    // The type and the handle start empty because the source fills in both when it answers.
    TW_CAPABILITY cap{capId, 0, nullptr};
    EXPECT_EQ(Negotiate(MSG_GETCURRENT, cap), TWRC_SUCCESS) << "cap 0x" << std::hex << capId;
    CCapContainer answer = CCapContainer::FromCapability(cap, true);
    // The container of an answer belongs to the application, so it is freed here.
    if (cap.hContainer) plat::MemFree(cap.hContainer);
    return answer.IsNull() ? -12345 : answer.GetCurrentValue();
  }
  std::string Stored(const char* name) { return ReadProfileText("Unit3", name, "<none>"); }
  int StoredNumber(const char* name) { return ReadProfileNumber("Unit3", name, -12345); }
};

// ---------------------------------------------------------------- what the lists offer

struct ScannerCase {
  const char* name;
  // feederSelectable becomes the first argument of SetFeederSupport and decides whether the paper
  // source box is enabled.
  bool colour, duplex, feederSelectable;
  std::vector<std::string> pixelTypes, sides, sources;
};

// Runs the same checks for a scanner that offers every choice and for one that offers hardly any.
// Lists with a single entry still have to show it selected.
TEST_F(ScanDialogLogicTest, ListsOfferWhatTheScannerCanDo) {
  const ScannerCase cases[] = {
      {"colour duplex", true, true, true, Items({"Color", "Black and white", "Grayscale", "Automatic"}),
       Items({"One-sided", "Two-sided (book)", "Two-sided (calendar)"}),
       Items({"Automatic", "Document feeder", "Platen glass"})},
      {"black and white simplex", false, false, false, Items({"Black and white"}), Items({"One-sided"}),
       Items({"Automatic"})},
  };
  for (const ScannerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The lists are filled when the window is made, so the attributes change while no dialog is
    // open. In the first round nothing is enabled yet, and the result is ignored.
    Disable();
    S().m_bColorCapable = c.colour;
    S().SetDuplexSupport(c.duplex);
    S().SetFeederSupport(c.feederSelectable, false, true);
    ASSERT_EQ(Enable(), TWRC_SUCCESS);
    EXPECT_EQ(C(IDC_MAIN_PIXELTYPE).items, c.pixelTypes);
    EXPECT_EQ(C(IDC_MAIN_SIDES).items, c.sides);
    EXPECT_EQ(C(IDC_MAIN_SIDES_LABEL).enabled, c.duplex);
    EXPECT_EQ(C(IDC_MAIN_PAPERSOURCE).items, c.sources);
    EXPECT_EQ(C(IDC_MAIN_PAPERSOURCE).enabled, c.feederSelectable);
    EXPECT_EQ(C(IDC_MAIN_PAPERSOURCE).selection, 0);
    // Restored without stored values: automatic pixel type only where there is a choice.
    EXPECT_EQ(S().m_bAutoPixelType, c.colour);
    EXPECT_EQ(C(IDC_MAIN_PIXELTYPE).text, c.colour ? "Automatic" : "Black and white");
    EXPECT_EQ(C(IDC_MAIN_SATURATION).enabled, c.colour) << "saturation only for colour";

    EXPECT_EQ(W().title, "Front office (MF 4020)");
    EXPECT_EQ(W().windowIcon, IDI_APPLICATION_ICON);
    EXPECT_EQ(C(IDC_MAIN_RESOLUTION).items, Items({"200 dpi", "300 dpi", "400 dpi", "600 dpi"}));
    EXPECT_EQ(C(IDC_MAIN_RESOLUTION).text, "300 dpi");
    const auto& paper = C(IDC_MAIN_PAPERSIZE).items;
    // One custom entry plus thirteen pairs of size and feed direction. A few positions are sampled
    // to pin the order, since the dialog works with item indexes.
    ASSERT_EQ(paper.size(), 14u);
    EXPECT_EQ(paper[0], "Custom size");
    EXPECT_EQ(paper[2], "A4 (LEF)");
    EXPECT_EQ(paper[5], "A3 (SEF)");
    EXPECT_EQ(paper[11], "ISO B5 (LEF)");
    EXPECT_EQ(paper[13], "US Ledger (SEF)");
    EXPECT_EQ(C(IDC_MAIN_SCALE).items, Items({"25%", "50%", "70% (A3 to A4)", "100%", "141% (A4 to A3)", "400%"}));
    EXPECT_EQ(C(IDC_MAIN_SCALE).text, "100%");
    // The bar's position is the scale in percent, so 100% is position 100.
    EXPECT_EQ(C(IDC_MAIN_SCALE_BAR).pos, 100);
    EXPECT_EQ(C(IDC_MAIN_SIZE_UNITS).text, "cm");
    EXPECT_EQ(C(kIdOk).text, "&Scan");
    EXPECT_EQ(C(kIdCancel).text, "Close");
    EXPECT_FALSE(C(IDC_MAIN_BLEEDTHRU).visible) << "not offered by this scanner";
    // The recording window starts with this control hidden, so seeing it proves that the dialog
    // itself showed it.
    EXPECT_TRUE(C(IDC_MAIN_BACKGROUND_ELIM).visible);
    EXPECT_TRUE(W().visible);
    EXPECT_TRUE(W().enabled);
  }
}

TEST_F(ScanDialogLogicTest, UsLocaleOffersUsPresetsAndInches) {
  // Both locale values are replaced before Enable, because the presets, the units and the default
  // paper are chosen when the dialog opens.
  plat::fake::SetUserPaperSize(1);  // letter
  plat::fake::SetUserMeasurementSystem(1);
  ASSERT_EQ(Enable(), TWRC_SUCCESS);
  EXPECT_EQ(C(IDC_MAIN_SCALE).items, Items({"25%", "50%", "64% (Ledger to Letter)", "100%", "400%"}));
  EXPECT_EQ(C(IDC_MAIN_SIZE_UNITS).text, "inches");
  EXPECT_EQ(C(IDC_MAIN_PAPERSIZE).text, "US Letter (LEF)") << "the locale's paper, restored with TWOR_ROT270";
  // The feed direction does not swap the numbers: Letter fed by its long edge still reads 8.50 by
  // 11.00.
  EXPECT_EQ(C(IDC_MAIN_WIDTH).text, "8.50");
  EXPECT_EQ(C(IDC_MAIN_HEIGHT).text, "11.00");
  EXPECT_FALSE(C(IDC_MAIN_WIDTH).enabled) << "a chosen size is shown, not edited";
}

// ---------------------------------------------------------------- what each control sets

struct HandlerCase {
  const char* control;
  // Takes the fixture, so that a row can perform several user steps before its one capability is
  // checked.
  std::function<void(ScanDialogLogicTest&)> action;
  TW_UINT16 cap;
  double expected;
};

// Each row plays a user action on a fresh dialog, closes it and asks for one capability. An action
// that sets two capabilities therefore has two rows, such as 600 dpi for the X and the Y
// resolution.
TEST_F(ScanDialogLogicTest, EachControlSetsItsCapability) {
  // Without this registration the dialog does not offer bleed-through removal, and the row that
  // clicks it would act on a control the user cannot see.
  S().RegisterCustomCap(CUSTCAP_BLEEDTHRUREMOVAL, TWTY_BOOL, kSetOneValue);
  using T = ScanDialogLogicTest;
  // The slider rows show the steps. An arrow or a page moves brightness by 250, while contrast
  // dragged to 700 lands on 500, its nearest step. For the scale an arrow is one percent and a
  // page ten, so 100% becomes 1.01 or 0.90, and a drag to 900 stops at 400%, which is 4.
  const HandlerCase cases[] = {
      {"pixel type: colour", [](T& t) { t.SelectText(IDC_MAIN_PIXELTYPE, "Color"); }, ICAP_PIXELTYPE, TWPT_RGB},
      {"pixel type: colour", [](T& t) { t.SelectText(IDC_MAIN_PIXELTYPE, "Color"); }, CUSTCAP_AUTOPIXELTYPE, 0},
      {"pixel type: grey", [](T& t) { t.SelectText(IDC_MAIN_PIXELTYPE, "Grayscale"); }, ICAP_PIXELTYPE, TWPT_GRAY},
      {"pixel type: black and white", [](T& t) { t.SelectText(IDC_MAIN_PIXELTYPE, "Black and white"); },
       CUSTCAP_AUTOPIXELTYPE, 0},
      {"pixel type: automatic", [](T& t) {
         // Automatic is already the default on this colour scanner, so the row moves away first.
         // Otherwise the check would pass without the handler doing anything.
         t.SelectText(IDC_MAIN_PIXELTYPE, "Grayscale");
         t.SelectText(IDC_MAIN_PIXELTYPE, "Automatic");
       }, CUSTCAP_AUTOPIXELTYPE, 1},
      {"pixel type: automatic keeps the type", [](T& t) {
         t.SelectText(IDC_MAIN_PIXELTYPE, "Grayscale");
         // Automatic only switches the flag: the grey chosen before stays as the pixel type.
         t.SelectText(IDC_MAIN_PIXELTYPE, "Automatic");
       }, ICAP_PIXELTYPE, TWPT_GRAY},
      {"document type: photo", [](T& t) { t.Select(IDC_MAIN_DOCTYPE, 2); }, CUSTCAP_DOCUMENTTYPE, 2},
      {"sides: calendar", [](T& t) { t.Select(IDC_MAIN_SIDES, 2); }, CAP_DUPLEXENABLED, 1},
      {"sides: calendar", [](T& t) { t.Select(IDC_MAIN_SIDES, 2); }, ICAP_FLIPROTATION, 1 /* fanfold */},
      {"sides: book", [](T& t) { t.Select(IDC_MAIN_SIDES, 1); }, ICAP_FLIPROTATION, 0 /* book */},
      {"sides: one", [](T& t) {
         // Starts from two-sided, because one-sided is the default and choosing it directly would
         // prove nothing.
         t.Select(IDC_MAIN_SIDES, 2);
         t.Select(IDC_MAIN_SIDES, 0);
       }, CAP_DUPLEXENABLED, 0},
      {"resolution: 600 dpi", [](T& t) { t.SelectText(IDC_MAIN_RESOLUTION, "600 dpi"); }, ICAP_XRESOLUTION, 600},
      {"resolution: 600 dpi", [](T& t) { t.SelectText(IDC_MAIN_RESOLUTION, "600 dpi"); }, ICAP_YRESOLUTION, 600},
      {"rotation: none", [](T& t) { t.Select(IDC_MAIN_ROTATION, 1); }, ICAP_ROTATION, 0},
      {"rotation: 270", [](T& t) {
         // Item 0 is the 270 degree rotation and item 1 is none, so this goes away from 270 and
         // back.
         t.Select(IDC_MAIN_ROTATION, 1);
         t.Select(IDC_MAIN_ROTATION, 0);
       }, ICAP_ROTATION, 270},
      {"paper source: platen", [](T& t) { t.Select(IDC_MAIN_PAPERSOURCE, 2); }, CAP_FEEDERENABLED, 0},
      {"paper source: platen", [](T& t) { t.Select(IDC_MAIN_PAPERSOURCE, 2); }, CUSTCAP_AUTOPAPERSOURCE, 0},
      {"paper source: feeder", [](T& t) { t.Select(IDC_MAIN_PAPERSOURCE, 1); }, CAP_FEEDERENABLED, 1},
      {"paper source: feeder", [](T& t) { t.Select(IDC_MAIN_PAPERSOURCE, 1); }, CUSTCAP_AUTOPAPERSOURCE, 0},
      {"paper source: automatic", [](T& t) {
         t.Select(IDC_MAIN_PAPERSOURCE, 2);
         t.Select(IDC_MAIN_PAPERSOURCE, 0);
       }, CUSTCAP_AUTOPAPERSOURCE, 1},
      {"paper mode: automatic", [](T& t) { t.Select(IDC_MAIN_PAPERMODE, 0); }, CUSTCAP_PAPERMODE, 1},
      {"paper mode: mixed", [](T& t) { t.Select(IDC_MAIN_PAPERMODE, 2); }, CUSTCAP_PAPERMODE, 2},
      {"paper mode: chosen size", [](T& t) {
         // Item and capability numbers differ here: item 0 sets 1, item 1 sets 0 and item 2 sets
         // 2.
         t.Select(IDC_MAIN_PAPERMODE, 2);
         t.Select(IDC_MAIN_PAPERMODE, 1);
       }, CUSTCAP_PAPERMODE, 0},
      {"paper: A3 (SEF)", [](T& t) { t.SelectText(IDC_MAIN_PAPERSIZE, "A3 (SEF)"); }, ICAP_SUPPORTEDSIZES, TWSS_A3},
      {"paper: A3 (SEF)", [](T& t) { t.SelectText(IDC_MAIN_PAPERSIZE, "A3 (SEF)"); }, ICAP_ORIENTATION, TWOR_ROT0},
      {"paper: A4 (LEF)", [](T& t) {
         // A4 is the locale's default paper, so A3 is chosen first to make the return to A4 a real
         // change of both size and orientation.
         t.SelectText(IDC_MAIN_PAPERSIZE, "A3 (SEF)");
         t.SelectText(IDC_MAIN_PAPERSIZE, "A4 (LEF)");
       }, ICAP_SUPPORTEDSIZES, TWSS_A4},
      {"paper: A4 (LEF)", [](T& t) {
         t.SelectText(IDC_MAIN_PAPERSIZE, "A3 (SEF)");
         t.SelectText(IDC_MAIN_PAPERSIZE, "A4 (LEF)");
       }, ICAP_ORIENTATION, TWOR_ROT270},
      {"paper: US Letter (SEF)", [](T& t) { t.SelectText(IDC_MAIN_PAPERSIZE, "US Letter (SEF)"); },
       ICAP_SUPPORTEDSIZES, TWSS_USLETTER},
      {"paper: custom", [](T& t) { t.SelectText(IDC_MAIN_PAPERSIZE, "Custom size"); }, ICAP_SUPPORTEDSIZES,
       TWSS_NONE},
      {"automatic brightness", [](T& t) { t.Click(IDC_MAIN_AUTO_BRIGHTNESS); }, ICAP_AUTOBRIGHT, 1},
      {"automatic contrast", [](T& t) { t.Click(IDC_MAIN_AUTO_CONTRAST); }, CUSTCAP_AUTOCONTRAST, 1},
      {"automatic sharpness", [](T& t) { t.Click(IDC_MAIN_AUTO_SHARPNESS); }, CUSTCAP_AUTOSHARPNESS, 1},
      {"automatic saturation", [](T& t) { t.Click(IDC_MAIN_AUTO_SATURATION); }, CUSTCAP_AUTOSATURATION, 1},
      {"automatic saturation twice", [](T& t) {
         // Click toggles the box each time, so the second click has to bring the capability back
         // to 0.
         t.Click(IDC_MAIN_AUTO_SATURATION);
         t.Click(IDC_MAIN_AUTO_SATURATION);
       }, CUSTCAP_AUTOSATURATION, 0},
      {"bleed-through removal", [](T& t) { t.Click(IDC_MAIN_BLEEDTHRU); }, CUSTCAP_BLEEDTHRUREMOVAL, 1},
      {"background elimination", [](T& t) { t.Click(IDC_MAIN_BACKGROUND_ELIM); }, CUSTCAP_BACKGROUNDELIMINATION, 1},
      {"brightness: right arrow from 0", [](T& t) { t.Dlg().OnHScroll(kSbLineDown, 0, IDC_MAIN_BRIGHTNESS); },
       ICAP_BRIGHTNESS, 250},
      {"brightness: page left from 0", [](T& t) { t.Dlg().OnHScroll(kSbPageUp, 0, IDC_MAIN_BRIGHTNESS); },
       ICAP_BRIGHTNESS, -250},
      {"brightness: left arrow from -1000", [](T& t) {
         // Puts the slider at its lower end, so that the further step to the left has to stop at
         // -1000 and not run on to -1250.
         t.Dlg().OnHScroll(kSbThumbPosition, -1000, IDC_MAIN_BRIGHTNESS);
         t.Dlg().OnHScroll(kSbLineUp, 0, IDC_MAIN_BRIGHTNESS);
       }, ICAP_BRIGHTNESS, -1000},
      {"contrast: dragged to 700", [](T& t) { t.Dlg().OnHScroll(kSbThumbTrack, 700, IDC_MAIN_CONTRAST); },
       ICAP_CONTRAST, 500},
      {"sharpness: end", [](T& t) { t.Dlg().OnHScroll(kSbBottom, 0, IDC_MAIN_SHARPNESS); }, CUSTCAP_SHARPNESS, 1000},
      {"saturation: home", [](T& t) { t.Dlg().OnHScroll(kSbTop, 0, IDC_MAIN_SATURATION); }, CUSTCAP_SATURATION,
       -1000},
      {"scale: arrow up", [](T& t) { t.Dlg().OnVScroll(kSbLineUp, 0); }, ICAP_XSCALING, 1.01},
      {"scale: page down", [](T& t) { t.Dlg().OnVScroll(kSbPageDown, 0); }, ICAP_YSCALING, 0.90},
      {"scale: bar dragged beyond the range", [](T& t) { t.Dlg().OnVScroll(kSbThumbTrack, 900); }, ICAP_XSCALING,
       4},
      {"scale: typed 150", [](T& t) { t.Type(IDC_MAIN_SCALE, "150"); }, ICAP_XSCALING, 1.5},
      {"scale: typed 150", [](T& t) { t.Type(IDC_MAIN_SCALE, "150"); }, ICAP_YSCALING, 1.5},
      {"scale: preset", [](T& t) { t.SelectText(IDC_MAIN_SCALE, "70% (A3 to A4)"); }, ICAP_XSCALING, 0.70},
  };
  for (const HandlerCase& c : cases) {
    SCOPED_TRACE(c.control);
    // A fresh dialog with the defaults (nothing stored) for every row.
    Disable();
    ASSERT_EQ(Enable(), TWRC_SUCCESS);
    c.action(*this);
    // Checked the way the application sees it once the dialog is closed.
    Click(kIdCancel);
    // Brings the source back to state 4, where an application may negotiate capabilities.
    Disable();
    // Scalings travel as TW_FIX32 and report the step of their range nearest to the value.
    EXPECT_NEAR(GetCurrent(c.cap), c.expected, 0.005);
    // Cancel outside the settings-only mode stores the choices. Left in the registry, they would
    // be restored by the next Enable, and the next row would not start from the defaults.
    plat::fake::ClearRegistry();
  }
}

// Uses one dialog throughout, so each step starts from what the previous ones left. Keep the order
// when adding steps.
TEST_F(ScanDialogLogicTest, ControlsFollowTheSettings) {
  ASSERT_EQ(Enable(), TWRC_SUCCESS);
  SelectText(IDC_MAIN_PIXELTYPE, "Color");
  EXPECT_EQ(C(IDC_MAIN_PIXELTYPE_ICON).icon, IDI_PIXEL_COLOR);
  SelectText(IDC_MAIN_PIXELTYPE, "Black and white");
  EXPECT_EQ(C(IDC_MAIN_PIXELTYPE_ICON).icon, IDI_PIXEL_BW);
  EXPECT_FALSE(C(IDC_MAIN_SHARPNESS).enabled) << "no sharpness in black and white";
  EXPECT_FALSE(C(IDC_MAIN_SHARPNESS_LABEL).enabled);
  SelectText(IDC_MAIN_PIXELTYPE, "Grayscale");
  EXPECT_TRUE(C(IDC_MAIN_SHARPNESS).enabled);
  EXPECT_FALSE(C(IDC_MAIN_SATURATION).enabled) << "no saturation in grey";

  // Two-sided is chosen before the platen, so that the fall back to one-sided below is a visible
  // change.
  Select(IDC_MAIN_SIDES, 2);
  EXPECT_EQ(C(IDC_MAIN_SIDES_ICON).icon, IDI_DUPLEX_HEAD_TO_TOE);
  Select(IDC_MAIN_PAPERSOURCE, 2);
  EXPECT_EQ(C(IDC_MAIN_PAPERSOURCE_ICON).icon, IDI_SOURCE_PLATEN);
  EXPECT_EQ(C(IDC_MAIN_SIDES).selection, 0) << "the platen scans one side";
  EXPECT_FALSE(C(IDC_MAIN_SIDES).enabled);
  // Back on automatic the sides can be chosen again, and the source icon is hidden because there
  // is no single source to picture.
  Select(IDC_MAIN_PAPERSOURCE, 0);
  EXPECT_FALSE(C(IDC_MAIN_PAPERSOURCE_ICON).visible);
  EXPECT_TRUE(C(IDC_MAIN_SIDES).enabled);

  Select(IDC_MAIN_ROTATION, 1);
  EXPECT_EQ(C(IDC_MAIN_ROTATION_ICON).icon, IDI_ROTATE_NONE);

  Click(IDC_MAIN_AUTO_BRIGHTNESS);
  EXPECT_FALSE(C(IDC_MAIN_BRIGHTNESS).enabled);
  EXPECT_TRUE(C(IDC_MAIN_AUTO_BRIGHTNESS).checked);

  SelectText(IDC_MAIN_PAPERSIZE, "A4 (LEF)");
  EXPECT_EQ(C(IDC_MAIN_ORIENTATION_ICON).icon, IDI_FEED_LONG_EDGE);
  EXPECT_EQ(C(IDC_MAIN_WIDTH).text, "21.00");
  SelectText(IDC_MAIN_PAPERSIZE, "Custom size");
  EXPECT_FALSE(C(IDC_MAIN_ORIENTATION_ICON).visible);
  EXPECT_TRUE(C(IDC_MAIN_WIDTH).enabled);
  EXPECT_TRUE(C(IDC_MAIN_HEIGHT_LABEL).enabled);
  // The automatic paper mode takes away the whole group for the chosen size, including the fields
  // that the custom size had just enabled.
  Select(IDC_MAIN_PAPERMODE, 0);
  for (int id : {IDC_MAIN_PAPERSIZE, IDC_MAIN_WIDTH, IDC_MAIN_HEIGHT, IDC_MAIN_SIZE_UNITS, IDC_MAIN_PAPERSIZE_LABEL}) {
    EXPECT_FALSE(C(id).visible) << "control " << id << " belongs to the chosen size";
  }
}

// ---------------------------------------------------------------- edge cases

TEST_F(ScanDialogLogicTest, LegalLandscapeSetByTheApplicationShowsTheCustomItem) {
  // Sent through the entry point before Enable, so the source counts the value as the
  // application's own choice.
  ASSERT_EQ(SetCap(ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_USLEGAL), TWRC_SUCCESS);
  ASSERT_EQ(SetCap(ICAP_ORIENTATION, TWTY_UINT16, TWOR_ROT270), TWRC_SUCCESS);
  // The stored values differ from the application's on purpose: if they were restored, size and
  // orientation would turn into A4 and TWOR_ROT0.
  WriteProfileNumber("Unit3", "PaperSize", TWSS_A4);
  WriteProfileNumber("Unit3", "Orientation", TWOR_ROT0);
  ASSERT_EQ(Enable(), TWRC_SUCCESS);
  EXPECT_EQ(S().m_nSupportedSize, TWSS_USLEGAL) << "a capability the application set is never restored over";
  EXPECT_EQ(S().m_nOrientation, TWOR_ROT270);
  // The list has no entry for Legal fed this way, so item 0 is shown while the settings keep the
  // real size. Showing it must not write TWSS_NONE back.
  EXPECT_EQ(C(IDC_MAIN_PAPERSIZE).selection, 0);
  EXPECT_EQ(C(IDC_MAIN_PAPERSIZE).text, "Custom size");
}

TEST_F(ScanDialogLogicTest, ScaleOutsideTheRangeIsRefusedAtOk) {
  ASSERT_EQ(Enable(), TWRC_SUCCESS);
  Type(IDC_MAIN_SCALE, "150");
  // The typed scale reaches the settings with the edit notification, before OK is clicked.
  EXPECT_DOUBLE_EQ(S().m_xScaling, 1.5);
  EXPECT_DOUBLE_EQ(S().m_yScaling, 1.5);
  // The recording window clamps positions, so reading 150 also proves that the dialog widened the
  // bar's default range of 0 to 100.
  EXPECT_EQ(C(IDC_MAIN_SCALE_BAR).pos, 150);

  // Too large a number goes to the upper limit and too small a one to the lower. Texts that give
  // no usable number, "nan" and "abc", end at the lower limit as well.
  const struct {
    const char* typed;
    const char* reset;
  } cases[] = {{"500", "400%"}, {"10", "25%"}, {"nan", "25%"}, {"abc", "25%"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Emptied for each row, so that the count below covers this one click.
    boxes_.clear();
    Type(IDC_MAIN_SCALE, c.typed);
    Click(kIdOk);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Please enter a scale from 25 to 400 percent.");
    EXPECT_EQ(boxes_[0].type, plat::kMbOk | plat::kMbIconInformation);
    EXPECT_EQ(C(IDC_MAIN_SCALE).text, c.reset);
    EXPECT_EQ(W().focus, IDC_MAIN_SCALE);
    EXPECT_TRUE(std::isfinite(S().m_xScaling)) << "a text that is no number changes nothing";
    // atof stops at the percent sign, so "400%" gives 400 and the expected factor is 4.
    EXPECT_DOUBLE_EQ(S().m_xScaling, std::atof(c.reset) / 100) << "the settings take what the box shows";
    EXPECT_DOUBLE_EQ(S().m_yScaling, std::atof(c.reset) / 100);
  }
  EXPECT_EQ(host_.scans, 0);
  EXPECT_EQ(Stored("XScaling"), "<none>") << "nothing saved";
  // The next Scan takes the scale shown, without the message again.
  boxes_.clear();
  Click(kIdOk);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(host_.scans, 1);
}

TEST_F(ScanDialogLogicTest, CustomSizeTheScannerCannotTakeIsRefusedAtOk) {
  ASSERT_EQ(Enable(), TWRC_SUCCESS);
  // Selects the mode with a chosen size, and the custom item then opens the width and height
  // fields for input.
  Select(IDC_MAIN_PAPERMODE, 1);
  SelectText(IDC_MAIN_PAPERSIZE, "Custom size");
  // The scanner takes 1.50 to 29.70 cm in width and 1.50 to 43.20 cm in height. The value 20 fits
  // both, so each row has one wrong field. "inf" counts as too large, while "nan" and "abc" are
  // refused as too small.
  const struct {
    int box;
    const char* width;
    const char* height;
    const char* message;
  } cases[] = {
      {IDC_MAIN_WIDTH, "40", "20", "The width is larger than the scanner can scan. The largest possible width is 29.70."},
      {IDC_MAIN_WIDTH, "inf", "20", "The width is larger than the scanner can scan. The largest possible width is 29.70."},
      {IDC_MAIN_HEIGHT, "20", "50", "The height is larger than the scanner can scan. The largest possible height is 43.20."},
      {IDC_MAIN_WIDTH, "abc", "20", "Please enter a width of at least 1.50."},
      {IDC_MAIN_WIDTH, "nan", "20", "Please enter a width of at least 1.50."},
      {IDC_MAIN_HEIGHT, "20", "0.5", "Please enter a height of at least 1.50."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.width) + " x " + c.height);
    boxes_.clear();
    // The fields are filled without a notification, so the dialog has to read them itself when OK
    // is clicked.
    W().SetText(IDC_MAIN_WIDTH, c.width);
    W().SetText(IDC_MAIN_HEIGHT, c.height);
    Click(kIdOk);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, c.message);
    EXPECT_EQ(boxes_[0].caption, "Front office (MF 4020)") << "captioned with the dialog's title";
    EXPECT_EQ(W().focus, c.box);
    // The field at fault gets the focus with its text selected, so the user can type over it at
    // once.
    EXPECT_TRUE(W().focusSelectsAll);
  }
  EXPECT_EQ(host_.scans, 0);
  EXPECT_EQ(Stored("PaperMode"), "<none>");
  EXPECT_EQ(StoredNumber("PaperMode"), -12345) << "nothing saved";

  // A size that fits becomes the frame, and the scan starts.
  boxes_.clear();
  W().SetText(IDC_MAIN_WIDTH, "20.5");
  W().SetText(IDC_MAIN_HEIGHT, "25.25");
  Click(kIdOk);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(host_.scans, 1);
  // The typed width and height become the frame's right and bottom edges, in the unit the dialog
  // shows.
  EXPECT_DOUBLE_EQ(S().m_layout.Frame.Right, 20.5);
  EXPECT_DOUBLE_EQ(S().m_layout.Frame.Bottom, 25.25);
  EXPECT_EQ(S().m_layout.Frame.Unit, TWUN_CENTIMETERS);
  // Stored as the plain number, without the two decimals that the field shows.
  EXPECT_EQ(Stored("Frame.Right"), "20.5");
}

TEST_F(ScanDialogLogicTest, StoredSwitchesAreShownChecked) {
  // The switch is offered only when the scanner has this capability, so it is registered before
  // the dialog opens.
  S().RegisterCustomCap(CUSTCAP_BLEEDTHRUREMOVAL, TWTY_BOOL, kSetOneValue);
  WriteProfileNumber("Unit3", "BleedthruRemoval", 1);
  WriteProfileNumber("Unit3", "BackgroundElimination", 1);
  WriteProfileNumber("Unit3", "AutoContrast", 1);
  ASSERT_EQ(Enable(), TWRC_SUCCESS);
  EXPECT_TRUE(C(IDC_MAIN_BLEEDTHRU).checked);
  EXPECT_TRUE(C(IDC_MAIN_BACKGROUND_ELIM).checked);
  EXPECT_TRUE(C(IDC_MAIN_AUTO_CONTRAST).checked);
  // The restored automatic contrast also has to lock the slider, just as a click on the check box
  // would.
  EXPECT_FALSE(C(IDC_MAIN_CONTRAST).enabled);
}

TEST_F(ScanDialogLogicTest, StoredSharpnessIsShownAndStoredOnItsNearestStep) {
  WriteProfileNumber("Unit3", "PixelType", TWPT_GRAY);
  // Without a stored 0 a colour scanner comes up with the automatic pixel type, and the stored
  // grey would not be the shown choice.
  WriteProfileNumber("Unit3", "AutoPixelType", 0);
  WriteProfileNumber("Unit3", "Sharpness", 123);
  WriteProfileNumber("Unit3", "Saturation", 900);  // grey: saturation is not shown, so not moved
  ASSERT_EQ(Enable(), TWRC_SUCCESS);
  EXPECT_EQ(C(IDC_MAIN_SHARPNESS).pos, 0);
  // 123 lies nearer to 0 than to the next step, so slider and setting both move to 0. If only the
  // slider moved, the scan would use a value the user does not see.
  EXPECT_EQ(S().m_nSharpness, 0);
  EXPECT_EQ(S().m_nSaturation, 900);
}

// The passes share one registry and pick 600, 400 and 200 dpi, none of them the default 300. Each
// stored value therefore shows which pass wrote it.
TEST_F(ScanDialogLogicTest, SettingsOnlyModeAcceptsOrCancelsWithoutScanning) {
  ASSERT_EQ(Enable(MSG_ENABLEDSUIONLY), TWRC_SUCCESS);
  EXPECT_EQ(C(kIdOk).text, "OK");
  EXPECT_EQ(C(kIdCancel).text, "Cancel");
  SelectText(IDC_MAIN_RESOLUTION, "600 dpi");
  Click(kIdCancel);
  EXPECT_EQ(host_.closeRequests, 1);
  EXPECT_EQ(Stored("Resolution"), "<none>") << "Cancel in the settings-only mode saves nothing";
  // The source has to be disabled before it can be enabled again for the next pass.
  Disable();

  ASSERT_EQ(Enable(MSG_ENABLEDSUIONLY), TWRC_SUCCESS);
  SelectText(IDC_MAIN_RESOLUTION, "400 dpi");
  Click(kIdOk);
  EXPECT_EQ(host_.settingsConfirmed, 1);
  EXPECT_EQ(Stored("Resolution"), "400");
  EXPECT_EQ(host_.scans, 0);
  Disable();

  // Outside that mode Cancel keeps the choices for next time.
  ASSERT_EQ(Enable(), TWRC_SUCCESS);
  SelectText(IDC_MAIN_RESOLUTION, "200 dpi");
  Click(kIdCancel);
  EXPECT_EQ(host_.closeRequests, 2);
  EXPECT_EQ(Stored("Resolution"), "200");
  Disable();
  // A new dialog reads the registry again, so 200 dpi here proves that the choice made before
  // Cancel was both stored and restored.
  ASSERT_EQ(Enable(), TWRC_SUCCESS);
  EXPECT_EQ(C(IDC_MAIN_RESOLUTION).text, "200 dpi");
}

TEST_F(ScanDialogLogicTest, ScanRunsWithTheDialogDisabledAndAnnouncesTheFirstPage) {
  ASSERT_EQ(Enable(), TWRC_SUCCESS);
  // Both variables start with values the checks below reject, so the test also fails if the scan
  // never runs.
  bool enabledDuringScan = true;
  int storedPixelType = -12345;
  host_.onScan = [&] {
    // Sampled inside the scan, because the dialog is enabled again by the time Click returns.
    enabledDuringScan = W().enabled && C(kIdOk).enabled && C(kIdCancel).enabled;
    storedPixelType = StoredNumber("PixelType");
    return ScanOutcome{TWRC_SUCCESS, TWCC_SUCCESS};
  };
  Click(kIdOk);
  EXPECT_EQ(host_.scans, 1);
  EXPECT_FALSE(enabledDuringScan);
  EXPECT_EQ(storedPixelType, TWPT_BW) << "the choices are saved before the scan";
  EXPECT_TRUE(W().enabled) << "state 5 again after the scan";
  EXPECT_TRUE(C(kIdOk).enabled);
  // The core announces the page on the next message and goes to state 6.
  SetState(6);
  EXPECT_FALSE(W().enabled) << "disabled while pages are transferred";
  EXPECT_FALSE(C(kIdCancel).enabled);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(host_.infos.empty());
}

struct FailureCase {
  const char* name;
  ScanOutcome outcome;
  // Boxes counts the messages expected for the row, either 0 or 1.
  size_t boxes;
  int failuresShown;
};

// The rows share one open dialog, so each failed scan also has to leave it usable for the next
// click.
TEST_F(ScanDialogLogicTest, FailedScanIsReportedOnce) {
  // The core's ScanNow turns a failure without a word and an exception of the device into
  // TWRC_FAILURE with TWCC_BUMMER.
  const FailureCase cases[] = {
      {"device recorded a failure", {TWRC_FAILURE, TWCC_BUMMER}, 1, 1},
      {"device failed with a code of its own", {TWRC_FAILURE, TWCC_LOWMEMORY}, 1, 0},
      {"device told the user itself", {TWRC_FAILURE, TWCC_OPERATIONERROR}, 0, 0},
      {"user cancelled", {TWRC_CANCEL, TWCC_OPERATIONERROR}, 0, 0},
  };
  ASSERT_EQ(Enable(), TWRC_SUCCESS);
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The counters are reset for each row, so that they describe a single click.
    host_.infos.clear();
    host_.failuresShown = 0;
    host_.outcome = c.outcome;
    Click(kIdOk);
    ASSERT_EQ(host_.infos.size(), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(host_.infos[0], "The scan could not be completed.\n\nDetails: -");
    }
    EXPECT_EQ(host_.failuresShown, c.failuresShown) << "a failure without a reason counts as told once shown";
    EXPECT_TRUE(W().enabled) << "the user may try again";
    EXPECT_TRUE(C(kIdOk).enabled);
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ScanDialogLogicTest, ApplicationChoicesWinOverStoredPreferences) {
  // The stored pixel type and brightness differ from what the application sets below. The
  // resolution is the counterpart: stored, not set by the application, and so expected to be
  // restored.
  WriteProfileNumber("Unit3", "PixelType", TWPT_RGB);
  WriteProfileNumber("Unit3", "AutoPixelType", 0);
  WriteProfileText("Unit3", "Resolution", "600");
  WriteProfileText("Unit3", "Brightness", "500");
  ASSERT_EQ(SetCap(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
  ASSERT_EQ(SetCap(ICAP_BRIGHTNESS, TWTY_FIX32, -250), TWRC_SUCCESS);
  ASSERT_EQ(Enable(), TWRC_SUCCESS);
  EXPECT_EQ(S().m_nPixelType, TWPT_GRAY);
  EXPECT_EQ(S().m_brightness, -250);
  EXPECT_DOUBLE_EQ(S().GetXResolution(TWUN_INCHES), 600) << "what the application left alone is restored";
  EXPECT_NE(Dlg().m_appSetCaps.count(ICAP_PIXELTYPE), 0u);
  // Remembered for the rest of the session: the next enable does not restore over them either.
  Click(kIdCancel);
  Disable();
  // Cancel has just stored the grey type. Writing colour again makes the last check meaningful,
  // since a restore would otherwise bring back the same grey.
  WriteProfileNumber("Unit3", "PixelType", TWPT_RGB);
  ASSERT_EQ(Enable(), TWRC_SUCCESS);
  EXPECT_EQ(S().m_nPixelType, TWPT_GRAY);
}

TEST_F(ScanDialogLogicTest, AboutBoxShowsTheSourceVersion) {
  ASSERT_EQ(Enable(), TWRC_SUCCESS);
  Click(IDC_MAIN_ABOUT);
  ASSERT_EQ(W().aboutShown.size(), 1u);
  // ShowAbout records version and device information joined by '|', so the part before the first
  // bar is the version.
  std::string version = W().aboutShown[0].substr(0, W().aboutShown[0].find('|'));
  EXPECT_FALSE(version.empty());
  EXPECT_EQ(version, host_.version);
}

TEST_F(ScanDialogLogicTest, WindowlessWithoutUserInterfaceAndGoneAfterDisable) {
  ASSERT_EQ(Enable(), TWRC_SUCCESS);
  // Checked before Disable, so that the null handle afterwards means the window has gone and not
  // that it was never made.
  ASSERT_NE(Dlg().GetSafeHwnd(), nullptr);
  Disable();
  EXPECT_EQ(Dlg().GetSafeHwnd(), nullptr);
  ASSERT_EQ(Enable(MSG_ENABLEDS, false), TWRC_SUCCESS);
  EXPECT_EQ(Dlg().GetSafeHwnd(), nullptr) << "a scan without the dialog shows no dialog";
}

}  // namespace
}  // namespace scantest
