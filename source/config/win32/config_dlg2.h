// CConfigDlg2: one unit's connection settings (name, scanner address, port, web-service user and
// password), a connection test against the scanner, and a hidden panel with two diagnostic
// switches that holding Ctrl or Shift for about two seconds reveals.
#pragma once
#include <string>

#include "config/dev_settings.h"
#include "config/panel_switch.h"
#include "framework/win32/dialog.h"

class CConfigDlg2 : public CDialog {
 public:
  // Selects and loads the unit.
  CConfigDlg2(int unit, HWND parent);

  // Pings the scanner and asks it for its name and maker; on failure `message` says why.
  bool TestConnection(std::string& message);
  // Shows or hides the diagnostics panel.
  void SetPanelExpanded(bool expanded);
  bool IsPanelExpanded() const { return m_bExpanded; }

  std::string m_strNotice;  // shown above the fields; without one its band is left out
  CDevSettings m_unit;
  std::string m_strDeviceName;  // the scanner's "Name" from the last successful test
  std::string m_strVendor;      // its "Vendor"
  bool m_bExpanded = true;
  CKeyHoldSwitch m_keyHold;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;
  bool OnCommand(int id, int code, HWND control) override;
  bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
  void OnDestroy() override;

 private:
  // Hides the empty notice and moves the fields and buttons up into its band.
  void CloseNoticeBand();
  void OnTest();
  void OnTimer();
  void OnSwitchClicked(int id, const char* value);
  void PaintPanels(HDC dc);
};
