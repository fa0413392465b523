// CAbout: the about box of the scan dialog (modal, template 1001): the product's name and notice,
// the source's version and the scanner's attribute lines, on a white panel. The scanner's words in
// those lines (its colour modes, "true" and "false") are shown in the session's language.
#pragma once
#include <string>

#include "framework/win32/dialog.h"

class CAbout : public CDialog {
 public:
  CAbout(HWND parent, std::string version, std::string deviceInfo);

 protected:
  bool OnInitDialog() override;
  bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

 private:
  std::string m_strVersion;
  std::string m_strDeviceInfo;
};
