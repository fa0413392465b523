/*
 * Connects the scanner settings with the scan dialog's window. Create gets the settings from the
 * host and makes the window, OnInitDialog fills its lists, and OnShowWindow lays the stored
 * preferences over the settings. After that a selection or click arrives in OnCommand, is written
 * to the settings, and UpdateControls redraws the dialog from them, so the user sees what the
 * settings hold rather than what was asked for. OnOK checks scale and custom size, saves the
 * preferences, then confirms the settings or runs a scan through the host. The handlers test
 * m_pWnd and m_pSettings first, as either may be null.
 */
#include "ui/main_dialog2.h"

#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>

#include "config/dev_settings.h"
#include "device/gen_device.h"
#include "device/my_device.h"
#include "platform/locale_paper.h"
#include "platform/message_box.h"
#include "resource_ids.h"
#include "settings/my_settings.h"
#include "settings/units.h"
#include "support/log.h"
#include "ui/scan_area.h"
#include "ui/scan_dialog_host.h"
#include "ui/scan_dialog_window.h"
#include "ui/stored_preferences.h"

using namespace scanui;

using scanarea::BoxNumber;
using scanarea::LengthText;
using scanarea::ScaleInRange;

namespace {
// One scroll range for brightness, contrast, sharpness and saturation; ScrollTo narrows a position
// down to a value the scanner offers.
constexpr int kAdjustMin = -1000, kAdjustMax = 1000;
}  // namespace

CMainDialog2::CMainDialog2(IScanDialogHost* host, CGenDevice* pDevice)
    : m_pDevice(pDevice), m_pHost(host), m_nSizeUnits(TWUN_INCHES) {}

CMainDialog2::~CMainDialog2() {
  if (m_window) m_window->Destroy();
}

std::unique_ptr<IScanDialogWindow> CMainDialog2::MakeWindow(plat::WindowHandle parent) {
  return CreateScanDialogWindow(*this, m_pHost ? m_pHost->DialogResources() : nullptr, parent);
}

// A text that cannot be loaded comes back empty, whatever the failed call left in the string.
std::string CMainDialog2::Text(unsigned id) const {
  std::string text;
  if (!m_pHost || !m_pHost->LoadDialogText(id, text)) text.clear();
  return text;
}

// ---------------------------------------------------------------- what the source core calls

bool CMainDialog2::Create(plat::WindowHandle parent) {
  // Without the user interface the dialog stays windowless: the progress window is then owned
  // by none.
  if (!m_bShowUi && !m_bUiOnly) return true;
  // The cast gives null for settings of another class as well as for none; both end in the refusal
  // below.
  m_pSettings = m_pHost ? dynamic_cast<CMySettings*>(m_pHost->DialogSettings()) : nullptr;
  if (!m_pSettings) {
    LogMessage("CMainDialog2: no scanner settings; the scan dialog cannot be shown.\n");
    return false;
  }
  // DestroyWindow only retires the old window object, and the reset after it frees that object.
  // Create must therefore not be called from one of the old window's own handlers.
  if (m_window) DestroyWindow();
  m_retiredWindow.reset();
  m_bScanning = false;
  std::unique_ptr<IScanDialogWindow> window = MakeWindow(parent);
  if (!window) {
    m_pWnd = nullptr;
    LogMessage("CMainDialog2: the scan dialog could not be created.\n");
    return false;
  }
  m_window = std::move(window);
  m_pWnd = m_window.get();
  return true;
}

void CMainDialog2::OnCapabilitySet(int cap) {
  int state = m_pHost ? m_pHost->TwainState() : 0;
  LogMessage("cap 0x%04x set in State %d\n", cap, state);
  // Only capabilities set in State 4, where the source is open but not yet enabled, are
  // remembered. Without a host the state counts as 0 and nothing is recorded.
  if (state == 4) m_appSetCaps.insert(cap);
}

void CMainDialog2::EnableForState(int state) {
  if (!GetSafeHwnd()) return;
  // State 5 is the one in which the enabled source waits for the user; every other state locks the
  // dialog.
  bool enable = state == 5;
  // The window goes first when disabled and last when enabled, so that it can put the keyboard
  // focus back where it was (the Scan button, say).
  if (!enable) m_pWnd->EnableWindow(false);
  m_pWnd->EnableControl(kIdOk, enable);
  m_pWnd->EnableControl(kIdCancel, enable);
  if (enable) m_pWnd->EnableWindow(true);
}

plat::WindowHandle CMainDialog2::GetSafeHwnd() const {
  // The object can outlive its window, so both are checked. Callers in this class use a null
  // result as the sign that there is nothing to act on.
  return m_window && m_window->Exists() ? m_window->Handle() : nullptr;
}

void CMainDialog2::ShowWindow() {
  if (GetSafeHwnd()) m_window->Show();
}

void CMainDialog2::DestroyWindow() {
  if (!m_window) return;
  m_window->Destroy();
  // The window object may be running one of its handlers right now (a close requested from the
  // dialog itself): it is freed later, never under its own feet.
  m_retiredWindow = std::move(m_window);
  m_pWnd = nullptr;
}

bool CMainDialog2::IsWindowVisible() const { return GetSafeHwnd() && m_window->IsVisible(); }

bool CMainDialog2::PreTranslateMessage(plat::Msg* msg) { return msg && GetSafeHwnd() && m_window->PreTranslate(msg); }

// ---------------------------------------------------------------- initialisation

bool CMainDialog2::OnInitDialog() {
  if (!m_pWnd || !m_pSettings) return true;
  std::string unit = m_pDevice ? m_pDevice->GetUnitName() : std::string();
  std::string model = m_pDevice ? m_pDevice->GetDeviceName() : std::string();
  m_pWnd->SetTitle(unit + " (" + model + ")");
  m_pWnd->CenterWindow();
  m_pWnd->SetWindowIcon(IDI_APPLICATION_ICON);

  int measure = plat::UserMeasurementSystem();
  LogMessage("LOCALE_IMEASURE => %d\n", measure);
  m_nSizeUnits = scanarea::SizeUnitsFor(measure);
  // The centimetre text is taken as the id right after the inch text, so the two resources must
  // stay next to each other.
  m_pWnd->SetText(IDC_MAIN_SIZE_UNITS, Text(IDS_UNIT_INCHES + (m_nSizeUnits == TWUN_CENTIMETERS ? 1 : 0)));

  FillLists();

  // The custom size boxes start with the current frame.
  FrameRecord frame = S().m_layout.Frame;
  // The frame is a copy, so converting it to the user's unit leaves the layout in the settings as
  // it was.
  frame.ConvertTo(m_nSizeUnits, S().GetXResolution(TWUN_INCHES), S().GetYResolution(TWUN_INCHES));
  m_pWnd->SetText(IDC_MAIN_WIDTH, LengthText(frame.Right - frame.Left));
  m_pWnd->SetText(IDC_MAIN_HEIGHT, LengthText(frame.Bottom - frame.Top));

  // UpdateControls below ends in MoveScaleBar, which reads this range back from the control, so it
  // must be set first.
  m_pWnd->SetScrollRange(IDC_MAIN_SCALE_BAR, scanarea::kScaleMin, scanarea::kScaleMax);
  for (int bar : {IDC_MAIN_BRIGHTNESS, IDC_MAIN_CONTRAST, IDC_MAIN_SHARPNESS, IDC_MAIN_SATURATION}) {
    m_pWnd->SetScrollRange(bar, kAdjustMin, kAdjustMax);
  }
  // The optional check boxes are shown here when supported but never hidden, so they have to start
  // out hidden.
  if (S().IsCapSupported(CUSTCAP_BLEEDTHRUREMOVAL)) {
    m_pWnd->SetCheck(IDC_MAIN_BLEEDTHRU, S().m_bBleedthruRemoval);
    m_pWnd->ShowControl(IDC_MAIN_BLEEDTHRU, true);
  }
  if (S().IsCapSupported(CUSTCAP_BACKGROUNDELIMINATION)) {
    m_pWnd->SetCheck(IDC_MAIN_BACKGROUND_ELIM, S().m_bBackgroundElimination);
    m_pWnd->ShowControl(IDC_MAIN_BACKGROUND_ELIM, true);
  }
  UpdateControls();
  return true;
}

// Fills the lists in an order the rest of the class relies on: OnCommand and the Update methods
// treat most positions as fixed numbers, so moving or inserting an item means changing them too.
// Pixel types are the exception, as their positions are remembered, and resolutions are found by
// their text.
void CMainDialog2::FillLists() {
  IScanDialogWindow& w = *m_pWnd;
  auto add = [&](int box, unsigned textId) { return w.AddString(box, Text(textId)); };

  // Pixel types the scanner offers; automatic where there is a choice.
  w.ResetContent(IDC_MAIN_PIXELTYPE);
  // -1 marks a type that is not offered. Selecting it selects nothing, and OnCommand drops
  // negative items before they could be compared with it.
  m_nColorItem = m_nBwItem = m_nGrayItem = m_nAutoItem = -1;
  CCapContainer types;
  S().GetConstraint(ICAP_PIXELTYPE, types);
  if (types.Contains(TWPT_RGB)) m_nColorItem = add(IDC_MAIN_PIXELTYPE, IDS_PIXEL_COLOR);
  if (types.Contains(TWPT_BW)) m_nBwItem = add(IDC_MAIN_PIXELTYPE, IDS_PIXEL_BW);
  if (types.Contains(TWPT_GRAY)) m_nGrayItem = add(IDC_MAIN_PIXELTYPE, IDS_PIXEL_GRAY);
  // With black and white and grey offered these are items 0 and 1 and automatic becomes 2; with a
  // single type there is no automatic item.
  if (w.GetCount(IDC_MAIN_PIXELTYPE) > 1) m_nAutoItem = add(IDC_MAIN_PIXELTYPE, IDS_PIXEL_AUTO);

  w.ResetContent(IDC_MAIN_DOCTYPE);
  for (unsigned id : {IDS_DOCTYPE_MIXED, IDS_DOCTYPE_TEXT, IDS_DOCTYPE_PHOTO}) add(IDC_MAIN_DOCTYPE, id);

  // The resolutions the scanner offers, as dots per inch.
  w.ResetContent(IDC_MAIN_RESOLUTION);
  CCapContainer resolutions = ConvertResolutionList(S().m_xResolutions, S().m_nResolutionUnits, TWUN_INCHES);
  for (int i = 0, n = resolutions.GetCount(); i < n; ++i) {
    double dpi = resolutions.GetValue(i);
    // The bounds keep lround's result within an int; values that are not finite or lie below 1 are
    // left out of the list.
    if (!std::isfinite(dpi) || dpi < 1 || dpi > 1e6) continue;
    // The item text must begin with the number, because OnCommand reads the resolution back from
    // it with atoi.
    w.AddString(IDC_MAIN_RESOLUTION, m_pHost->FormatDialogText(IDS_RESOLUTION_ITEM, static_cast<int>(std::lround(dpi))));
  }

  w.ResetContent(IDC_MAIN_SIDES);
  add(IDC_MAIN_SIDES, IDS_SIDES_SIMPLEX);
  // Positions: 0 one side, 1 both sides, 2 both sides head to toe. The last two exist only when
  // the scanner can scan both sides.
  if (S().m_bDuplexSupported) {
    add(IDC_MAIN_SIDES, IDS_SIDES_DUPLEX);
    add(IDC_MAIN_SIDES, IDS_SIDES_DUPLEX_HEAD_TO_TOE);
  }
  w.EnableControl(IDC_MAIN_SIDES, S().m_bDuplexSupported);
  w.EnableControl(IDC_MAIN_SIDES_LABEL, S().m_bDuplexSupported);

  w.ResetContent(IDC_MAIN_PAPERSOURCE);
  add(IDC_MAIN_PAPERSOURCE, IDS_SOURCE_AUTO);
  // Positions: 0 automatic, 1 feeder, 2 platen. Without a selectable feeder only the automatic
  // item remains, and the list is disabled.
  if (S().m_bFeederSelectable) {
    add(IDC_MAIN_PAPERSOURCE, IDS_SOURCE_FEEDER);
    add(IDC_MAIN_PAPERSOURCE, IDS_SOURCE_PLATEN);
  } else {
    w.SetCurSel(IDC_MAIN_PAPERSOURCE, 0);
  }
  w.EnableControl(IDC_MAIN_PAPERSOURCE, S().m_bFeederSelectable);

  w.ResetContent(IDC_MAIN_ROTATION);
  // Item 0 is 270 degrees and item 1 no rotation; UpdateRotation also uses the item number as an
  // offset to the icon.
  add(IDC_MAIN_ROTATION, IDS_ROTATE_270);
  add(IDC_MAIN_ROTATION, IDS_ROTATE_NONE);
  w.ResetContent(IDC_MAIN_PAPERMODE);
  // The position is the paper mode itself: it goes to SetPaperMode unchanged, and 1, the fixed
  // size, is what opens the paper size fields.
  for (unsigned id : {IDS_PAPERMODE_AUTO, IDS_PAPERMODE_FIXED, IDS_PAPERMODE_MIXED}) add(IDC_MAIN_PAPERMODE, id);

  w.ResetContent(IDC_MAIN_PAPERSIZE);
  // Every entry is added, in table order, so that a position in the box is also the index into
  // kPaperList.
  for (const PaperListItem& item : kPaperList) {
    w.AddString(IDC_MAIN_PAPERSIZE, scanarea::PaperItemText(item, Text(IDS_PAPER_BASE + item.code)));
  }

  // Scale presets of the locale's paper family.
  w.ResetContent(IDC_MAIN_SCALE);
  // Stands when the lookup supplies no default, so ScalePresetRange gets a defined value either
  // way.
  double localeSize = TWSS_NONE;
  S().LookupDefault(ICAP_SUPPORTEDSIZES, localeSize);
  unsigned first = 0, last = 0;
  scanarea::ScalePresetRange(localeSize, first, last);
  for (unsigned id = first; id <= last; ++id) {
    std::string text;
    // Both ends of the id range are included. An id without a text is skipped here, where the add
    // helper would put in an empty item.
    if (m_pHost->LoadDialogText(id, text)) w.AddString(IDC_MAIN_SCALE, text);
  }
}

void CMainDialog2::OnShowWindow(bool show) {
  if (!show || !m_pWnd || !m_pSettings) return;
  // Set at each showing, since the same dialog serves for scanning (Scan, Close) and for settings
  // only (Accept, Cancel).
  m_pWnd->SetText(kIdOk, Text(m_bUiOnly ? IDS_BUTTON_ACCEPT : IDS_BUTTON_SCAN));
  m_pWnd->SetText(kIdCancel, Text(m_bUiOnly ? IDS_BUTTON_CANCEL : IDS_BUTTON_CLOSE));
  std::string section = PreferenceSection();
  if (!section.empty()) {
    // Runs each time the window is shown, so stored values replace what the settings held before.
    // Refused values are only counted and logged, and UpdateControls then shows the result.
    int refused = RestoreScanPreferences(S(), section, *this);
    if (refused) LogMessage("%d stored preferences of %s refused.\n", refused, section.c_str());
  }
  UpdateControls();
}

// ---------------------------------------------------------------- showing the settings

void CMainDialog2::SetIconOf(int pictureId, int iconId) { m_pWnd->SetIcon(pictureId, iconId); }

// Redraws the whole dialog from the settings. It is not a pure display step: for the adjustments
// that are not automatic, ScrollTo rounds the value to one the scanner offers and writes it back
// to the settings.
void CMainDialog2::UpdateControls() {
  if (!m_pWnd || !m_pSettings) return;
  IScanDialogWindow& w = *m_pWnd;
  CMySettings& s = S();
  w.EnableControl(kIdOk, true);

  // Pixel type and its picture; a type the list does not hold selects nothing.
  if (s.m_bAutoPixelType) {
    w.SetCurSel(IDC_MAIN_PIXELTYPE, m_nAutoItem);
    SetIconOf(IDC_MAIN_PIXELTYPE_ICON, IDI_PIXEL_AUTO);
  } else if (s.m_nPixelType == TWPT_BW) {
    w.SetCurSel(IDC_MAIN_PIXELTYPE, m_nBwItem);
    SetIconOf(IDC_MAIN_PIXELTYPE_ICON, IDI_PIXEL_BW);
  } else if (s.m_nPixelType == TWPT_GRAY) {
    w.SetCurSel(IDC_MAIN_PIXELTYPE, m_nGrayItem);
    SetIconOf(IDC_MAIN_PIXELTYPE_ICON, IDI_PIXEL_GRAY);
  } else if (s.m_nPixelType == TWPT_RGB) {
    w.SetCurSel(IDC_MAIN_PIXELTYPE, m_nColorItem);
    SetIconOf(IDC_MAIN_PIXELTYPE_ICON, IDI_PIXEL_COLOR);
  } else {
    w.SetCurSel(IDC_MAIN_PIXELTYPE, -1);
  }

  static const int kDocIcons[] = {IDI_DOCTYPE_MIXED, IDI_DOCTYPE_TEXT, IDI_DOCTYPE_PHOTO};
  int doc = s.m_nDocumentType;
  w.SetCurSel(IDC_MAIN_DOCTYPE, doc);
  // A document type outside the three known ones leaves the picture alone and never indexes the
  // table.
  if (doc >= 0 && doc <= 2) SetIconOf(IDC_MAIN_DOCTYPE_ICON, kDocIcons[doc]);

  if (s.m_bAutoPaperSource) {
    w.SetCurSel(IDC_MAIN_PAPERSOURCE, 0);
    SetIconOf(IDC_MAIN_PAPERSOURCE_ICON, 0);
  } else if (s.m_bFeederEnabled) {
    w.SetCurSel(IDC_MAIN_PAPERSOURCE, 1);
    SetIconOf(IDC_MAIN_PAPERSOURCE_ICON, IDI_SOURCE_FEEDER);
  } else {
    w.SetCurSel(IDC_MAIN_PAPERSOURCE, 2);
    SetIconOf(IDC_MAIN_PAPERSOURCE_ICON, IDI_SOURCE_PLATEN);
  }

  UpdateSides();

  char dpi[32];
  // Rounded to a whole number as the list items are: 299.7 becomes "300" in both places, so the
  // item can be found.
  std::snprintf(dpi, sizeof dpi, "%d", static_cast<int>(s.GetXResolution(TWUN_INCHES) + 0.5));
  w.SelectString(IDC_MAIN_RESOLUTION, dpi);

  // Automatic counts as colour, as the page may turn out to be so. Saturation needs colour,
  // sharpness grey or colour; for plain black and white both are disabled.
  bool colourish = s.m_nPixelType == TWPT_RGB || s.m_bAutoPixelType;
  bool nonBW = s.m_nPixelType == TWPT_GRAY || colourish;
  // Converting an out-of-range double to int is undefined, so the value is limited first: 2.5e9
  // gives 1000000, and NaN or infinity gives 0.
  auto toInt = [](double v) { return static_cast<int>(std::isfinite(v) ? std::fmax(-1e6, std::fmin(1e6, v)) : 0); };

  w.SetCheck(IDC_MAIN_AUTO_BRIGHTNESS, s.m_bAutoBright);
  w.EnableControl(IDC_MAIN_BRIGHTNESS, !s.m_bAutoBright);
  // The thumb code makes ScrollTo use the value passed in. While automatic is on the call is left
  // out, so the manual value in the settings is not rewritten.
  if (!s.m_bAutoBright) ScrollTo(ICAP_BRIGHTNESS, kSbThumbPosition, toInt(s.m_brightness), IDC_MAIN_BRIGHTNESS);

  w.SetCheck(IDC_MAIN_AUTO_CONTRAST, s.m_bAutoContrast);
  w.EnableControl(IDC_MAIN_CONTRAST, !s.m_bAutoContrast);
  if (!s.m_bAutoContrast) ScrollTo(ICAP_CONTRAST, kSbThumbPosition, toInt(s.m_contrast), IDC_MAIN_CONTRAST);

  w.EnableControl(IDC_MAIN_SHARPNESS_LABEL, nonBW);
  w.EnableControl(IDC_MAIN_AUTO_SHARPNESS, nonBW);
  w.SetCheck(IDC_MAIN_AUTO_SHARPNESS, s.m_bAutoSharpness);
  w.EnableControl(IDC_MAIN_SHARPNESS, nonBW && !s.m_bAutoSharpness);
  if (nonBW && !s.m_bAutoSharpness) ScrollTo(CUSTCAP_SHARPNESS, kSbThumbPosition, s.m_nSharpness, IDC_MAIN_SHARPNESS);

  w.EnableControl(IDC_MAIN_SATURATION_LABEL, colourish);
  w.EnableControl(IDC_MAIN_AUTO_SATURATION, colourish);
  w.SetCheck(IDC_MAIN_AUTO_SATURATION, s.m_bAutoSaturation);
  w.EnableControl(IDC_MAIN_SATURATION, colourish && !s.m_bAutoSaturation);
  if (colourish && !s.m_bAutoSaturation) {
    ScrollTo(CUSTCAP_SATURATION, kSbThumbPosition, s.m_nSaturation, IDC_MAIN_SATURATION);
  }

  // The scanner's optional switches, also after stored preferences changed them.
  w.SetCheck(IDC_MAIN_BLEEDTHRU, s.m_bBleedthruRemoval);
  w.SetCheck(IDC_MAIN_BACKGROUND_ELIM, s.m_bBackgroundElimination);

  UpdateRotation();
  w.SetCurSel(IDC_MAIN_PAPERMODE, s.GetPaperMode());
  UpdatePaperArea();
  UpdateScale();
}

// An automatic source counts as the feeder. With the platen the list shows one side and is
// disabled, but m_bDuplexEnabled is not cleared, so the earlier choice reappears when the feeder
// is selected again.
void CMainDialog2::UpdateSides() {
  CMySettings& s = S();
  bool feederInUse = s.m_bAutoPaperSource || s.m_bFeederEnabled;
  int item = 0;
  int icon = IDI_SIMPLEX;
  if (feederInUse && s.m_bDuplexEnabled) {
    item = s.m_bFanfold ? 2 : 1;
    icon = s.m_bFanfold ? IDI_DUPLEX_HEAD_TO_TOE : IDI_DUPLEX;
  }
  m_pWnd->SetCurSel(IDC_MAIN_SIDES, item);
  SetIconOf(IDC_MAIN_SIDES_ICON, icon);
  // The sides can be chosen only where the feeder is in use and the scanner scans both sides.
  m_pWnd->EnableControl(IDC_MAIN_SIDES, feederInUse && S().m_bDuplexSupported);
}

void CMainDialog2::UpdateRotation() {
  // Any rotation other than 0 is shown as the 270 degree item. The icon for no rotation must
  // directly follow IDI_ROTATE_270.
  int item = S().m_rotation == 0 ? 1 : 0;
  m_pWnd->SetCurSel(IDC_MAIN_ROTATION, item);
  SetIconOf(IDC_MAIN_ROTATION_ICON, IDI_ROTATE_270 + item);
}

// The size fields appear only in paper mode 1. A listed size shows its lengths in disabled boxes;
// the custom size opens the boxes for typing and has no orientation picture.
void CMainDialog2::UpdatePaperArea() {
  IScanDialogWindow& w = *m_pWnd;
  CMySettings& s = S();
  bool lef = s.m_nOrientation != 0;
  w.SetCurSel(IDC_MAIN_PAPERSIZE, scanarea::PaperItemFor(s.m_nSupportedSize, lef));
  bool custom = s.m_nSupportedSize == TWSS_NONE;
  SetIconOf(IDC_MAIN_ORIENTATION_ICON, custom ? 0 : IDI_FEED_SHORT_EDGE + (lef ? 1 : 0));

  bool chosen = s.GetPaperMode() == 1;
  for (int id : {IDC_MAIN_PAPERSIZE, IDC_MAIN_ORIENTATION_ICON, IDC_MAIN_PAPERSIZE_LABEL, IDC_MAIN_WIDTH_LABEL,
                 IDC_MAIN_WIDTH, IDC_MAIN_CUSTOM_SIZE_LABEL, IDC_MAIN_HEIGHT_LABEL, IDC_MAIN_HEIGHT,
                 IDC_MAIN_SIZE_UNITS}) {
    w.ShowControl(id, chosen && (id != IDC_MAIN_ORIENTATION_ICON || !custom));
  }
  // For a custom size the boxes are left untouched: they hold what the user typed, which reaches
  // the settings only in AcceptCustomSize, and this method runs after nearly every choice in the
  // dialog.
  if (chosen && !custom) {
    FrameRecord frame;
    s.GetDefaultFrame(frame);
    frame.ConvertTo(m_nSizeUnits, s.GetXResolution(TWUN_INCHES), s.GetYResolution(TWUN_INCHES));
    w.SetText(IDC_MAIN_WIDTH, LengthText(frame.Right - frame.Left));
    w.SetText(IDC_MAIN_HEIGHT, LengthText(frame.Bottom - frame.Top));
  }
  for (int id : {IDC_MAIN_WIDTH_LABEL, IDC_MAIN_WIDTH, IDC_MAIN_CUSTOM_SIZE_LABEL, IDC_MAIN_HEIGHT_LABEL,
                 IDC_MAIN_HEIGHT, IDC_MAIN_SIZE_UNITS}) {
    w.EnableControl(id, chosen && custom);
  }
}

void CMainDialog2::UpdateScale() {
  // The settings hold a factor, the dialog shows percent: 0.71 appears as 71. The horizontal
  // factor stands for both, as the dialog's handlers set the two together.
  double percent = S().m_xScaling * 100;
  MoveScaleBar(percent, true);
  std::string text = scanarea::ScaleText(percent);
  // A scale that is not among the presets is written into the box as text.
  if (m_pWnd->SelectString(IDC_MAIN_SCALE, text) < 0) m_pWnd->SetText(IDC_MAIN_SCALE, text);
}

void CMainDialog2::MoveScaleBar(double percent, bool redraw) {
  // A percentage that is no finite number leaves the bar where it is.
  if (!std::isfinite(percent)) return;
  int min = scanarea::kScaleMin, max = scanarea::kScaleMax;
  m_pWnd->GetScrollRange(IDC_MAIN_SCALE_BAR, min, max);
  m_pWnd->SetScrollPos(IDC_MAIN_SCALE_BAR, scanarea::ScaleBarPosition(percent, min, max), redraw);
}

// ---------------------------------------------------------------- scroll bars

void CMainDialog2::ScrollTo(int cap, int code, int position, int scrollBarId) {
  // Moves through the values the scanner offers, not through single positions. With the items
  // -1000, -800 ... 1000, a position of 250 is nearest to item 6 (200), and a line down from there
  // gives item 7 (400). Without a usable constraint neither bar nor setting changes.
  CCapContainer range;
  if (!m_pSettings || !S().GetConstraint(cap, range) || range.GetCount() <= 0) return;
  // Only the two thumb codes bring a position of their own; for the others the step starts from
  // where the bar stands.
  if (code != kSbThumbPosition && code != kSbThumbTrack) position = m_pWnd->GetScrollPos(scrollBarId);
  int last = range.GetCount() - 1;
  int i = range.FindNearest(position);
  if (i < 0) i = 0;
  switch (code) {
    case kSbLineUp:
    // Page and line both move by one item, and the ends are held rather than wrapped.
    case kSbPageUp:
      i = i > 0 ? i - 1 : 0;
      break;
    case kSbLineDown:
    case kSbPageDown:
      i = i < last ? i + 1 : last;
      break;
    case kSbTop:
      i = 0;
      break;
    case kSbBottom:
      i = last;
      break;
    default:
      break;
  }
  int value = static_cast<int>(range.GetValue(i));
  LogMessage("Scrolling to item %d, value = %d\n", i, value);
  // Bar and setting get the same value, so the thumb jumps to the value that is in force.
  m_pWnd->SetScrollPos(scrollBarId, value, true);
  S().SetValue(cap, value);
}

void CMainDialog2::OnHScroll(int code, int position, int scrollBarId) {
  LogMessage("OnHScroll(%u, %d, ...)\n", static_cast<unsigned>(code), position);
  // The end-of-scroll code reports no new position; the codes before it have already been handled.
  if (!m_pWnd || !m_pSettings || code == kSbEndScroll) return;
  switch (scrollBarId) {
    case IDC_MAIN_BRIGHTNESS: ScrollTo(ICAP_BRIGHTNESS, code, position, scrollBarId); break;
    case IDC_MAIN_SHARPNESS: ScrollTo(CUSTCAP_SHARPNESS, code, position, scrollBarId); break;
    case IDC_MAIN_CONTRAST: ScrollTo(ICAP_CONTRAST, code, position, scrollBarId); break;
    case IDC_MAIN_SATURATION: ScrollTo(CUSTCAP_SATURATION, code, position, scrollBarId); break;
    default: break;
  }
}

void CMainDialog2::OnVScroll(int code, int position) {
  LogMessage("OnVScroll(%u, %d, ...)\n", static_cast<unsigned>(code), position);
  if (!m_pWnd || !m_pSettings || code == kSbEndScroll) return;
  int min = scanarea::kScaleMin, max = scanarea::kScaleMax;
  m_pWnd->GetScrollRange(IDC_MAIN_SCALE_BAR, min, max);
  // The result is a whole percentage. It is divided by 100 for both directions, so 71 becomes
  // 0.71, and UpdateScale then brings the box into line with the bar.
  int p = scanarea::ScaleAfterScroll(code, position, m_pWnd->GetScrollPos(IDC_MAIN_SCALE_BAR), min, max);
  LogMessage("Scale scrolled to %d\n", p);
  m_pWnd->SetScrollPos(IDC_MAIN_SCALE_BAR, p, true);
  S().SetXScaling(p / 100.0);
  S().SetYScaling(p / 100.0);
  UpdateScale();
}

// ---------------------------------------------------------------- selections and clicks

bool CMainDialog2::OnCommand(int id, int code) {
  if (!m_pWnd || !m_pSettings) return false;
  // These three return without a redraw, since the host may have closed the dialog by the time
  // they come back.
  if (code == kBnClicked) {
    switch (id) {
      case kIdOk: OnOK(); return true;
      case kIdCancel: OnCancel(); return true;
      case IDC_MAIN_ABOUT: OnAbout(); return true;
      default: break;
    }
  }
  // Handled before the general selections because it also reacts to typing and must not reach
  // UpdateControls, which would rewrite the box under the user's cursor.
  if (id == IDC_MAIN_SCALE && (code == kCbnEditChange || code == kCbnSelChange)) {
    OnScaleChanged(code == kCbnSelChange);
    return true;
  }
  CMySettings& s = S();
  if (code == kCbnSelChange) {
    int item = m_pWnd->GetCurSel(id);
    if (item < 0) return true;
    switch (id) {
      case IDC_MAIN_PIXELTYPE: OnPixelTypeSelected(); break;
      case IDC_MAIN_DOCTYPE: s.SetValue(CUSTCAP_DOCUMENTTYPE, item); break;
      case IDC_MAIN_SIDES:
        // Item 1 sets both sides without the flip, item 2 sets both, and item 0 clears both.
        s.SetDuplexEnabled(item > 0);
        s.SetFlipRotation(item == 2);
        break;
      case IDC_MAIN_RESOLUTION: {
        int dpi = std::atoi(m_pWnd->GetItemText(id, item).c_str());
        // A refused resolution is only logged; UpdateControls below then selects the one the
        // settings still hold.
        if (!s.SetResolution(dpi, TWUN_INCHES)) LogMessage("Resolution %d refused.\n", dpi);
        break;
      }
      case IDC_MAIN_ROTATION: s.SetRotation(item == 1 ? 0 : 270); break;
      case IDC_MAIN_PAPERSOURCE:
        // The platen, item 2, is expressed by both flags being off.
        s.m_bAutoPaperSource = item == 0;
        s.SetFeederEnabled(item == 1);
        break;
      case IDC_MAIN_PAPERMODE: s.SetPaperMode(item); break;
      case IDC_MAIN_PAPERSIZE: OnPaperSizeSelected(); break;
      default: return false;
    }
    UpdateControls();
    return true;
  }
  if (code == kBnClicked) {
    switch (id) {
      // The automatic switches are toggled from the setting, and UpdateControls then sets the
      // check mark. The two scanner switches further down read the check mark instead, so those
      // boxes must have changed it before the click is reported.
      case IDC_MAIN_AUTO_BRIGHTNESS: s.SetAutoBright(!s.m_bAutoBright); break;
      case IDC_MAIN_AUTO_CONTRAST: s.m_bAutoContrast = !s.m_bAutoContrast; break;
      case IDC_MAIN_AUTO_SHARPNESS: s.m_bAutoSharpness = !s.m_bAutoSharpness; break;
      case IDC_MAIN_AUTO_SATURATION: s.m_bAutoSaturation = !s.m_bAutoSaturation; break;
      case IDC_MAIN_BLEEDTHRU: s.SetValue(CUSTCAP_BLEEDTHRUREMOVAL, m_pWnd->GetCheck(id) ? 1 : 0); break;
      case IDC_MAIN_BACKGROUND_ELIM: s.SetValue(CUSTCAP_BACKGROUNDELIMINATION, m_pWnd->GetCheck(id) ? 1 : 0); break;
      default: return false;
    }
    UpdateControls();
    return true;
  }
  return false;
}

void CMainDialog2::OnPixelTypeSelected() {
  CMySettings& s = S();
  int item = m_pWnd->GetCurSel(IDC_MAIN_PIXELTYPE);
  // Cleared first, so that picking a definite type ends automatic mode.
  s.m_bAutoPixelType = false;
  if (item == m_nColorItem) {
    s.SetPixelType(TWPT_RGB);
  } else if (item == m_nBwItem) {
    s.SetPixelType(TWPT_BW);
  } else if (item == m_nGrayItem) {
    s.SetPixelType(TWPT_GRAY);
  } else if (item == m_nAutoItem) {
    s.m_bAutoPixelType = true;  // the pixel type itself stays
  }
}

void CMainDialog2::OnPaperSizeSelected() {
  int item = m_pWnd->GetCurSel(IDC_MAIN_PAPERSIZE);
  if (item < 0 || item >= kPaperListCount) return;
  const PaperListItem& paper = kPaperList[item];
  CMySettings& s = S();
  s.SetSupportedSize(paper.code);
  if (paper.code == TWSS_NONE) {
    // The custom size the user last confirmed, where it is a usable length.
    double width = CustomWidth(), height = CustomHeight();
    std::string section = PreferenceSection();
    if (!section.empty()) {
      width = StoredCustomLength(section, "Frame.Right", width);
      height = StoredCustomLength(section, "Frame.Bottom", height);
    }
    ShowCustomSize(LengthText(width), LengthText(height));
  }
  // The item's edge wins over the settings' rule for paper longer than the scanner is wide.
  s.SetOrientation(paper.longEdgeFirst ? TWOR_ROT270 : TWOR_ROT0);
}

void CMainDialog2::OnScaleChanged(bool selected) {
  // While a selection change is being reported, the edit field of a combo box may still hold the
  // old text, so the text is taken from the chosen item.
  std::string text = selected ? m_pWnd->GetItemText(IDC_MAIN_SCALE, m_pWnd->GetCurSel(IDC_MAIN_SCALE))
                              : m_pWnd->GetText(IDC_MAIN_SCALE);
  double v = BoxNumber(text);
  if (!std::isfinite(v)) {
    LogMessage("Scale %s refused.\n", text.c_str());
    return;
  }
  // The range is not checked here: someone typing 150 passes through 1 and 15 on the way. OnOK and
  // SavePreferencesNow deal with values out of range.
  S().SetXScaling(v / 100);
  S().SetYScaling(v / 100);
  MoveScaleBar(v, false);
  LogMessage(selected ? "Scale selected to %0.1f\n" : "Scale edited to %0.1f\n", v);
}

// ---------------------------------------------------------------- OK, Cancel, About

void CMainDialog2::OnOK() {
  LogMessage("CMainDialog2::OnOK\n");
  if (!m_pWnd || !m_pSettings) return;
  // Window messages can run during a scan, so another OK may arrive before ScanNow has returned.
  if (m_bScanning) {
    LogMessage("A scan is running; OK ignored.\n");
    return;
  }
  CMySettings& s = S();
  // A box text that is no number leaves the settings as they were, but is refused all the same.
  const bool typedNumber = std::isfinite(BoxNumber(m_pWnd->GetText(IDC_MAIN_SCALE)));
  if (!typedNumber || !ScaleInRange(s.m_xScaling) || !ScaleInRange(s.m_yScaling)) {
    m_pWnd->MessageBox(Text(IDS_ERR_SCALE_RANGE), Text(IDS_PRODUCT_CAPTION), plat::kMbOk | plat::kMbIconInformation);
    // The box shows the nearer end of the range (the lower one for a text that is no number) and
    // the settings take it, so that the next Scan goes ahead with what the user sees.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    s.SetXScaling(scanarea::ClampScale(typedNumber ? s.m_xScaling : nan));
    s.SetYScaling(scanarea::ClampScale(typedNumber ? s.m_yScaling : nan));
    UpdateScale();
    m_pWnd->SetFocus(IDC_MAIN_SCALE, false);
    return;
  }
  // The typed size is checked only when it will be used, in fixed mode with no listed size.
  // AcceptCustomSize has shown its own message when it fails.
  if (s.GetPaperMode() == 1 && s.m_nSupportedSize == TWSS_NONE && !AcceptCustomSize()) return;

  // Saved before the scan starts, so the choices are kept even if the scan fails.
  SavePreferencesNow();
  if (m_bUiOnly) {
    m_pHost->SettingsConfirmed();
    return;
  }

  // State 6 is passed only to lock the dialog while the scan runs; the host's real state decides
  // at the end whether it opens again.
  EnableForState(6);
  m_bScanning = true;
  ScanOutcome outcome = m_pHost->ScanNow();
  m_bScanning = false;
  int rc = outcome.returnCode, cc = outcome.conditionCode;
  // Success and the user's own cancel need no message, and TWCC_OPERATIONERROR means in TWAIN that
  // the source has already told the user.
  if (rc != TWRC_SUCCESS && rc != TWRC_CANCEL && cc != TWCC_OPERATIONERROR) {
    // The device shows its own message where it knows what went wrong.
    m_pHost->ShowDialogInfo(m_pHost->FormatDialogText(IDS_ERR_SCAN_FAILED, "-"));
    if (cc == TWCC_BUMMER) m_pHost->ScanFailureShown();
  }
  EnableForState(m_pHost->TwainState());
}

// Checks the typed width and then the height, and stops at the first that does not fit: the user
// gets a message naming the limit, the focus goes to that box, and the frame in the settings stays
// unchanged.
bool CMainDialog2::AcceptCustomSize() {
  CMySettings& s = S();
  double width = CustomWidth(), height = CustomHeight();
  struct Side {
    double value, largest, smallest;
    unsigned tooLarge, tooSmall;
    int box;
  };
  // The limits are fetched in the unit of the boxes, so they can be compared directly and quoted
  // in the message as the user reads them.
  const Side sides[] = {
      {width, s.GetPhysicalWidth(m_nSizeUnits), s.GetMinimumWidth(m_nSizeUnits), IDS_ERR_WIDTH_TOO_LARGE,
       IDS_ERR_WIDTH_TOO_SMALL, IDC_MAIN_WIDTH},
      {height, s.GetPhysicalHeight(m_nSizeUnits), s.GetMinimumHeight(m_nSizeUnits), IDS_ERR_HEIGHT_TOO_LARGE,
       IDS_ERR_HEIGHT_TOO_SMALL, IDC_MAIN_HEIGHT}};
  for (const Side& side : sides) {
    std::string message;
    switch (scanarea::CheckLength(side.value, side.largest, side.smallest)) {
      case scanarea::LengthCheck::kTooLarge: message = m_pHost->FormatDialogText(side.tooLarge, side.largest); break;
      case scanarea::LengthCheck::kTooSmall: message = m_pHost->FormatDialogText(side.tooSmall, side.smallest); break;
      case scanarea::LengthCheck::kFits: break;
    }
    if (!message.empty()) {
      m_pWnd->MessageBox(message, m_pWnd->GetTitle(), plat::kMbOk | plat::kMbIconInformation);
      m_pWnd->SetFocus(side.box, true);
      return false;
    }
  }
  FrameRecord frame;
  frame.Right = width;
  frame.Bottom = height;
  // The lengths are handed over as typed, so the unit must go with them for the settings to read
  // them correctly.
  frame.Unit = m_nSizeUnits;
  s.SetFrame(frame);
  return true;
}

void CMainDialog2::OnCancel() {
  LogMessage("CMainDialog2::OnCancel\n");
  if (m_bScanning) {
    LogMessage("A scan is running; Cancel ignored.\n");
    return;
  }
  // In scan mode this button reads Close and keeps the choices. In settings-only mode it is a real
  // cancel, and nothing is saved.
  if (!m_bUiOnly && m_pSettings && m_pWnd) SavePreferencesNow();
  if (m_pHost) m_pHost->CloseRequested();
}

void CMainDialog2::SavePreferencesNow() {
  CMySettings& s = S();
  // A scale typed but never confirmed stays within what the scanner offers.
  for (double* scaling : {&s.m_xScaling, &s.m_yScaling}) *scaling = scanarea::ClampScale(*scaling);
  std::string section = PreferenceSection();
  if (section.empty()) return;
  SavePreferences(s, section, *this);
}

void CMainDialog2::OnAbout() {
  std::string version = m_pHost ? m_pHost->VersionText() : std::string();
  // A device of another class, or none, gives an About box with empty device information.
  auto* device = dynamic_cast<CMyDevice*>(m_pDevice);
  std::string info = device ? device->FormatDeviceInfo() : std::string();
  m_pWnd->ShowAbout(version, info);
}

// ---------------------------------------------------------------- stored preferences

std::string CMainDialog2::PreferenceSection() const {
  // The section name comes from the device object when that also is a CDevSettings. An empty
  // result tells callers to neither restore nor save preferences.
  auto* unit = dynamic_cast<const CDevSettings*>(m_pDevice);
  return unit ? unit->m_strSection : std::string();
}

// Both lengths are in m_nSizeUnits, as the boxes show them, and are 0 when there is no window.
double CMainDialog2::CustomWidth() const { return m_pWnd ? BoxNumber(m_pWnd->GetText(IDC_MAIN_WIDTH)) : 0; }
double CMainDialog2::CustomHeight() const { return m_pWnd ? BoxNumber(m_pWnd->GetText(IDC_MAIN_HEIGHT)) : 0; }

// Fills the boxes only; the frame in the settings follows when OnOK accepts the size.
void CMainDialog2::ShowCustomSize(const std::string& width, const std::string& height) {
  if (!m_pWnd) return;
  m_pWnd->SetText(IDC_MAIN_WIDTH, width);
  m_pWnd->SetText(IDC_MAIN_HEIGHT, height);
}
