// Scan settings of one session: current values, defaults and allowed values of the capabilities.
// This is the part of the settings model the source core relies on; the capability table and
// negotiation rules extend it.
#pragma once

class CSettings {
 public:
  CSettings();
  virtual ~CSettings();

  // Numeric current value of a capability; false when the capability has no numeric value here.
  virtual bool GetCurrent(int cap, double& out);
  // CAP_LANGUAGE.
  virtual bool SetLanguage(int language);
  // Every capability that supports MSG_RESET returns to its default.
  virtual void ResetAll();

  int m_nLanguage = -1;             // CAP_LANGUAGE (TWLG_USERLOCALE)
  int m_nXferCount = 0;             // CAP_XFERCOUNT
  bool m_bAutoClearBuffers = true;  // CAP_CLEARBUFFERS is TWCB_AUTO
  bool m_bIndicators = false;       // CAP_INDICATORS
};
