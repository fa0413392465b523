/*
 * Fills the about box's texts when it opens and answers the paint messages that put its labels on
 * a white panel.
 */
#include "ui/win32/about_dlg.h"

#include <utility>

#include "resource_ids.h"
#include "ui/win32/white_panel.h"

CAbout::CAbout(HWND parent, std::string version, std::string deviceInfo)
    : CDialog(IDD_ABOUT, parent), m_strVersion(std::move(version)), m_strDeviceInfo(std::move(deviceInfo)) {}

bool CAbout::OnInitDialog() {
  CDialog::OnInitDialog();
  SetItemText(IDC_ABOUT_PRODUCT, LoadText(IDS_PRODUCT_CAPTION));
  SetItemText(IDC_ABOUT_NOTICE, LoadText(IDS_ABOUT_NOTICE));
  SetItemText(IDC_ABOUT_VERSION, m_strVersion);
  // Static text controls want CR LF between lines.
  std::string info;
  // Adds a CR before each LF, so "a\nb" becomes "a\r\nb".
  for (char c : m_strDeviceInfo) {
    if (c == '\n') info += '\r';
    info += c;
  }
  SetItemText(IDC_ABOUT_DEVICE_INFO, info);
  SetSmallIcon(IDI_APPLICATION_ICON);
  CenterWindow();
  return true;
}

bool CAbout::OnMessage(UINT msg, WPARAM wParam, LPARAM, INT_PTR& result) {
  switch (msg) {
    // The message's own result travels in DWLP_MSGRESULT; TRUE there says the background is
    // already erased.
    case WM_ERASEBKGND:
      ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, TRUE);
      result = EraseWithWhitePanel(m_hWnd, reinterpret_cast<HDC>(wParam), IDC_ABOUT_PANEL);
      return true;
    // For this message the system takes the brush straight from the dialog procedure's return
    // value.
    case WM_CTLCOLORSTATIC:
      result = TransparentOnWhite(reinterpret_cast<HDC>(wParam));
      return true;
    default:
      return false;
  }
}
