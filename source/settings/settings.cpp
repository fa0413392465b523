// CSettings: members, readers in a unit, and the rules of every setter; the answers per capability
// (current value, default, offered values, checks) come from the capability table.
#include "settings/settings.h"

#include "settings/capability_table.h"
#include "settings/capability_types.h"
#include "settings/container_items.h"
#include "settings/paper_sizes.h"
#include "settings/units.h"
#include "support/log.h"

namespace {
// Assumes low <= high. Values inside the bounds come back unchanged, fractions included.
double Clamp(double value, double low, double high) { return value < low ? low : (value > high ? high : value); }

// The capabilities each settings object offers from construction. Feeder, duplex, native
// resolution, paper size and custom capabilities join later through the functions that describe
// the scanner.
const int kGenericCaps[] = {ICAP_UNITS,          CAP_DEVICEONLINE,     CAP_SUPPORTEDCAPS, CAP_UICONTROLLABLE,
                            CAP_XFERCOUNT,       ICAP_COMPRESSION,     ICAP_PLANARCHUNKY, ICAP_PHYSICALHEIGHT,
                            ICAP_PHYSICALWIDTH,  ICAP_PIXELFLAVOR,     ICAP_BITORDER,     ICAP_PIXELTYPE,
                            ICAP_BITDEPTH,       ICAP_XFERMECH,        ICAP_XRESOLUTION,  ICAP_YRESOLUTION,
                            CAP_INDICATORS,      ICAP_IMAGEFILEFORMAT};
}  // namespace

// The size list starts with TWSS_NONE alone, so "no fixed size" stays on offer whatever sizes
// AddSupportedSize appends. The frame takes the current unit, since a frame's numbers mean nothing
// without one.
CSettings::CSettings() {
  for (int cap : kGenericCaps) AddSupportedCap(cap);
  m_supportedSizes = CCapContainer::MakeEnumeration(TWTY_UINT16, TWSS_NONE);
  m_layout.Frame.Unit = m_nUnits;
}

CSettings::~CSettings() = default;

int CSettings::ItemTypeOf(int cap) {
  int itemType = TWTY_UINT16;
  GetCapTypeInfo(cap, itemType);
  return itemType;
}

// ---------------------------------------------------------------- supported capabilities

void CSettings::AddSupportedCap(int cap) { m_supportedCaps.insert(cap); }
void CSettings::RemoveSupportedCap(int cap) { m_supportedCaps.erase(cap); }
bool CSettings::IsCapSupported(int cap) const { return m_supportedCaps.count(cap) != 0; }

// Both steps are needed: the type registration tells ItemTypeOf how values travel, and the
// supported set is what IsCapSupported consults before a request is served.
void CSettings::RegisterCustomCap(int cap, int itemType, int setMask) {
  RegisterCustomCapType(cap, itemType, setMask);
  AddSupportedCap(cap);
}

void CSettings::GetSupportedCapsArray(CCapContainer& out) const {
  out = CCapContainer::MakeArray(TWTY_UINT16, static_cast<int>(m_supportedCaps.size()));
  int i = 0;
  for (int cap : m_supportedCaps) out.SetValue(i++, cap);
}

// A feeder that cannot be switched off is forced on here, matching IsValueAllowed, which then
// accepts only 1. With a selectable feeder the current state is left alone: feederEnabledDefault
// shows up only as the default of CAP_FEEDERENABLED.
void CSettings::SetFeederSupport(bool feederSelectable, bool paperDetectable, bool feederEnabledDefault) {
  m_bFeederEnabledDefault = feederEnabledDefault;
  AddSupportedCap(CAP_FEEDERENABLED);
  m_bFeederSelectable = feederSelectable;
  if (!feederSelectable) m_bFeederEnabled = true;
  m_bPaperDetectable = paperDetectable;
  AddSupportedCap(CAP_PAPERDETECTABLE);
  AddSupportedCap(CAP_FEEDERLOADED);
  AddSupportedCap(CAP_AUTOFEED);
  m_bAutoFeed = true;
}

// Keeps the flag and the two capabilities in step. CAP_DUPLEX reports the ability and
// CAP_DUPLEXENABLED the choice; without support neither is offered.
void CSettings::SetDuplexSupport(bool supported) {
  m_bDuplexSupported = supported;
  if (supported) {
    AddSupportedCap(CAP_DUPLEX);
    AddSupportedCap(CAP_DUPLEXENABLED);
  } else {
    RemoveSupportedCap(CAP_DUPLEX);
    RemoveSupportedCap(CAP_DUPLEXENABLED);
  }
}

void CSettings::SetNativeResolution(double x, double y, int unit) {
  m_xNativeResolution = x;
  m_yNativeResolution = y;
  m_nNativeUnits = unit;
  AddSupportedCap(ICAP_XNATIVERESOLUTION);
  AddSupportedCap(ICAP_YNATIVERESOLUTION);
}

void CSettings::SetResolutionLists(const CCapContainer& x, const CCapContainer& y, int unit) {
  m_xResolutions = x;
  m_yResolutions = y;
  m_nResolutionUnits = unit;
  // TWUN_PIXELS marks a native resolution that has not been given. The largest listed value then
  // stands in: a list ending at 600 per inch gives 600. A native resolution set earlier in a real
  // unit is kept, and once filled in here it is not replaced by later lists in a real unit either.
  if (m_nNativeUnits == TWUN_PIXELS) {
    m_xNativeResolution = x.GetMax();
    m_yNativeResolution = y.GetMax();
    m_nNativeUnits = unit;
  }
}

void CSettings::AddSupportedSize(int twss) {
  AddSupportedCap(ICAP_SUPPORTEDSIZES);
  m_supportedSizes.Add(twss);
}

// ---------------------------------------------------------------- readers in a unit

double CSettings::GetXResolution(int unit) const {
  return ConvertResolution(m_xResolutions.GetCurrentValue(), m_nResolutionUnits, unit);
}
double CSettings::GetYResolution(int unit) const {
  return ConvertResolution(m_yResolutions.GetCurrentValue(), m_nResolutionUnits, unit);
}
double CSettings::GetXNativeResolution(int unit) const {
  return ConvertResolution(m_xNativeResolution, m_nNativeUnits, unit);
}
double CSettings::GetYNativeResolution(int unit) const {
  return ConvertResolution(m_yNativeResolution, m_nNativeUnits, unit);
}
// The stored size keeps its own unit and is converted at each reading. The resolution matters for
// pixels: 8.5 inches at 300 per inch are 2550 pixels, so the pixel width changes with the current
// X resolution. Heights use the Y resolution.
double CSettings::GetPhysicalWidth(int unit) const {
  return ConvertLength(m_physicalWidth, m_nPhysicalUnits, unit, GetXResolution(TWUN_INCHES));
}
double CSettings::GetPhysicalHeight(int unit) const {
  return ConvertLength(m_physicalHeight, m_nPhysicalUnits, unit, GetYResolution(TWUN_INCHES));
}
double CSettings::GetMinimumWidth(int unit) const {
  return ConvertLength(m_minimumWidth, m_nPhysicalUnits, unit, GetXResolution(TWUN_INCHES));
}
double CSettings::GetMinimumHeight(int unit) const {
  return ConvertLength(m_minimumHeight, m_nPhysicalUnits, unit, GetYResolution(TWUN_INCHES));
}

// Works from the size in inches: A4 is 210 / 25.4 = 8.268 inches wide, which gives 21.0 in
// centimetres and about 595.3 in points. For an unknown code the result is false and both sizes
// are 0.
bool CSettings::GetPaperSize(int twss, int unit, double& width, double& height) const {
  if (!PaperSizeInches(twss, width, height)) return false;
  double factor = 1;  // every other unit, pixels included, is taken as inches
  switch (unit) {
    case TWUN_CENTIMETERS: factor = 2.54; break;
    case TWUN_PICAS: factor = 6; break;
    case TWUN_POINTS: factor = 72; break;
    case TWUN_TWIPS: factor = 1440; break;
    default: break;
  }
  width *= factor;
  height *= factor;
  return true;
}

// TWSS_NONE means the whole physical area, in the unit the area is stored in. Other sizes get the
// unit that suits them: letter is 8.5 x 11 inches, A4 is 21.0 x 29.7 centimetres. The unit is
// recorded in the frame, so readers must convert from it and not assume m_nUnits. An unknown code
// gives 0 x 0.
FrameRecord CSettings::GetSizeFrame(int twss) const {
  FrameRecord frame;
  if (twss == TWSS_NONE) {
    frame.Right = m_physicalWidth;
    frame.Bottom = m_physicalHeight;
    frame.Unit = m_nPhysicalUnits;
    return frame;
  }
  bool us = twss == TWSS_USLETTER || twss == TWSS_USLEGAL || twss == TWSS_USLEDGER || twss == TWSS_USEXECUTIVE;
  frame.Unit = us ? TWUN_INCHES : TWUN_CENTIMETERS;
  GetPaperSize(twss, frame.Unit, frame.Right, frame.Bottom);
  return frame;
}

void CSettings::ConvertFrame(FrameRecord& frame, int unit) const {
  frame.ConvertTo(unit, GetXResolution(TWUN_INCHES), GetYResolution(TWUN_INCHES));
}

// The default frame follows the paper size now chosen, not the default paper size, so it changes
// with each SetSupportedSize.
void CSettings::GetDefaultFrame(FrameRecord& out) { out = GetSizeFrame(m_nSupportedSize); }

void CSettings::GetDefaultLayout(LayoutRecord& out) {
  out = LayoutRecord();
  GetDefaultFrame(out.Frame);
}

// ---------------------------------------------------------------- current and default values

bool CSettings::GetCurrent(int cap, double& out) {
  const CapabilityRow* row = FindCapabilityRow(cap);
  if (row && row->current) return row->current(*this, out);
  return LookupDefault(cap, out);
}

bool CSettings::LookupDefault(int cap, double& out) {
  const CapabilityRow* row = FindCapabilityRow(cap);
  return row && row->byDefault && row->byDefault(*this, out);
}

bool CSettings::GetDefault(int cap, double& out) { return LookupDefault(cap, out); }

// ---------------------------------------------------------------- allowed values

bool CSettings::GetConstraint(int cap, CCapContainer& out) {
  const CapabilityRow* row = FindCapabilityRow(cap);
  if (!row || !row->offered || !row->offered(*this, ItemTypeOf(cap), out)) return false;
  return !out.IsNull();
}

bool CSettings::IsValueAllowed(int cap, double value) {
  int itemType = ItemTypeOf(cap);
  if (itemType >= TWTY_FRAME) return false;
  const CapabilityRow* row = FindCapabilityRow(cap);
  ValueCheck check = row && row->check ? row->check(*this, value) : ValueCheck::kAsOffered;
  if (check != ValueCheck::kAsOffered) return check == ValueCheck::kAllowed;
  // The current value is compared as the application can send it: at TW_FIX32 precision (a current
  // resolution of 118.11 per centimetre arrives as 118.10999).
  // A negative current value of an unsigned capability (TWLG_USERLOCALE, -1) arrives as its
  // unsigned item (65535): compared as items, it is the same value.
  double current;
  if (GetCurrent(cap, current) && SameItemValue(itemType, current, value)) return true;
  CCapContainer allowed;
  return GetConstraint(cap, allowed) && allowed.Contains(value);
}

// ---------------------------------------------------------------- setting values

bool CSettings::SetValue(int cap, double value) {
  const CapabilityRow* row = FindCapabilityRow(cap);
  return row && row->set ? row->set(*this, value) : true;
}

bool CSettings::SetLanguage(int language) {
  // TWLG_USERLOCALE is -1, sent in a TW_UINT16 as 65535.
  m_nLanguage = language == 0xFFFF ? -1 : language;
  return true;
}

// Nothing stored needs converting: resolutions, physical sizes and frames each carry their own
// unit, and the readers convert to this one. After a change from inches to centimetres, 300 per
// inch simply reads as about 118.11.
bool CSettings::SetUnits(int units) {
  m_nUnits = units;
  return true;
}

bool CSettings::SetPixelType(int pixelType) {
  // Choosing the same type again must not disturb the bit depth or file format.
  if (pixelType == m_nPixelType) return true;
  // Has to come before the reset below, since the default bit depth is derived from m_nPixelType:
  // a change from RGB to black and white must give 1, not 8.
  m_nPixelType = pixelType;
  // The bit depth follows the pixel type; JPEG files cannot hold black and white.
  ResetCapability(ICAP_BITDEPTH);
  if (pixelType == TWPT_BW && m_nFileFormat == TWFF_JFIF) ResetCapability(ICAP_IMAGEFILEFORMAT);
  return true;
}

bool CSettings::SetBitDepth(int bitDepth) {
  m_nBitDepth = bitDepth;
  return true;
}

namespace {
// Makes value (dots per unit) the current resolution of a list kept in listUnit. A value that does not
// convert back onto a listed resolution is still taken when it is one of the list's values as offered
// in unit: 300 per inch are offered as 118.110229 per centimetre (TW_FIX32), which converts back to
// 299.99998 per inch.
bool SetListResolution(CCapContainer& list, int listUnit, double value, int unit) {
  // A resolution counts dots per unit of length, so it cannot be given in pixels.
  if (unit == TWUN_PIXELS) return false;
  if (list.SetCurrent(ConvertResolution(value, unit, listUnit))) return true;
  // In the list's own unit the offered values are the list itself, so a second search would find
  // nothing new.
  if (unit == listUnit) return false;
  CCapContainer offered = ConvertResolutionList(list, listUnit, unit);
  // The position found in the converted list is used in the original, which relies on both having
  // the same order. The current value thus becomes the exact 300, not the 299.99998 of the
  // converted number. A negative index means not found.
  int index = offered.Find(value);
  return index >= 0 && list.SetCurrentIndex(index);
}
}  // namespace

bool CSettings::SetXResolution(double value, int unit) {
  return SetListResolution(m_xResolutions, m_nResolutionUnits, value, unit);
}

bool CSettings::SetYResolution(double value, int unit) {
  return SetListResolution(m_yResolutions, m_nResolutionUnits, value, unit);
}

bool CSettings::SetResolution(double value, int unit) {
  bool x = SetXResolution(value, unit);
  bool y = SetYResolution(value, unit);
  return x && y;
}

double CSettings::OnScalingGrid(int cap, double value) {
  CCapContainer range;
  if (!GetConstraint(cap, range) || !range.IsRange()) return value;
  if (!(value >= range.GetMin() && value <= range.GetMax())) return value;
  return range.GetNearestValue(value);
}

bool CSettings::SetXScaling(double value) {
  m_xScaling = value;
  return true;
}

bool CSettings::SetYScaling(double value) {
  m_yScaling = value;
  return true;
}

bool CSettings::SetFrame(const FrameRecord& frame) {
  m_layout.Frame = frame;
  return true;
}

// Returns a TWRC_ code, not a bool. Negative left or top edges are moved to 0 and reported with
// TWRC_CHECKSTATUS. The other edges stay, so a frame from -0.5 to 8 becomes 0 to 8 and loses half
// a unit of width.
int CSettings::SetImageLayout(const LayoutRecord& layout) {
  m_layout = layout;
  if (layout.Frame.Left < 0 || layout.Frame.Top < 0) {
    if (m_layout.Frame.Left < 0) m_layout.Frame.Left = 0;
    if (m_layout.Frame.Top < 0) m_layout.Frame.Top = 0;
    return TWRC_CHECKSTATUS;
  }
  return TWRC_SUCCESS;
}

// A paper size replaces whatever frame was set before. It also excludes border detection, so a
// fixed size switches that off, while TWSS_NONE leaves it alone. That exception lets
// SetAutoBorderDetection call this function without the two calling each other endlessly.
bool CSettings::SetSupportedSize(int twss) {
  m_nSupportedSize = twss;
  SetFrame(GetSizeFrame(twss));
  if (twss != TWSS_NONE) SetAutoBorderDetection(false);
  return true;
}

bool CSettings::SetBrightness(double value) {
  // Holds the range even for callers that skipped IsValueAllowed: 1500 is stored as 1000.
  m_brightness = Clamp(value, -1000, 1000);
  return true;
}

bool CSettings::SetContrast(double value) {
  m_contrast = Clamp(value, -1000, 1000);
  return true;
}

bool CSettings::SetAutoBright(bool on) {
  m_bAutoBright = on;
  return true;
}

bool CSettings::SetRotation(double value) {
  LogMessage("SetRotation(%0.1f)\n", value);
  // For values from 0 up this rounds to the nearest degree: 89.6 becomes 90.
  int64_t r = TruncateToInt64(value + 0.5);
  if (r < 0) {
    r %= 360000;
    if (r < 0) r += 360000;
  }
  // Only quarter turns are taken. 45 leaves a remainder of 45 and is refused, with the previous
  // rotation kept.
  if (r % 90 != 0) {
    LogMessage("rejected - not multiple of 90\n");
    return false;
  }
  m_rotation = static_cast<double>(r);
  return true;
}

bool CSettings::SetOrientation(int orientation) {
  // Wraps any number of quarter turns into 0 to 3. The inner + 4 is needed because % keeps the
  // sign in C++: -1 gives 3 (270 degrees), and 5 gives 1 (90 degrees).
  m_nOrientation = ((orientation % 4) + 4) % 4;
  LogMessage("SetOrientation(TWOR_ROT%d)\n", m_nOrientation * 90);
  return true;
}

bool CSettings::SetFeederEnabled(bool enabled) {
  if (!m_bFeederSelectable) return enabled == m_bFeederEnabled;
  if (!m_pProbe || !m_pProbe->SwitchFeeder(enabled)) return false;
  m_bFeederEnabled = enabled;
  return true;
}

bool CSettings::SetDuplexEnabled(bool enabled) {
  m_bDuplexEnabled = enabled;
  return true;
}

bool CSettings::SetFlipRotation(bool fanfold) {
  m_bFanfold = fanfold;
  return true;
}

bool CSettings::SetFileFormat(int format) {
  if (format != m_nFileFormat) {
    m_nFileFormat = format;
    double compression;
    if (!IsValueAllowed(ICAP_COMPRESSION, m_nCompression) && GetDefault(ICAP_COMPRESSION, compression)) {
      m_nCompression = RoundToInt(compression);
    }
  }
  return true;
}

bool CSettings::SetClearBuffers(int mode) {
  switch (mode) {
    case TWCB_AUTO:
      m_bAutoClearBuffers = true;
      return true;
    case TWCB_CLEAR: {
      return m_pProbe && m_pProbe->ClearBuffers();
    }
    case TWCB_NOCLEAR:
      m_bAutoClearBuffers = false;
      return true;
    default:
      return false;
  }
}

bool CSettings::SetLampState(bool on) {
  if (!m_pProbe || !m_pProbe->SwitchLamp(on)) return false;
  m_bLampOn = on;
  return true;
}

bool CSettings::SetAutoBorderDetection(bool on) {
  m_bAutoBorderDetection = on;
  // Detecting the border and a fixed size exclude each other, so the size becomes TWSS_NONE and
  // the frame the whole physical area. Switching detection off does not bring the earlier size
  // back.
  if (on) SetSupportedSize(TWSS_NONE);
  return true;
}

bool CSettings::SetAuthor(const std::string& text) {
  m_strAuthor = text;
  return true;
}

bool CSettings::SetCaption(const std::string& text) {
  m_strCaption = text;
  return true;
}

// ---------------------------------------------------------------- frames

TW_FRAME CSettings::ToTwFrame(const FrameRecord& frame) const {
  double xRes = GetXResolution(TWUN_INCHES);
  double yRes = GetYResolution(TWUN_INCHES);
  auto convert = [&](double v, double resolution) {
    // The value is brought to TW_FIX32 precision before the conversion as well as after it, so a
    // frame set from exact numbers gives the same answer as one that arrived as a TW_FRAME. For
    // example, 21.0 centimetres come out as about 8.268 inches.
    double d = Fix32ToDouble(Fix32FromDouble(v));
    return Fix32FromDouble(ConvertLength(d, frame.Unit, m_nUnits, resolution));
  };
  TW_FRAME out;
  // Horizontal edges use the X resolution and vertical ones the Y resolution, which matters for
  // pixels when the two differ.
  out.Left = convert(frame.Left, xRes);
  out.Top = convert(frame.Top, yRes);
  out.Right = convert(frame.Right, xRes);
  out.Bottom = convert(frame.Bottom, yRes);
  return out;
}

FrameRecord CSettings::FromTwFrame(const TW_FRAME& frame) const {
  FrameRecord out;
  out.Left = Fix32ToDouble(frame.Left);
  out.Top = Fix32ToDouble(frame.Top);
  out.Right = Fix32ToDouble(frame.Right);
  out.Bottom = Fix32ToDouble(frame.Bottom);
  // The numbers are kept as sent and labelled with the unit valid now. A later SetUnits therefore
  // does not change the frame; ToTwFrame converts it when it is read.
  out.Unit = m_nUnits;
  return out;
}

bool CSettings::SetFrameCapability(int cap, const TW_FRAME& frame) {
  if (cap != ICAP_FRAMES) return false;
  // Only the frame is replaced: the rest of the layout and the chosen paper size stay as they
  // were.
  m_layout.Frame = FromTwFrame(frame);
  return true;
}
