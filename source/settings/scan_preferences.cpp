#include "settings/scan_preferences.h"

#include <cstdio>

#include "config/profile.h"
#include "settings/my_settings.h"

namespace {
std::string TwoDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%0.2f", value);
  return text;
}
}  // namespace

void RestorePreferences(CMySettings& s, const std::string& section, IPreferenceDialog& dialog) {
  auto set = [&](int cap) { return dialog.WasSetByApplication(cap); };

  if (!set(ICAP_PIXELTYPE)) s.SetPixelType(ReadProfileNumber(section, "PixelType", TWPT_BW));
  if (!set(ICAP_PIXELTYPE) && !set(CUSTCAP_AUTOPIXELTYPE)) {
    s.m_bAutoPixelType = ReadProfileFlag(section, "AutoPixelType", true);
  }
  bool feederFree = !set(CAP_FEEDERENABLED) && !set(CUSTCAP_AUTOPAPERSOURCE);
  if (s.m_bFeederSelectable && feederFree) s.SetFeederEnabled(ReadProfileFlag(section, "EnableFeeder", true));
  if (feederFree) {
    s.m_bAutoPaperSource = s.m_bFeederSelectable ? ReadProfileFlag(section, "AutoPaperSource", true) : true;
  }
  if (!set(CAP_DUPLEXENABLED)) {
    s.SetDuplexEnabled(ReadProfileFlag(section, "DuplexEnabled", false));
    if (!set(ICAP_FLIPROTATION)) s.SetFlipRotation(ReadProfileFlag(section, "FlipRotation", false));
  }
  if (!set(CUSTCAP_DOCUMENTTYPE)) s.m_nDocumentType = ReadProfileNumber(section, "DocumentType", 0);
  if (!set(ICAP_XRESOLUTION)) s.SetResolution(ReadProfileReal(section, "Resolution", 300), TWUN_INCHES);
  if (!set(ICAP_ORIENTATION)) s.SetOrientation(ReadProfileNumber(section, "Orientation", TWOR_ROT270));
  if (!set(ICAP_ROTATION)) s.SetRotation(ReadProfileReal(section, "Rotation", 270));

  if (!set(ICAP_SUPPORTEDSIZES) || s.m_nSupportedSize == TWSS_NONE) {
    double localeSize = TWSS_NONE;
    s.LookupDefault(ICAP_SUPPORTEDSIZES, localeSize);
    s.SetSupportedSize(ReadProfileNumber(section, "PaperSize", static_cast<int>(localeSize)));
    if (!set(CUSTCAP_PAPERMODE)) s.SetPaperMode(ReadProfileNumber(section, "PaperMode", 1));
    if (s.GetPaperMode() == 1 && s.m_nSupportedSize == TWSS_NONE) {
      double width = ReadProfileReal(section, "Frame.Right", dialog.CustomWidth());
      double height = ReadProfileReal(section, "Frame.Bottom", dialog.CustomHeight());
      dialog.ShowCustomSize(TwoDecimals(width), TwoDecimals(height));
    }
  }

  if (!set(ICAP_BRIGHTNESS) && !set(ICAP_AUTOBRIGHT)) {
    s.SetAutoBright(ReadProfileFlag(section, "AutoBrightness", false));
  }
  if (!set(ICAP_BRIGHTNESS)) s.SetBrightness(ReadProfileReal(section, "Brightness", 0));
  if (!set(ICAP_CONTRAST)) {
    s.m_bAutoContrast = ReadProfileFlag(section, "AutoContrast", false);
    s.SetContrast(ReadProfileReal(section, "Contrast", 0));
  }
  if (!set(CUSTCAP_SHARPNESS)) {
    s.m_bAutoSharpness = ReadProfileFlag(section, "AutoSharpness", false);
    s.m_nSharpness = ReadProfileNumber(section, "Sharpness", 0);
  }
  if (!set(CUSTCAP_SATURATION)) {
    s.m_bAutoSaturation = ReadProfileFlag(section, "AutoSaturation", false);
    s.m_nSaturation = ReadProfileNumber(section, "Saturation", 0);
  }
  if (!set(ICAP_XSCALING) && !set(ICAP_YSCALING)) {
    s.SetXScaling(ReadProfileReal(section, "XScaling", 1));
    s.SetYScaling(ReadProfileReal(section, "YScaling", 1));
  }
  if (s.IsCapSupported(CUSTCAP_BLEEDTHRUREMOVAL) && !set(CUSTCAP_BLEEDTHRUREMOVAL)) {
    s.m_bBleedthruRemoval = ReadProfileFlag(section, "BleedthruRemoval", false);
  }
  if (!set(CUSTCAP_BACKGROUNDELIMINATION)) {
    s.m_bBackgroundElimination = ReadProfileFlag(section, "BackgroundElimination", false);
  }
}

void SavePreferences(CMySettings& s, const std::string& section, const IPreferenceDialog& dialog) {
  WriteProfileReal(section, "Resolution", s.GetXResolution(TWUN_INCHES));
  WriteProfileNumber(section, "EnableFeeder", s.m_bFeederEnabled);
  WriteProfileNumber(section, "AutoPaperSource", s.m_bAutoPaperSource);
  WriteProfileNumber(section, "Orientation", s.m_nOrientation);
  WriteProfileReal(section, "Rotation", s.m_rotation);
  WriteProfileNumber(section, "PixelType", s.m_nPixelType);
  WriteProfileNumber(section, "AutoPixelType", s.m_bAutoPixelType);
  WriteProfileNumber(section, "DuplexEnabled", s.m_bDuplexEnabled);
  WriteProfileNumber(section, "FlipRotation", s.m_bFanfold);
  WriteProfileNumber(section, "DocumentType", s.m_nDocumentType);
  WriteProfileReal(section, "Brightness", s.m_brightness);
  WriteProfileNumber(section, "AutoBrightness", s.m_bAutoBright);
  WriteProfileReal(section, "Contrast", s.m_contrast);
  WriteProfileNumber(section, "AutoContrast", s.m_bAutoContrast);
  WriteProfileNumber(section, "Sharpness", s.m_nSharpness);
  WriteProfileNumber(section, "AutoSharpness", s.m_bAutoSharpness);
  WriteProfileNumber(section, "Saturation", s.m_nSaturation);
  WriteProfileNumber(section, "AutoSaturation", s.m_bAutoSaturation);
  WriteProfileReal(section, "XScaling", s.m_xScaling);
  WriteProfileReal(section, "YScaling", s.m_yScaling);
  WriteProfileNumber(section, "PaperSize", s.m_nSupportedSize);
  WriteProfileNumber(section, "BleedthruRemoval", s.m_bBleedthruRemoval);
  WriteProfileNumber(section, "BackgroundElimination", s.m_bBackgroundElimination);
  WriteProfileNumber(section, "PaperMode", s.GetPaperMode());
  if (s.GetPaperMode() == 1 && s.m_nSupportedSize == TWSS_NONE) {
    WriteProfileReal(section, "Frame.Right", dialog.CustomWidth());
    WriteProfileReal(section, "Frame.Bottom", dialog.CustomHeight());
  }
}
