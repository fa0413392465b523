/*
 * Copies the current scan settings into named values of one section, straight from the settings
 * object except for a custom paper size, which is read from the dialog's boxes. No value is
 * checked here, and the code that restores them must use the same names.
 */
#include "settings/scan_preferences.h"

#include "config/profile.h"
#include "settings/my_settings.h"

void SavePreferences(CMySettings& s, const std::string& section, const IPreferenceDialog& dialog) {
  // Only the X resolution is stored, as dots per inch whatever the current unit is, so the stored
  // number keeps its meaning when ICAP_UNITS changes.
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
  // The boxes count only when the user chose a size and that size has no TWSS_ code. In other
  // cases Frame.Right and Frame.Bottom are not written, so this call leaves earlier values as they
  // were.
  if (s.GetPaperMode() == 1 && s.m_nSupportedSize == TWSS_NONE) {
    WriteProfileReal(section, "Frame.Right", dialog.CustomWidth());
    WriteProfileReal(section, "Frame.Bottom", dialog.CustomHeight());
  }
}
