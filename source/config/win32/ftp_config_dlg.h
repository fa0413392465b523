// CFtpConfigDlg: the port on which this PC's FTP receiver listens for scanned pages.
#pragma once
#include "config/client_settings.h"
#include "framework/win32/dialog.h"

class CFtpConfigDlg : public CDialog {
 public:
  explicit CFtpConfigDlg(HWND parent);
  CClientSettings m_clientSettings;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
};
