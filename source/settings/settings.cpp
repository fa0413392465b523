#include "settings/settings.h"

#include "twain/twain.h"

CSettings::CSettings() = default;
CSettings::~CSettings() = default;

bool CSettings::GetCurrent(int cap, double& out) {
  switch (cap) {
    case CAP_XFERCOUNT:
      out = m_nXferCount;
      return true;
    case CAP_LANGUAGE:
      out = m_nLanguage;
      return true;
    case CAP_INDICATORS:
      out = m_bIndicators ? 1 : 0;
      return true;
    case CAP_CLEARBUFFERS:
      out = m_bAutoClearBuffers ? TWCB_AUTO : TWCB_NOCLEAR;
      return true;
    default:
      return false;
  }
}

bool CSettings::SetLanguage(int language) {
  m_nLanguage = language;
  return true;
}

void CSettings::ResetAll() {
  m_nXferCount = -1;
  m_bIndicators = false;
  m_bAutoClearBuffers = true;
}
