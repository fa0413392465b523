// Generic settings configured the way a scanner product configures them: resolution lists, a
// physical area, paper sizes, brightness in coarse steps, scaling, rotation, frames and texts.
#pragma once
#include "settings/settings.h"

// Gives the tests a scanner with known limits. The constructor loads resolutions, physical area,
// paper sizes and extra capabilities into the base class, and GetConstraint names the allowed
// values of some capabilities and leaves the rest to CSettings. The tests rely on the exact
// numbers and on the order of the lists.
class ScannerLikeSettings : public CSettings {
 public:
  ScannerLikeSettings() {
    CCapContainer resolutions = CCapContainer::MakeEnumeration(TWTY_FIX32, 200, 300, 400, 600);
    resolutions.SetCurrent(300);
    resolutions.SetDefault(300);
    SetResolutionLists(resolutions, resolutions, TWUN_INCHES);
    // Tests compare with exactly 29.70001, so rounding it here would break them.
    m_physicalWidth = 29.70001;
    m_physicalHeight = 43.20001;
    m_minimumWidth = m_minimumHeight = 1.5;
    m_nPhysicalUnits = TWUN_CENTIMETERS;
    for (int size : {TWSS_NONE, TWSS_USLETTER, TWSS_USLEGAL, TWSS_A4, TWSS_A3, TWSS_A5}) AddSupportedSize(size);
    for (int cap : {ICAP_MINIMUMWIDTH, ICAP_MINIMUMHEIGHT, ICAP_BRIGHTNESS, ICAP_CONTRAST, ICAP_AUTOBRIGHT,
                    ICAP_FRAMES, ICAP_ORIENTATION, ICAP_ROTATION, ICAP_XSCALING, ICAP_YSCALING, CAP_LANGUAGE,
                    CAP_CLEARBUFFERS, CAP_AUTHOR, CAP_CAPTION, ICAP_THRESHOLD, ICAP_LAMPSTATE}) {
      AddSupportedCap(cap);
    }
  }

  bool GetConstraint(int cap, CCapContainer& out) override {
    switch (cap) {
      case ICAP_BRIGHTNESS:
        out = CCapContainer::MakeRange(TWTY_FIX32, -1000, 1000, 250);
        return true;
      case ICAP_XSCALING:
      case ICAP_YSCALING:
        // A step of 1/1024 is exact in FIX32, and 1.0 lies on the grid: 0.25 plus 768 steps.
        out = CCapContainer::MakeRange(TWTY_FIX32, 0.25, 4, 1.0 / 1024);
        return true;
      case ICAP_ROTATION:
        out = CCapContainer::MakeEnumeration(TWTY_FIX32, 0, 90, 180, 270);
        return true;
      case ICAP_ORIENTATION:
        out = CCapContainer::MakeEnumeration(TWTY_UINT16, TWOR_ROT0, TWOR_ROT270);
        return true;
      case ICAP_PIXELTYPE:
        out = CCapContainer::MakeEnumeration(TWTY_UINT16, TWPT_BW, TWPT_GRAY, TWPT_RGB);
        return true;
      case CAP_CLEARBUFFERS:
        out = CCapContainer::MakeEnumeration(TWTY_UINT16, TWCB_AUTO, TWCB_CLEAR);
        return true;
      case ICAP_IMAGEFILEFORMAT:
        out = CCapContainer::MakeEnumeration(TWTY_UINT16, TWFF_TIFF, TWFF_JFIF, TWFF_BMP);
        return true;
      default:
        // Also reached by supported capabilities without a case above, such as the resolutions,
        // whose lists went to the base class.
        return CSettings::GetConstraint(cap, out);
    }
  }
};
