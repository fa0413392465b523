#include "config/win32/ftp_config_dlg.h"

#include "support/leading_number.h"
#include "resource_ids.h"

namespace {
constexpr int kDefaultFtpPort = 2157;
}

CFtpConfigDlg::CFtpConfigDlg(HWND parent) : CDialog(IDD_FTP_SETTINGS, parent) {}

bool CFtpConfigDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_clientSettings.Load();
  SetItemText(IDC_FTP_HINT, FormatText(IDS_FTP_PORT_HINT, kDefaultFtpPort));
  SetItemText(IDC_FTP_PORT, std::to_string(static_cast<unsigned>(m_clientSettings.m_nFtpPort)));
  CenterWindow();
  return true;
}

void CFtpConfigDlg::OnOK() {
  // Taken by its leading digits; a text without them is 0 and refused.
  int port = ParseLeadingNumber(ItemText(IDC_FTP_PORT));
  // An entry such as 70000 stops here, before m_clientSettings is changed.
  if (port < 1 || port > 65535) {
    ShowMessage(FormatText(IDS_ERR_FTP_PORT_RANGE), LoadText(IDS_PRODUCT_CAPTION), MB_OK | MB_ICONINFORMATION);
    GotoDlgCtrl(IDC_FTP_PORT);
    return;
  }
  m_clientSettings.m_nFtpPort = port;
  m_clientSettings.Save();
  EndDialog(IDOK);
}
