/*
 * Adapts the generic settings to one scanner model. The constructor declares resolutions, sizes
 * and capabilities; after that each override answers for the cases the product treats differently
 * and passes the rest to CSettings. The product's own capabilities are plain members, read in
 * GetCurrent, written in SetValue, with defaults in LookupDefault and offered values in
 * GetConstraint, so a new one has to be added in each of these places. Some setters also change a
 * related setting, which keeps combinations such as feeder and duplex consistent.
 */
#include "settings/my_settings.h"

#include "settings/capability_types.h"
#include "settings/container_items.h"

CMySettings::CMySettings() {
  CCapContainer resolutions = CCapContainer::MakeEnumeration(TWTY_FIX32, 200, 300, 400, 600);
  resolutions.SetDefault(300);
  resolutions.SetCurrent(300);
  // Both axes get the same list, given in dots per inch.
  SetResolutionLists(resolutions, resolutions, TWUN_INCHES);

  // 29.70001 rather than 29.7, so that A4 fed long edge first still fits across.
  m_physicalWidth = 29.70001;
  m_physicalHeight = 43.20001;
  m_minimumWidth = 1.5;
  m_minimumHeight = 1.5;
  // The unit of the four sizes above; changing it alone would change what they mean.
  m_nPhysicalUnits = TWUN_CENTIMETERS;

  AddSupportedCap(ICAP_MINIMUMHEIGHT);
  AddSupportedCap(ICAP_MINIMUMWIDTH);
  for (int twss : {TWSS_NONE, TWSS_USLETTER, TWSS_USLEGAL, TWSS_USLEDGER, TWSS_USEXECUTIVE, TWSS_A4, TWSS_JISB5,
                   TWSS_A3, TWSS_A5, TWSS_ISOB4, TWSS_ISOB6, TWSS_ISOB5, TWSS_A6}) {
    AddSupportedSize(twss);
  }
  for (int cap : {ICAP_BRIGHTNESS, ICAP_AUTOBRIGHT, ICAP_CONTRAST, ICAP_XNATIVERESOLUTION, ICAP_YNATIVERESOLUTION}) {
    AddSupportedCap(cap);
  }
  // The feeder is in use until the scanner's attributes say otherwise.
  SetFeederSupport(false, false, true);
  for (int cap : {CAP_AUTOSCAN, CAP_REACQUIREALLOWED, CAP_FEEDERALIGNMENT, CAP_FEEDERORDER, ICAP_FLIPROTATION,
                  CAP_MAXBATCHBUFFERS, CAP_CLEARBUFFERS, ICAP_XSCALING, ICAP_YSCALING, ICAP_ORIENTATION,
                  ICAP_ROTATION, CAP_ENABLEDSUIONLY, CAP_LANGUAGE, ICAP_MAXFRAMES, ICAP_FRAMES,
                  ICAP_UNDEFINEDIMAGESIZE, ICAP_AUTOMATICBORDERDETECTION, ICAP_PIXELFLAVORCODES, CAP_CUSTOMDSDATA}) {
    AddSupportedCap(cap);
  }
  // The last argument is the set mask: 0 makes the device name read-only, and kSetOneValue lets an
  // application send a single value but no list or range.
  RegisterCustomCap(CUSTCAP_DEVICENAME, TWTY_STR128, 0);
  RegisterCustomCap(CUSTCAP_BACKGROUNDELIMINATION, TWTY_BOOL, kSetOneValue);
  RegisterCustomCap(CUSTCAP_SHARPNESS, TWTY_INT16, kSetOneValue);
  RegisterCustomCap(CUSTCAP_SATURATION, TWTY_INT16, kSetOneValue);
  for (int cap : {CUSTCAP_AUTOCONTRAST, CUSTCAP_AUTOSATURATION, CUSTCAP_AUTOSHARPNESS}) {
    RegisterCustomCap(cap, TWTY_BOOL, kSetOneValue);
  }
  RegisterCustomCap(CUSTCAP_DOCUMENTTYPE, TWTY_UINT16, kSetOneValue);
  RegisterCustomCap(CUSTCAP_SPAREFLAG, TWTY_BOOL, kSetOneValue);
  RegisterCustomCap(CUSTCAP_AUTOPIXELTYPE, TWTY_BOOL, kSetOneValue);
  RegisterCustomCap(CUSTCAP_PAPERMODE, TWTY_UINT16, kSetOneValue);
}

CMySettings::~CMySettings() = default;

bool CMySettings::LookupDefault(int cap, double& out) {
  switch (cap) {
    // Black and white is offered with and without colour support, so this default holds for
    // either; the generic row would prefer colour.
    case ICAP_PIXELTYPE: out = TWPT_BW; return true;
    case ICAP_IMAGEFILEFORMAT: out = TWFF_TIFF; return true;
    case CAP_MAXBATCHBUFFERS: out = 500; return true;
    // Has to agree with the bit depth the generic row offers for the same pixel type.
    case ICAP_BITDEPTH: out = m_nPixelType != TWPT_BW ? 8 : 1; return true;
    case CUSTCAP_AUTOPAPERSOURCE: out = 1; return true;
    default:
      // Covers a block of ids by number, so a new id placed inside it gets the default 0 without
      // being named here. Cases listed above win over the block.
      if (cap >= CUSTCAP_SHARPNESS && cap <= CUSTCAP_BLEEDTHRUREMOVAL) {
        out = 0;
        return true;
      }
      return CSettings::LookupDefault(cap, out);
  }
}

bool CMySettings::GetCurrent(int cap, double& out) {
  switch (cap) {
    // Computed on each read, and m_nCompression is not consulted. A black and white TIFF written
    // to a file gives TWCP_GROUP4, the same page in gray TWCP_JPEG, and any transfer other than to
    // a file TWCP_NONE.
    case ICAP_COMPRESSION:
      // Derived from the transfer mechanism, the file format and the pixel type.
      if (m_nXferMech != TWSX_FILE) {
        out = TWCP_NONE;
      } else if (m_nFileFormat == TWFF_TIFF) {
        out = m_nPixelType == TWPT_BW ? TWCP_GROUP4 : TWCP_JPEG;
      } else if (m_nFileFormat == TWFF_JFIF) {
        out = TWCP_JPEG;
      } else {
        out = TWCP_NONE;
      }
      return true;
    case CUSTCAP_SHARPNESS: out = m_nSharpness; return true;
    case CUSTCAP_SATURATION: out = m_nSaturation; return true;
    case CUSTCAP_BACKGROUNDELIMINATION: out = m_bBackgroundElimination; return true;
    case CUSTCAP_AUTOCONTRAST: out = m_bAutoContrast; return true;
    case CUSTCAP_AUTOSATURATION: out = m_bAutoSaturation; return true;
    case CUSTCAP_AUTOSHARPNESS: out = m_bAutoSharpness; return true;
    case CUSTCAP_DOCUMENTTYPE: out = m_nDocumentType; return true;
    case CUSTCAP_SPAREFLAG: out = m_bSpareFlag; return true;
    case CUSTCAP_AUTOPIXELTYPE: out = m_bAutoPixelType; return true;
    case CUSTCAP_PAPERMODE: out = m_nPaperMode; return true;
    case CUSTCAP_BLEEDTHRUREMOVAL: out = m_bBleedthruRemoval; return true;
    case CUSTCAP_AUTOPAPERSOURCE: out = m_bAutoPaperSource; return true;
    default: return CSettings::GetCurrent(cap, out);
  }
}

bool CMySettings::GetCurrentCapability(int cap, CCapContainer& out) {
  // A text cannot go through GetCurrent, which returns a double, so the device name is answered at
  // container level.
  if (cap != CUSTCAP_DEVICENAME) return CSettings::GetCurrentCapability(cap, out);
  // The scanner's model name once its attributes were read, else empty.
  std::string name = Probe() ? Probe()->DeviceName() : std::string();
  out = CCapContainer::MakeOneValueString(TWTY_STR128, name.c_str());
  return !out.IsNull();
}

// Bits are only added to flags, so the caller has to supply the starting value.
void CMySettings::QuerySupport(int cap, int& flags) {
  switch (cap) {
    case CAP_AUTOFEED:
    case CAP_AUTOSCAN:
    case CAP_MAXBATCHBUFFERS:
    case CAP_FEEDERALIGNMENT:
    case CAP_FEEDERORDER:
    case ICAP_LIGHTSOURCE:
    case ICAP_MAXFRAMES:
    case ICAP_BITORDER:
    case ICAP_LIGHTPATH:
    case ICAP_PIXELFLAVOR:
    case ICAP_PLANARCHUNKY:
    case ICAP_PIXELFLAVORCODES:
      // Readable only: no MSG_SET or MSG_RESET advertised, so resetting everything leaves them alone.
      flags |= TWQC_GET | TWQC_GETDEFAULT | TWQC_GETCURRENT;
      return;
    default:
      CSettings::QuerySupport(cap, flags);
  }
}

bool CMySettings::IsValueAllowed(int cap, double value) {
  switch (cap) {
    case CUSTCAP_AUTOPIXELTYPE:
      // Switching the automatic choice off is always possible; switching it on needs a scanner
      // that can deliver colour.
      return value == 0 || m_bColorCapable;
    case CUSTCAP_BACKGROUNDELIMINATION:
    case CUSTCAP_AUTOCONTRAST:
    case CUSTCAP_AUTOSATURATION:
    case CUSTCAP_AUTOSHARPNESS:
    case CUSTCAP_BLEEDTHRUREMOVAL:
    case CUSTCAP_AUTOPAPERSOURCE:
      // Any number will do, since SetValue stores these as "not zero".
      return true;
    default:
      return CSettings::IsValueAllowed(cap, value);
  }
}

bool CMySettings::SetValue(int cap, double value) {
  // Both readings are prepared once, and each case picks the one that fits its member. They can
  // differ: 0.4 gives n = 0 but b = true.
  const int n = RoundToInt(value);
  const bool b = value != 0;
  switch (cap) {
    case CAP_FEEDERENABLED:
      // The generic rule comes first: when it refuses the value, the two members below stay as
      // they are.
      if (!CSettings::SetValue(cap, value)) return false;
      // Setting the feeder on or off is an explicit choice of paper source, so the automatic one
      // ends.
      m_bAutoPaperSource = false;
      if (!b) m_bDuplexEnabled = false;  // no duplex without the feeder
      return true;
    case CUSTCAP_SHARPNESS: m_nSharpness = n; return true;
    case CUSTCAP_SATURATION: m_nSaturation = n; return true;
    case CUSTCAP_DOCUMENTTYPE: m_nDocumentType = n; return true;
    case CUSTCAP_PAPERMODE: m_nPaperMode = n; return true;
    case CUSTCAP_BACKGROUNDELIMINATION: m_bBackgroundElimination = b; return true;
    case CUSTCAP_AUTOCONTRAST: m_bAutoContrast = b; return true;
    case CUSTCAP_AUTOSATURATION: m_bAutoSaturation = b; return true;
    case CUSTCAP_AUTOSHARPNESS: m_bAutoSharpness = b; return true;
    case CUSTCAP_SPAREFLAG: m_bSpareFlag = b; return true;
    case CUSTCAP_AUTOPIXELTYPE: m_bAutoPixelType = b; return true;
    case CUSTCAP_BLEEDTHRUREMOVAL: m_bBleedthruRemoval = b; return true;
    case CUSTCAP_AUTOPAPERSOURCE: m_bAutoPaperSource = b; return true;
    default: return CSettings::SetValue(cap, value);
  }
}

bool CMySettings::SetPixelType(int pixelType) {
  bool ok = CSettings::SetPixelType(pixelType);
  // A pixel type set explicitly ends the automatic choice. The flag is cleared whatever the base
  // call returned, and also when the value arrives through the capability table, whose row calls
  // this override.
  m_bAutoPixelType = false;
  return ok;
}

bool CMySettings::SetSupportedSize(int twss) {
  bool ok = CSettings::SetSupportedSize(twss);
  // Paper longer than the scanner is wide cannot be fed long edge first.
  FrameRecord f = GetSizeFrame(twss);
  // Both lengths are compared in the frame's own unit. A3 is 42 cm long against a width of
  // 29.70001 cm, so the orientation goes back to TWOR_ROT0; A4 at 29.7 cm just fits and keeps the
  // orientation it has.
  if (GetPhysicalWidth(f.Unit) < f.Bottom - f.Top) SetOrientation(TWOR_ROT0);
  return ok;
}

// Returns true with the offered values in out, or false when there is no list. A case here
// replaces the list of the generic row.
bool CMySettings::GetConstraint(int cap, CCapContainer& out) {
  switch (cap) {
    case ICAP_COMPRESSION:
      // Compression follows from other settings, so its current value is the only one to offer.
      return GetCurrentCapability(ICAP_COMPRESSION, out);
    case ICAP_PIXELTYPE:
      out = m_bColorCapable ? CCapContainer::MakeEnumeration(TWTY_UINT16, TWPT_BW, TWPT_GRAY, TWPT_RGB)
                            : CCapContainer::MakeEnumeration(TWTY_UINT16, TWPT_BW);
      break;
    case CAP_AUTOFEED:
    case CAP_AUTOSCAN:
      // A single value of 1: automatic feeding cannot be switched off on this scanner.
      out = CCapContainer::MakeOneValue(TWTY_BOOL, 1);
      break;
    case CAP_CLEARBUFFERS:
      out = CCapContainer::MakeEnumeration(TWTY_UINT16, TWCB_AUTO, TWCB_CLEAR);
      break;
    case ICAP_BRIGHTNESS:
      // The ends match the generic range, but the steps are coarser: nine values, -1000 to 1000. A
      // sent 333 passes the generic check and then snaps to 250.
      out = CCapContainer::MakeRange(TWTY_FIX32, -1000, 1000, 250);
      break;
    case ICAP_CONTRAST:
      // Five values only: -1000, -500, 0, 500 and 1000.
      out = CCapContainer::MakeRange(TWTY_FIX32, -1000, 1000, 500);
      break;
    case CUSTCAP_SHARPNESS:
    case CUSTCAP_SATURATION:
      out = CCapContainer::MakeRange(TWTY_INT16, -1000, 1000, 500);
      break;
    case ICAP_IMAGEFILEFORMAT:
      out = CCapContainer::MakeEnumeration(TWTY_UINT16, TWFF_TIFF, TWFF_JFIF, TWFF_BMP);
      break;
    case ICAP_ORIENTATION:
      out = CCapContainer::MakeEnumeration(TWTY_UINT16, TWOR_ROT0, TWOR_ROT270);
      break;
    case ICAP_ROTATION:
      out = CCapContainer::MakeEnumeration(TWTY_FIX32, 0, 90, 180, 270);
      break;
    case ICAP_XSCALING:
    case ICAP_YSCALING:
      // 1/1024: a TW_FIX32 holds it exactly, the grid holds 1.0 and every whole percent to within
      // 0.05 %, and every step of the earlier 5/1024 grid, so stored values come back unchanged.
      out = CCapContainer::MakeRange(TWTY_FIX32, 0.25, 4, 1.0 / 1024);
      break;
    case CUSTCAP_DOCUMENTTYPE:
    case CUSTCAP_PAPERMODE:
      out = CCapContainer::MakeEnumeration(TWTY_UINT16, 0, 1, 2);
      break;
    case ICAP_LIGHTSOURCE:
    case ICAP_LIGHTPATH:
    case CUSTCAP_BACKGROUNDELIMINATION:
    case CUSTCAP_AUTOCONTRAST:
    case CUSTCAP_AUTOSATURATION:
    case CUSTCAP_AUTOSHARPNESS:
    case CUSTCAP_SPAREFLAG:
    case CUSTCAP_AUTOPIXELTYPE:
    case CUSTCAP_BLEEDTHRUREMOVAL:
    case CUSTCAP_AUTOPAPERSOURCE:
      return false;  // MSG_GET answers with the current value
    default:
      return CSettings::GetConstraint(cap, out);
  }
  // A container that could not be made is reported as no list.
  return !out.IsNull();
}

// Translates the position in the dialog into the stored mode: 0 gives 1, 1 gives 0, 2 stays 2. An
// index outside the list is ignored and the mode stays as it was.
void CMySettings::SetPaperMode(int dialogIndex) {
  static const int kModeOfIndex[] = {1, 0, 2};
  if (dialogIndex < 0 || dialogIndex > 2) return;
  SetValue(CUSTCAP_PAPERMODE, kModeOfIndex[dialogIndex]);
}

// The inverse of SetPaperMode, so the two must be changed together. SetValue stores any whole
// number for this mode; everything except 1 and 2 is shown as index 1, the entry for mode 0.
int CMySettings::GetPaperMode() const {
  if (m_nPaperMode == 1) return 0;
  if (m_nPaperMode == 2) return 2;
  return 1;
}
