// CSettings: members, current values, defaults, allowed values and the rules of every setter.
#include "settings/settings.h"

#include <cmath>

#include "platform/locale_paper.h"
#include "settings/capability_types.h"
#include "settings/container_items.h"
#include "settings/container_text.h"
#include "settings/paper_sizes.h"
#include "settings/units.h"
#include "support/log.h"

namespace {
double Clamp(double value, double low, double high) { return value < low ? low : (value > high ? high : value); }

const int kGenericCaps[] = {ICAP_UNITS,          CAP_DEVICEONLINE,     CAP_SUPPORTEDCAPS, CAP_UICONTROLLABLE,
                            CAP_XFERCOUNT,       ICAP_COMPRESSION,     ICAP_PLANARCHUNKY, ICAP_PHYSICALHEIGHT,
                            ICAP_PHYSICALWIDTH,  ICAP_PIXELFLAVOR,     ICAP_BITORDER,     ICAP_PIXELTYPE,
                            ICAP_BITDEPTH,       ICAP_XFERMECH,        ICAP_XRESOLUTION,  ICAP_YRESOLUTION,
                            CAP_INDICATORS,      ICAP_IMAGEFILEFORMAT};
}  // namespace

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

void CSettings::RegisterCustomCap(int cap, int itemType, int setMask) {
  RegisterCustomCapType(cap, itemType, setMask);
  AddSupportedCap(cap);
}

void CSettings::GetSupportedCapsArray(CCapContainer& out) const {
  out = CCapContainer::MakeArray(TWTY_UINT16, static_cast<int>(m_supportedCaps.size()));
  int i = 0;
  for (int cap : m_supportedCaps) out.SetValue(i++, cap);
}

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

void CSettings::GetDefaultFrame(FrameRecord& out) { out = GetSizeFrame(m_nSupportedSize); }

void CSettings::GetDefaultLayout(LayoutRecord& out) {
  out = LayoutRecord();
  GetDefaultFrame(out.Frame);
}

// ---------------------------------------------------------------- current and default values

bool CSettings::GetCurrent(int cap, double& out) {
  ISettingsProbe* probe = m_pProbe;
  switch (cap) {
    case CAP_XFERCOUNT: out = m_nXferCount; return true;
    case ICAP_COMPRESSION: out = m_nCompression; return true;
    case ICAP_PIXELTYPE: out = m_nPixelType; return true;
    case ICAP_UNITS: out = m_nUnits; return true;
    case ICAP_XFERMECH: out = m_nXferMech; return true;
    case CAP_FEEDERENABLED: out = m_bFeederEnabled; return true;
    case CAP_FEEDERLOADED: out = probe && probe->IsFeederLoaded(); return true;
    case CAP_AUTOFEED:
    case CAP_AUTOSCAN: out = m_bAutoFeed; return true;
    case CAP_INDICATORS: out = m_bIndicators; return true;
    case CAP_PAPERDETECTABLE: out = m_bPaperDetectable; return true;
    case CAP_UICONTROLLABLE: out = m_bUiControllable; return true;
    case CAP_DEVICEONLINE: out = probe && probe->IsOnline(); return true;
    case CAP_DUPLEX: out = m_bDuplexSupported; return true;
    case CAP_DUPLEXENABLED: out = m_bDuplexEnabled; return true;
    case CAP_ENABLEDSUIONLY: out = 1; return true;
    // Custom data is served only by a source that offers the capability.
    case CAP_CUSTOMDSDATA: out = IsCapSupported(CAP_CUSTOMDSDATA) ? 1 : 0; return true;
    case CAP_CLEARBUFFERS: out = probe ? probe->BufferedFileCount() : 0; return true;
    case CAP_LANGUAGE: out = m_nLanguage; return true;
    case CAP_REACQUIREALLOWED: out = m_bReacquireAllowed; return true;
    case ICAP_AUTOBRIGHT: out = m_bAutoBright; return true;
    case ICAP_BRIGHTNESS: out = m_brightness; return true;
    case ICAP_CONTRAST: out = m_contrast; return true;
    case ICAP_GAMMA: out = m_gamma; return true;
    case ICAP_HIGHLIGHT: out = m_nHighlight; return true;
    case ICAP_SHADOW: out = m_nShadow; return true;
    case ICAP_THRESHOLD: out = m_nThreshold; return true;
    case ICAP_IMAGEFILEFORMAT: out = m_nFileFormat; return true;
    case ICAP_LAMPSTATE: out = m_bLampOn; return true;
    case ICAP_LIGHTSOURCE: out = m_nLightSource; return true;
    case ICAP_ORIENTATION: out = m_nOrientation; return true;
    case ICAP_PHYSICALWIDTH: out = GetPhysicalWidth(m_nUnits); return true;
    case ICAP_PHYSICALHEIGHT: out = GetPhysicalHeight(m_nUnits); return true;
    case ICAP_MINIMUMWIDTH: out = GetMinimumWidth(m_nUnits); return true;
    case ICAP_MINIMUMHEIGHT: out = GetMinimumHeight(m_nUnits); return true;
    case ICAP_XNATIVERESOLUTION: out = GetXNativeResolution(m_nUnits); return true;
    case ICAP_YNATIVERESOLUTION: out = GetYNativeResolution(m_nUnits); return true;
    case ICAP_XRESOLUTION: out = GetXResolution(m_nUnits); return true;
    case ICAP_YRESOLUTION: out = GetYResolution(m_nUnits); return true;
    case ICAP_MAXFRAMES: out = m_nMaxFrames; return true;
    case ICAP_BITORDER: out = m_bMsbFirst ? TWBO_MSBFIRST : TWBO_LSBFIRST; return true;
    case ICAP_LIGHTPATH: out = m_bReflective ? TWLP_REFLECTIVE : TWLP_TRANSMISSIVE; return true;
    case ICAP_PIXELFLAVOR: out = m_bChocolate ? TWPF_CHOCOLATE : TWPF_VANILLA; return true;
    case ICAP_PLANARCHUNKY: out = m_bChunky ? TWPC_CHUNKY : TWPC_PLANAR; return true;
    case ICAP_ROTATION: out = m_rotation; return true;
    case ICAP_SUPPORTEDSIZES: out = m_nSupportedSize; return true;
    case ICAP_XSCALING: out = m_xScaling; return true;
    case ICAP_YSCALING: out = m_yScaling; return true;
    case ICAP_BITDEPTH: out = m_nBitDepth; return true;
    case ICAP_UNDEFINEDIMAGESIZE: out = m_bUndefinedImageSize; return true;
    case ICAP_FLIPROTATION: out = m_bFanfold ? 1 : 0; return true;
    case ICAP_AUTOMATICBORDERDETECTION: out = m_bAutoBorderDetection; return true;
    default: return LookupDefault(cap, out);
  }
}

bool CSettings::LookupDefault(int cap, double& out) {
  switch (cap) {
    case CAP_XFERCOUNT:
      out = -1;
      return true;
    case ICAP_PIXELTYPE: {
      if (IsValueAllowed(ICAP_PIXELTYPE, TWPT_RGB)) {
        out = TWPT_RGB;
      } else if (IsValueAllowed(ICAP_PIXELTYPE, TWPT_BW)) {
        out = TWPT_BW;
      } else {
        CCapContainer allowed;
        if (!GetConstraint(ICAP_PIXELTYPE, allowed) || allowed.IsNull()) return false;
        out = allowed.GetValue(0);
      }
      return true;
    }
    case ICAP_COMPRESSION:
    case ICAP_XFERMECH:
    case ICAP_BRIGHTNESS:
    case ICAP_CONTRAST:
    case ICAP_ORIENTATION:
    case ICAP_SHADOW:
    case ICAP_LIGHTPATH:
    case ICAP_UNITS:
    case CAP_CLEARBUFFERS:
    case CAP_FEEDERORDER:
    case ICAP_AUTOBRIGHT:
    case ICAP_PIXELFLAVOR:
    case ICAP_PIXELFLAVORCODES:
    case ICAP_UNDEFINEDIMAGESIZE:
    case ICAP_FLIPROTATION:
    case ICAP_AUTOMATICBORDERDETECTION:
    case CAP_DUPLEXENABLED:
    case ICAP_PLANARCHUNKY:
    case ICAP_ROTATION:
    case ICAP_BITDEPTHREDUCTION:
      out = 0;
      return true;
    case CAP_FEEDERENABLED:
      out = m_bFeederEnabledDefault;
      return true;
    case CAP_LANGUAGE:
      out = m_nLanguage;
      return true;
    case CAP_FEEDERALIGNMENT:
      out = 2;  // TWFA_CENTER
      return true;
    case ICAP_IMAGEFILEFORMAT:
      out = TWFF_BMP;
      return true;
    case ICAP_GAMMA:
      out = 2.2;
      return true;
    case ICAP_HIGHLIGHT:
      out = 255;
      return true;
    case ICAP_THRESHOLD:
      out = 128;
      return true;
    case ICAP_LIGHTSOURCE:
      out = TWLS_WHITE;
      return true;
    case ICAP_XRESOLUTION:
      out = ConvertResolution(m_xResolutions.GetDefaultValue(), m_nResolutionUnits, m_nUnits);
      return true;
    case ICAP_YRESOLUTION:
      out = ConvertResolution(m_yResolutions.GetDefaultValue(), m_nResolutionUnits, m_nUnits);
      return true;
    case ICAP_SUPPORTEDSIZES: {
      int paper = plat::UserPaperSize();
      LogMessage("LOCALE_IPAPERSIZE => %d\n", paper);
      out = PaperSizeFromLocale(paper);
      return true;
    }
    case ICAP_BITDEPTH:
      out = m_nPixelType != TWPT_BW ? 8 : 1;
      return true;
    case CAP_AUTOFEED:
    case CAP_INDICATORS:
    case CAP_AUTOSCAN:
    case ICAP_LAMPSTATE:
    case ICAP_MAXFRAMES:
    case ICAP_BITORDER:
    case ICAP_XSCALING:
    case ICAP_YSCALING:
      out = 1;
      return true;
    default:
      return false;
  }
}

bool CSettings::GetDefault(int cap, double& out) { return LookupDefault(cap, out); }

// ---------------------------------------------------------------- allowed values

bool CSettings::GetConstraint(int cap, CCapContainer& out) {
  const int itemType = ItemTypeOf(cap);
  switch (cap) {
    case ICAP_UNITS:
      out = CCapContainer::MakeEnumeration(itemType, TWUN_INCHES, TWUN_CENTIMETERS, TWUN_PICAS, TWUN_POINTS,
                                           TWUN_TWIPS, TWUN_PIXELS);
      break;
    case ICAP_XFERMECH:
      out = CCapContainer::MakeEnumeration(itemType, TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY);
      break;
    case CAP_AUTOFEED:
      if (!m_bFeederEnabled) return false;
      out = CCapContainer::MakeBoolEnumeration();
      break;
    case ICAP_BRIGHTNESS:
    case ICAP_CONTRAST:
      out = CCapContainer::MakeRange(itemType, -1000, 1000, 1);
      break;
    case ICAP_GAMMA:
      out = CCapContainer::MakeRange(itemType, 0.5, 3.5, 0.005);
      break;
    case ICAP_HIGHLIGHT:
    case ICAP_SHADOW:
    case ICAP_THRESHOLD:
      out = CCapContainer::MakeRange(itemType, 0, 255, 1);
      break;
    case ICAP_IMAGEFILEFORMAT:
      out = CCapContainer::MakeEnumeration(itemType, TWFF_BMP);
      break;
    case ICAP_LAMPSTATE:
      out = CCapContainer::MakeBoolEnumeration();
      break;
    case ICAP_XRESOLUTION:
      out = ConvertResolutionList(m_xResolutions, m_nResolutionUnits, m_nUnits);
      break;
    case ICAP_YRESOLUTION:
      out = ConvertResolutionList(m_yResolutions, m_nResolutionUnits, m_nUnits);
      break;
    case ICAP_LIGHTPATH:
      out = CCapContainer::MakeEnumeration(itemType, TWLP_REFLECTIVE, TWLP_TRANSMISSIVE);
      break;
    case ICAP_PIXELFLAVOR:
    case ICAP_PIXELFLAVORCODES:
    case ICAP_PLANARCHUNKY:
      out = CCapContainer::MakeEnumeration(itemType, 0);
      break;
    case ICAP_SUPPORTEDSIZES:
      out = m_supportedSizes;
      break;
    case ICAP_BITDEPTH:
      out = CCapContainer::MakeEnumeration(itemType, m_nPixelType != TWPT_BW ? 8 : 1);
      break;
    default:
      return false;
  }
  return !out.IsNull();
}

bool CSettings::IsValueAllowed(int cap, double value) {
  int itemType = ItemTypeOf(cap);
  if (itemType >= TWTY_FRAME) return false;
  switch (cap) {
    case CAP_XFERCOUNT:
      return value == -1 || value >= 1;
    case CAP_FEEDERENABLED:
      if (IsCapSupported(CAP_FEEDERENABLED)) return m_bFeederSelectable ? (value == 0 || value == 1) : value == 1;
      break;
    case CAP_INDICATORS:
    case ICAP_AUTOBRIGHT:
    case ICAP_UNDEFINEDIMAGESIZE:
    case ICAP_AUTOMATICBORDERDETECTION:
      return true;
    case CAP_DUPLEXENABLED:
      return m_bDuplexSupported || value == 0;
    case ICAP_BRIGHTNESS:
    case ICAP_CONTRAST:
      return value >= -1000 && value <= 1000;
    default:
      break;
  }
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
  const int n = RoundToInt(value);
  const bool b = value != 0;
  switch (cap) {
    case CAP_XFERCOUNT: m_nXferCount = n; return true;
    case ICAP_COMPRESSION: m_nCompression = n; return true;
    case ICAP_PIXELTYPE: return SetPixelType(n);
    case ICAP_UNITS: return SetUnits(n);
    case ICAP_XFERMECH: m_nXferMech = n; return true;
    case CAP_FEEDERENABLED: return SetFeederEnabled(b);
    case CAP_AUTOFEED: m_bAutoFeed = b; return true;
    case CAP_AUTOSCAN: return true;  // reads as CAP_AUTOFEED
    case CAP_INDICATORS: m_bIndicators = b; return true;
    case CAP_DUPLEXENABLED: return SetDuplexEnabled(b);
    case CAP_CLEARBUFFERS: return SetClearBuffers(n);
    case CAP_LANGUAGE: return SetLanguage(n);
    case ICAP_AUTOBRIGHT: return SetAutoBright(b);
    case ICAP_BRIGHTNESS: return SetBrightness(value);
    case ICAP_CONTRAST: return SetContrast(value);
    case ICAP_GAMMA: m_gamma = value; return true;
    case ICAP_HIGHLIGHT: m_nHighlight = static_cast<int>(Clamp(n, 0, 255)); return true;
    case ICAP_SHADOW: m_nShadow = static_cast<int>(Clamp(n, 0, 255)); return true;
    case ICAP_THRESHOLD: m_nThreshold = static_cast<int>(std::trunc(Clamp(value + 0.5, 0, 255))); return true;
    case ICAP_IMAGEFILEFORMAT: return SetFileFormat(n);
    case ICAP_LAMPSTATE: return SetLampState(b);
    case ICAP_LIGHTSOURCE: m_nLightSource = n; return true;
    case ICAP_ORIENTATION: return SetOrientation(n);
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION: {
      bool x = SetXResolution(value, m_nUnits);
      bool y = SetYResolution(value, m_nUnits);
      return x && y;
    }
    case ICAP_BITORDER: return value == TWBO_MSBFIRST;
    case ICAP_LIGHTPATH: m_bReflective = value == TWLP_REFLECTIVE; return true;
    case ICAP_PIXELFLAVOR:
    case ICAP_PLANARCHUNKY: return value == 0;
    case ICAP_ROTATION: return SetRotation(value);
    case ICAP_SUPPORTEDSIZES: return SetSupportedSize(n);
    case ICAP_XSCALING: return SetXScaling(value);
    case ICAP_YSCALING: return SetYScaling(value);
    case ICAP_BITDEPTH: return SetBitDepth(n);
    case ICAP_UNDEFINEDIMAGESIZE: m_bUndefinedImageSize = b; return true;
    case ICAP_FLIPROTATION: return SetFlipRotation(n == 1);
    case ICAP_AUTOMATICBORDERDETECTION: return SetAutoBorderDetection(b);
    default: return true;
  }
}

bool CSettings::SetLanguage(int language) {
  // TWLG_USERLOCALE is -1, sent in a TW_UINT16 as 65535.
  m_nLanguage = language == 0xFFFF ? -1 : language;
  return true;
}

bool CSettings::SetUnits(int units) {
  m_nUnits = units;
  return true;
}

bool CSettings::SetPixelType(int pixelType) {
  if (pixelType == m_nPixelType) return true;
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
  if (unit == TWUN_PIXELS) return false;
  if (list.SetCurrent(ConvertResolution(value, unit, listUnit))) return true;
  if (unit == listUnit) return false;
  CCapContainer offered = ConvertResolutionList(list, listUnit, unit);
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

int CSettings::SetImageLayout(const LayoutRecord& layout) {
  m_layout = layout;
  if (layout.Frame.Left < 0 || layout.Frame.Top < 0) {
    if (m_layout.Frame.Left < 0) m_layout.Frame.Left = 0;
    if (m_layout.Frame.Top < 0) m_layout.Frame.Top = 0;
    return TWRC_CHECKSTATUS;
  }
  return TWRC_SUCCESS;
}

bool CSettings::SetSupportedSize(int twss) {
  m_nSupportedSize = twss;
  SetFrame(GetSizeFrame(twss));
  if (twss != TWSS_NONE) SetAutoBorderDetection(false);
  return true;
}

bool CSettings::SetBrightness(double value) {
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
  int64_t r = TruncateToInt64(value + 0.5);
  if (r < 0) {
    r %= 360000;
    if (r < 0) r += 360000;
  }
  if (r % 90 != 0) {
    LogMessage("rejected - not multiple of 90\n");
    return false;
  }
  m_rotation = static_cast<double>(r);
  return true;
}

bool CSettings::SetOrientation(int orientation) {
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
    double d = Fix32ToDouble(Fix32FromDouble(v));
    return Fix32FromDouble(ConvertLength(d, frame.Unit, m_nUnits, resolution));
  };
  TW_FRAME out;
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
  out.Unit = m_nUnits;
  return out;
}

bool CSettings::SetFrameCapability(int cap, const TW_FRAME& frame) {
  if (cap != ICAP_FRAMES) return false;
  m_layout.Frame = FromTwFrame(frame);
  return true;
}
