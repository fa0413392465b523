#include "config/win32/config_dlg2.h"

#include <cstdio>

#include "config/credentials.h"
#include "config/device_identity.h"
#include "config/profile.h"
#include "net/ping.h"
#include "net/soap_layer.h"
#include "net/soap_operations.h"
#include "platform/module.h"
#include "platform/sockets.h"
#include "resource_ids.h"
#include "support/log.h"

namespace {
constexpr UINT_PTR kPanelTimer = 409;
constexpr UINT kPanelTimerPeriodMs = 500;
constexpr const char* kDebugSection = "Debug";
constexpr const char* kRequestTemplate = "getattr.xml";
// A request template is a few kilobytes; anything far larger is not one.
constexpr long kMaxTemplateBytes = 1024 * 1024;

// The request template beside the data source file.
std::string TemplatePath() {
  std::string path = plat::OwnModulePath();
  size_t slash = path.find_last_of("\\/");
  // The trailing separator is kept so that the file name can be appended directly. A path without
  // one leaves the bare name, which is looked up in the current folder.
  path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return path + kRequestTemplate;
}

// The whole file, unchanged; false when it is missing, unreadable, empty or implausibly large.
bool ReadTemplate(const std::string& path, std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  text.clear();
  char buffer[4096];
  size_t got;
  bool ok = true;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    text.append(buffer, got);
    // Checked after each chunk, so the text never grows more than 4096 bytes past the limit.
    if (text.size() > static_cast<size_t>(kMaxTemplateBytes)) {
      ok = false;
      break;
    }
  }
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart, so a
  // partly read template is refused.
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok && !text.empty();
}

// The high bit of GetKeyState means the key is down; the low bit is only its toggle state.
bool ModifierHeld() { return (::GetKeyState(VK_SHIFT) & 0x8000) != 0 || (::GetKeyState(VK_CONTROL) & 0x8000) != 0; }
}  // namespace

CConfigDlg2::CConfigDlg2(int unit, HWND parent) : CDialog(IDD_UNIT_SETTINGS, parent) {
  m_unit.SetUnit(unit);
  m_unit.Load();
}

void CConfigDlg2::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, IDC_UNIT_NAME, m_unit.m_strName);
  DDX_Text(pDX, IDC_UNIT_ADDRESS, m_unit.m_strNetAddr);
  DDX_Text(pDX, IDC_UNIT_PORT, m_unit.m_nPort);
  DDX_Text(pDX, IDC_UNIT_USER, m_unit.m_strUser);
  DDX_Text(pDX, IDC_UNIT_PASSWORD, m_unit.m_strPassword);
}

bool CConfigDlg2::OnInitDialog() {
  CDialog::OnInitDialog();
  SetPanelExpanded(false);
  SetSmallIcon(IDI_CONFIGURATION);
  ::CheckDlgButton(m_hWnd, IDC_UNIT_RETAIN_FILES,
                   ReadProfileFlag(kDebugSection, "RetainFiles", false) ? BST_CHECKED : BST_UNCHECKED);
  ::CheckDlgButton(m_hWnd, IDC_UNIT_DETAILED_LOG,
                   ReadProfileFlag(kDebugSection, "DetailedLogging", false) ? BST_CHECKED : BST_UNCHECKED);
  SetTitle(LoadText(IDS_PRODUCT_CAPTION) + " - " + Title());
  if (m_strNotice.empty()) {
    CloseNoticeBand();
  } else {
    SetItemText(IDC_UNIT_NOTICE, m_strNotice);
  }
  CenterWindow();
  ::SetTimer(m_hWnd, kPanelTimer, kPanelTimerPeriodMs, nullptr);
  return true;
}

void CConfigDlg2::CloseNoticeBand() {
  HWND notice = GetDlgItem(IDC_UNIT_NOTICE), name = GetDlgItem(IDC_UNIT_NAME), diag = GetDlgItem(IDC_UNIT_DIAG_PANEL);
  RECT band{}, field{}, diagPanel{}, window{};
  if (!notice || !name || !diag || !::GetWindowRect(notice, &band) || !::GetWindowRect(name, &field) ||
      !::GetWindowRect(diag, &diagPanel) || !::GetWindowRect(m_hWnd, &window)) {
    return;
  }
  const LONG shift = field.top - band.top;
  if (shift <= 0) return;
  ::ShowWindow(notice, SW_HIDE);
  // The fields, the hint and the buttons move up by the band; both panels end that much higher.
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (child == notice) continue;
    RECT r{};
    ::GetWindowRect(child, &r);
    const int id = ::GetDlgCtrlID(child);
    if (id == IDC_UNIT_PANEL || id == IDC_UNIT_DIAG_PANEL) {
      ::SetWindowPos(child, nullptr, 0, 0, r.right - r.left, r.bottom - r.top - shift,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (r.top >= band.bottom && r.left < diagPanel.left) {
      ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
      ::SetWindowPos(child, nullptr, r.left, r.top - shift, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, window.right - window.left, window.bottom - window.top - shift,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CConfigDlg2::OnDestroy() { ::KillTimer(m_hWnd, kPanelTimer); }

void CConfigDlg2::SetPanelExpanded(bool expanded) {
  // The state is recorded even when there is no window yet; only the resizing is skipped then.
  m_bExpanded = expanded;
  if (!m_hWnd) return;
  RECT window{}, panel{};
  HWND marker = GetDlgItem(IDC_UNIT_DIAG_PANEL);
  // Both rectangles are in screen coordinates, so the width is the wanted right edge minus
  // window.left. With window.left 100 and a panel from 500 to 800, the collapsed width is 499 -
  // 100 = 399 and the expanded width 820 - 100 = 720.
  if (!marker || !::GetWindowRect(m_hWnd, &window) || !::GetWindowRect(marker, &panel)) return;
  // Normal: the right edge just left of the panel. Expanded: 20 pixels beyond the panel.
  LONG right = expanded ? panel.right + 20 : panel.left - 1;
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, right - window.left, window.bottom - window.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CConfigDlg2::OnTimer() {
  // The same hold shows and hides the panel: each true result from Tick flips the current state.
  if (m_keyHold.Tick(ModifierHeld())) SetPanelExpanded(!m_bExpanded);
}

// Works on m_unit as it stands, so callers run UpdateData first. The first step that fails fills
// the message and ends the test; on success the message is left untouched and the vendor and
// device name members hold the answer.
bool CConfigDlg2::TestConnection(std::string& message) {
  CWaitCursor wait;
  // The caller normally runs Winsock already; this keeps the test independent of that.
  plat::SocketLibrary sockets;
  const std::string& address = m_unit.m_strNetAddr;
  if (!Ping(address)) {
    message = FormatText(IDS_ERR_NO_PING_REPLY, address.c_str());
    return false;
  }
  CSoapLayer soap;
  soap.SetServer(address, m_unit.m_nPort);
  soap.SetCredentials(m_unit.m_strUser, m_unit.m_strPassword);

  std::string path = TemplatePath();
  std::string request;
  if (!ReadTemplate(path, request)) {
    LogMessage("TestConnection: request template %s missing or unreadable.\n", path.c_str());
    message = FormatText(IDS_ERR_TEMPLATE_MISSING, path.c_str());
    return false;
  }
  CXmlElement body;
  std::string error =
      soap.Call(kStatusConfigPath, std::string(kManagementNamespace) + kGetAttributeAction, request, body, true);
  // An empty string from Call means success; any other text becomes the detail of the message.
  if (!error.empty()) {
    message = FormatText(IDS_ERR_WEB_SERVICE, error.c_str());
    return false;
  }
  if (!ReadDeviceIdentity(body, m_strDeviceName, m_strVendor)) {
    message = FormatText(IDS_ERR_WEB_SERVICE, "");
    return false;
  }
  return true;
}

void CConfigDlg2::OnTest() {
  UpdateData(true);
  std::string message;
  // On failure the message already holds the reason, so only success composes a text here.
  if (TestConnection(message)) {
    message = FormatText(IDS_TEST_SUCCEEDED, m_strVendor.c_str(), m_strDeviceName.c_str(),
                         m_unit.m_strNetAddr.c_str(), m_unit.m_nPort);
  }
  ShowMessage(message, Title(), MB_OK | MB_ICONINFORMATION);
}

void CConfigDlg2::OnOK() {
  UpdateData(true);
  std::string caption = LoadText(IDS_PRODUCT_CAPTION);
  if (m_unit.m_strNetAddr.empty()) {
    ShowMessage(FormatText(IDS_ERR_ADDRESS_EMPTY), caption, MB_OK | MB_ICONQUESTION);
    GotoDlgCtrl(IDC_UNIT_ADDRESS);
    return;
  }
  // Both ends are included: 1 and 9999 pass, 0 and 10000 are refused.
  if (m_unit.m_nPort < 1 || m_unit.m_nPort > 9999) {
    ShowMessage(FormatText(IDS_ERR_PORT_RANGE), caption, MB_OK | MB_ICONEXCLAMATION);
    GotoDlgCtrl(IDC_UNIT_PORT);
    return;
  }
  // Credentials that cannot be protected would be stored empty: nothing is saved, and the user is told.
  if (!CanProtectCredential(m_unit.m_strUser) || !CanProtectCredential(m_unit.m_strPassword)) {
    ShowMessage(FormatText(IDS_ERR_CREDENTIAL_PROTECT), caption, MB_OK | MB_ICONEXCLAMATION);
    GotoDlgCtrl(IDC_UNIT_PASSWORD);
    return;
  }
  std::string message;
  // A failed test does not prevent saving, since the device may just be switched off. Any answer
  // but Yes keeps the dialog open with nothing saved.
  if (!TestConnection(message)) {
    if (ShowMessage(message + FormatText(IDS_ASK_SAVE_ANYWAY), caption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  }
  m_unit.Save();
  EndDialog(IDOK);
}

void CConfigDlg2::OnSwitchClicked(int id, const char* value) {
  // Takes effect on the click, so cancelling the dialog does not undo it. The value names passed
  // by OnCommand must match those read in OnInitDialog, or the box would not show the stored state
  // next time.
  WriteProfileNumber(kDebugSection, value, ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED ? 1 : 0);
}

bool CConfigDlg2::OnCommand(int id, int code, HWND) {
  if (code != BN_CLICKED) return false;
  switch (id) {
    case IDC_UNIT_TEST:
      OnTest();
      return true;
    case IDC_UNIT_RETAIN_FILES:
      OnSwitchClicked(id, "RetainFiles");
      return true;
    case IDC_UNIT_DETAILED_LOG:
      OnSwitchClicked(id, "DetailedLogging");
      return true;
    default:
      return false;
  }
}

// Fills the whole client area with the dialog colour first, then draws a white etched rectangle
// over the place of each marker control. GetWindowRect gives screen coordinates, so the two corner
// points are mapped to client coordinates before drawing.
void CConfigDlg2::PaintPanels(HDC dc) {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_3DFACE));
  for (int id : {IDC_UNIT_PANEL, IDC_UNIT_DIAG_PANEL}) {
    HWND marker = GetDlgItem(id);
    if (!marker) continue;
    RECT r{};
    ::GetWindowRect(marker, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    ::FillRect(dc, &r, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
  }
}

bool CConfigDlg2::OnMessage(UINT msg, WPARAM wParam, LPARAM, INT_PTR& result) {
  switch (msg) {
    case WM_TIMER:
      if (wParam != kPanelTimer) return false;
      OnTimer();
      result = TRUE;
      return true;
    case WM_ERASEBKGND:
      // For this message wParam is the device context. The TRUE stored in DWLP_MSGRESULT tells
      // Windows that the background is done, so it does not erase over the panels.
      PaintPanels(reinterpret_cast<HDC>(wParam));
      ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, TRUE);
      result = TRUE;
      return true;
    case WM_CTLCOLORSTATIC:
      // Labels and switches lie on the white panels.
      ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      // This message's brush is returned directly by a dialog procedure, not through
      // DWLP_MSGRESULT. A stock brush belongs to the system and needs no deletion.
      result = reinterpret_cast<INT_PTR>(::GetStockObject(WHITE_BRUSH));
      return true;
    default:
      return false;
  }
}
