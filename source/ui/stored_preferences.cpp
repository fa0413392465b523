/*
 * Reads the stored scan preferences of one profile section and pushes each through a check or
 * setter of the settings object, with a built-in default where the stored value is missing or
 * refused. RestoreScanPreferences sets the order, while its local Restorer reads a value, chooses
 * between stored and default, and counts refusals. Each step hands over a lambda that both tests a
 * value and applies it, so true means the value was taken. The order matters because later steps
 * read what earlier ones set, as the custom lengths do with paper size and paper mode.
 */
#include "ui/stored_preferences.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "config/profile.h"
#include "settings/my_settings.h"
#include "settings/scan_preferences.h"
#include "support/log.h"

namespace {

// snprintf stops at the buffer's end, so an enormous value is cut to 63 characters instead of
// running past it.
std::string TwoDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%0.2f", value);
  return text;
}

// Both ends are excluded: 0 and 1e6 fail, as do negative values, infinities and NaN.
bool UsableLength(double v) { return std::isfinite(v) && v > 0 && v < 1e6; }

// Keeps references only, the section name included, so it must not outlive the arguments of
// RestoreScanPreferences.
class Restorer {
 public:
  Restorer(CMySettings& s, const std::string& section, IPreferenceDialog& dialog)
      : s_(s), section_(section), dialog_(dialog) {}

  bool Set(int cap) const { return dialog_.WasSetByApplication(cap); }

  // The stored value when there is one and `accept` takes it; otherwise the default when `accept`
  // takes that. False when nothing was accepted (the setting stays as it is).
  bool Apply(const char* name, bool present, double stored, double fallback,
             const std::function<bool(double)>& accept) {
    // A refused stored value is counted and logged once, then the default gets its turn. If
    // SetResolution turns down a stored 1234, refused_ goes up by one and 300 is tried next.
    // accept can therefore run twice and must leave the setting alone whenever it returns false.
    if (present) {
      if (std::isfinite(stored) && accept(stored)) return true;
      ++refused_;
      LogMessage("Stored preference %s refused.\n", name);
    }
    // A default that is turned down is neither counted nor logged, since the result reports stored
    // values only.
    return std::isfinite(fallback) && accept(fallback);
  }
  // A DWORD value (integers and flags).
  bool Number(const char* name, int fallback, const std::function<bool(double)>& accept) {
    // Two reads with different fallbacks show whether the value exists: a missing one gives 0 and
    // 1, which differ, while a stored 7 gives 7 both times.
    int a = ReadProfileNumber(section_, name, 0), b = ReadProfileNumber(section_, name, 1);
    return Apply(name, a == b, a, fallback, accept);
  }
  // A stored number other than 0 counts as on, so 2 means the same as 1.
  bool Flag(const char* name, bool fallback, const std::function<bool(bool)>& accept) {
    return Number(name, fallback ? 1 : 0, [&](double v) { return accept(v != 0); });
  }
  // A number stored as text; a text that is no number counts as refused.
  bool Real(const char* name, double fallback, const std::function<bool(double)>& accept) {
    // The marker tells a missing value from an empty stored text; the empty text is present, fails
    // to parse and counts as refused.
    static const char kMissing[] = "\x01";
    std::string text = ReadProfileText(section_, name, kMissing);
    double stored = std::nan("");
    char rest = 0;
    bool present = text != kMissing;
    // The extra %c catches trailing characters: "300" converts one field and is taken, "300dpi"
    // converts two and becomes NaN, which Apply refuses.
    if (present && std::sscanf(text.c_str(), "%lg %c", &stored, &rest) != 1) stored = std::nan("");
    return Apply(name, present, stored, fallback, accept);
  }

  // A value the capability's constraint (or the settings' own rule) allows.
  bool Allowed(int cap, double value) const { return std::isfinite(value) && s_.IsValueAllowed(cap, value); }
  // A value within the capability's range, both ends included.
  bool InRange(int cap, double value) const {
    // False as well when the constraint is something other than a range, even if it would contain
    // the value.
    CCapContainer range;
    return std::isfinite(value) && s_.GetConstraint(cap, range) && range.IsRange() && value >= range.GetMin() &&
           value <= range.GetMax();
  }
  bool Offered(int cap, double value) const {
    CCapContainer allowed;
    return std::isfinite(value) && s_.GetConstraint(cap, allowed) && allowed.Contains(value);
  }

  int refused_ = 0;

 private:
  CMySettings& s_;
  const std::string& section_;
  IPreferenceDialog& dialog_;
};

}  // namespace

int RestoreScanPreferences(CMySettings& s, const std::string& section, IPreferenceDialog& dialog) {
  Restorer r(s, section, dialog);
  // Keeps the casts to int from silently dropping a fraction: 90.5 is refused, not turned into 90.
  auto whole = [](double v) { return v == std::trunc(v); };

  if (!r.Set(ICAP_PIXELTYPE)) {
    r.Number("PixelType", TWPT_BW, [&](double v) { return r.Offered(ICAP_PIXELTYPE, v) && s.SetPixelType(static_cast<int>(v)); });
  }
  if (!r.Set(ICAP_PIXELTYPE) && !r.Set(CUSTCAP_AUTOPIXELTYPE)) {
    // Automatic only where the scanner scans in colour.
    r.Flag("AutoPixelType", true, [&](bool on) {
      // The flag is a plain member without a check of its own, so the constraint has to be asked
      // before the assignment.
      if (!s.IsValueAllowed(CUSTCAP_AUTOPIXELTYPE, on ? 1 : 0)) return false;
      s.m_bAutoPixelType = on;
      return true;
    });
  }
  // Either capability set by the application blocks both feeder preferences, as they act on the
  // same choice of paper source.
  bool feederFree = !r.Set(CAP_FEEDERENABLED) && !r.Set(CUSTCAP_AUTOPAPERSOURCE);
  if (s.m_bFeederSelectable && feederFree) {
    r.Flag("EnableFeeder", true, [&](bool on) { return s.SetFeederEnabled(on); });
  }
  if (feederFree) {
    if (s.m_bFeederSelectable) {
      r.Flag("AutoPaperSource", true, [&](bool on) {
        s.m_bAutoPaperSource = on;
        return true;
      });
    } else {
      // With no feeder to select, the stored flag is not even read and the automatic choice is
      // simply on.
      s.m_bAutoPaperSource = true;
    }
  }
  if (!r.Set(CAP_DUPLEXENABLED)) {
    r.Flag("DuplexEnabled", false, [&](bool on) { return s.IsValueAllowed(CAP_DUPLEXENABLED, on ? 1 : 0) && s.SetDuplexEnabled(on); });
    // Nested on purpose of order: flip rotation is restored only when duplex was left to the user
    // too.
    if (!r.Set(ICAP_FLIPROTATION)) r.Flag("FlipRotation", false, [&](bool on) { return s.SetFlipRotation(on); });
  }
  if (!r.Set(CUSTCAP_DOCUMENTTYPE)) {
    r.Number("DocumentType", 0, [&](double v) {
      if (!r.Offered(CUSTCAP_DOCUMENTTYPE, v) || !whole(v)) return false;
      s.m_nDocumentType = static_cast<int>(v);
      return true;
    });
  }
  if (!r.Set(ICAP_XRESOLUTION)) {
    // SetResolution takes only the resolutions the scanner offers.
    r.Real("Resolution", 300, [&](double v) { return s.SetResolution(v, TWUN_INCHES); });
  }
  if (!r.Set(ICAP_ORIENTATION)) {
    r.Number("Orientation", TWOR_ROT270,
             [&](double v) { return r.Offered(ICAP_ORIENTATION, v) && s.SetOrientation(static_cast<int>(v)); });
  }
  if (!r.Set(ICAP_ROTATION)) {
    r.Real("Rotation", 270, [&](double v) { return r.Offered(ICAP_ROTATION, v) && whole(v) && s.SetRotation(v); });
  }

  // Also entered when the application set the capability but the current size is TWSS_NONE.
  if (!r.Set(ICAP_SUPPORTEDSIZES) || s.m_nSupportedSize == TWSS_NONE) {
    // Stays TWSS_NONE if the lookup supplies nothing, because its result is not tested.
    double localeSize = TWSS_NONE;
    s.LookupDefault(ICAP_SUPPORTEDSIZES, localeSize);
    r.Number("PaperSize", static_cast<int>(localeSize), [&](double v) {
      return r.Offered(ICAP_SUPPORTEDSIZES, v) && whole(v) && s.SetSupportedSize(static_cast<int>(v));
    });
    if (!r.Set(CUSTCAP_PAPERMODE)) {
      r.Number("PaperMode", 1, [&](double v) {
        if (v < 0 || v > 2 || !whole(v)) return false;
        s.SetPaperMode(static_cast<int>(v));
        return true;
      });
    }
    // Tested only now, since the steps above may have changed both the mode and the size.
    if (s.GetPaperMode() == 1 && s.m_nSupportedSize == TWSS_NONE) {
      // Only shown in the boxes; OnOK checks them against the scanner before they become the frame.
      double width = dialog.CustomWidth();
      double height = dialog.CustomHeight();
      // width is passed by value as the default and then overwritten by the accepted number. A
      // stored "8.5" shows as "8.50"; a stored "0" is refused and counted, and the dialog's own
      // width stays.
      r.Real("Frame.Right", width, [&](double v) {
        if (!UsableLength(v)) return false;
        width = v;
        return true;
      });
      r.Real("Frame.Bottom", height, [&](double v) {
        if (!UsableLength(v)) return false;
        height = v;
        return true;
      });
      dialog.ShowCustomSize(TwoDecimals(width), TwoDecimals(height));
    }
  }

  if (!r.Set(ICAP_BRIGHTNESS) && !r.Set(ICAP_AUTOBRIGHT)) {
    r.Flag("AutoBrightness", false, [&](bool on) { return s.SetAutoBright(on); });
  }
  if (!r.Set(ICAP_BRIGHTNESS)) {
    r.Real("Brightness", 0, [&](double v) { return r.Allowed(ICAP_BRIGHTNESS, v) && s.SetBrightness(v); });
  }
  if (!r.Set(ICAP_CONTRAST)) {
    r.Flag("AutoContrast", false, [&](bool on) {
      s.m_bAutoContrast = on;
      return true;
    });
    r.Real("Contrast", 0, [&](double v) { return r.Allowed(ICAP_CONTRAST, v) && s.SetContrast(v); });
  }
  if (!r.Set(CUSTCAP_SHARPNESS)) {
    r.Flag("AutoSharpness", false, [&](bool on) {
      s.m_bAutoSharpness = on;
      return true;
    });
    r.Number("Sharpness", 0, [&](double v) { return r.Allowed(CUSTCAP_SHARPNESS, v) && s.SetValue(CUSTCAP_SHARPNESS, v); });
  }
  if (!r.Set(CUSTCAP_SATURATION)) {
    r.Flag("AutoSaturation", false, [&](bool on) {
      s.m_bAutoSaturation = on;
      return true;
    });
    r.Number("Saturation", 0,
             [&](double v) { return r.Allowed(CUSTCAP_SATURATION, v) && s.SetValue(CUSTCAP_SATURATION, v); });
  }
  // The two axes go together: if the application set one of them, neither stored factor is
  // applied.
  if (!r.Set(ICAP_XSCALING) && !r.Set(ICAP_YSCALING)) {
    r.Real("XScaling", 1, [&](double v) { return r.InRange(ICAP_XSCALING, v) && s.SetXScaling(v); });
    r.Real("YScaling", 1, [&](double v) { return r.InRange(ICAP_YSCALING, v) && s.SetYScaling(v); });
  }
  if (s.IsCapSupported(CUSTCAP_BLEEDTHRUREMOVAL) && !r.Set(CUSTCAP_BLEEDTHRUREMOVAL)) {
    r.Flag("BleedthruRemoval", false, [&](bool on) { return s.SetValue(CUSTCAP_BLEEDTHRUREMOVAL, on ? 1 : 0); });
  }
  if (!r.Set(CUSTCAP_BACKGROUNDELIMINATION)) {
    r.Flag("BackgroundElimination", false,
           [&](bool on) { return s.SetValue(CUSTCAP_BACKGROUNDELIMINATION, on ? 1 : 0); });
  }
  return r.refused_;
}

// The fallback is returned as given, without the length check: a stored -2 yields the fallback,
// whatever that is.
double StoredCustomLength(const std::string& section, const char* name, double fallback) {
  double stored = ReadProfileReal(section, name, fallback);
  return UsableLength(stored) ? stored : fallback;
}
