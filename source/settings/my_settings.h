// CMySettings: the settings of this product's network scanners. Adds the product's own
// capabilities (sharpness, saturation, document type, automatic modes, paper mode), its
// resolutions, paper sizes and physical area, and the rules tying paper source, duplex and paper
// size together.
#pragma once
#include "settings/settings.h"

// The product's custom capabilities.
constexpr int CUSTCAP_DEVICENAME = 0x9105;
constexpr int CUSTCAP_SHARPNESS = 0x9106;
constexpr int CUSTCAP_SATURATION = 0x9107;
constexpr int CUSTCAP_BACKGROUNDELIMINATION = 0x9108;
constexpr int CUSTCAP_AUTOCONTRAST = 0x9109;
constexpr int CUSTCAP_AUTOSATURATION = 0x910A;
constexpr int CUSTCAP_AUTOSHARPNESS = 0x910B;
constexpr int CUSTCAP_DOCUMENTTYPE = 0x910C;
constexpr int CUSTCAP_SPAREFLAG = 0x910D;
constexpr int CUSTCAP_AUTOPIXELTYPE = 0x910E;
constexpr int CUSTCAP_PAPERMODE = 0x910F;
constexpr int CUSTCAP_BLEEDTHRUREMOVAL = 0x9110;
constexpr int CUSTCAP_AUTOPAPERSOURCE = 0x9111;

class CMySettings : public CSettings {
 public:
  CMySettings();
  ~CMySettings() override;

  bool LookupDefault(int cap, double& out) override;
  bool GetCurrent(int cap, double& out) override;
  bool GetCurrentCapability(int cap, CCapContainer& out) override;
  void QuerySupport(int cap, int& flags) override;
  bool IsValueAllowed(int cap, double value) override;
  bool SetValue(int cap, double value) override;
  bool SetPixelType(int pixelType) override;
  bool SetSupportedSize(int twss) override;
  bool GetConstraint(int cap, CCapContainer& out) override;

  // The dialog's paper mode list: index 0 automatic, 1 the chosen size, 2 mixed sizes.
  void SetPaperMode(int dialogIndex);
  int GetPaperMode() const;

  bool m_bColorCapable = false;
  bool m_bAutoPixelType = false;
  bool m_bSpareFlag = false;
  int m_nPaperMode = 0;
  bool m_bAutoContrast = false;
  bool m_bAutoSaturation = false;
  bool m_bAutoSharpness = false;
  int m_nSharpness = 0;
  int m_nSaturation = 0;
  int m_nDocumentType = 0;
  bool m_bBleedthruRemoval = false;
  bool m_bBackgroundElimination = false;
  bool m_bAutoPaperSource = false;
};
