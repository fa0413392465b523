#include "framework/win32/dialog.h"

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <vector>

#include "support/leading_number.h"
#include "framework/win_app.h"
#include "platform/message_box.h"
#include "platform/resource_text.h"
#include "support/log.h"

namespace {
HINSTANCE ResourceInstance() {
  CWinApp* app = AfxGetApp();
  return app ? static_cast<HINSTANCE>(app->ResourceModule()) : nullptr;
}

std::string WindowText(HWND hwnd) {
  if (!hwnd) return {};
  int n = ::GetWindowTextLengthA(hwnd);
  if (n <= 0) return {};
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  // The length asked for above may be larger than the real text, so the string is cut to the count
  // actually copied.
  int got = ::GetWindowTextA(hwnd, buffer.data(), n + 1);
  return std::string(buffer.data(), got > 0 ? static_cast<size_t>(got) : 0);
}
}  // namespace

void DDX_Text(CDataExchange* pDX, int id, std::string& value) {
  HWND control = ::GetDlgItem(pDX->m_hDlg, id);
  if (pDX->m_bSaveAndValidate) {
    value = WindowText(control);
  } else if (control) {
    ::SetWindowTextA(control, value.c_str());
  }
}

void DDX_Text(CDataExchange* pDX, int id, int& value) {
  HWND control = ::GetDlgItem(pDX->m_hDlg, id);
  if (pDX->m_bSaveAndValidate) {
    // A missing control gives an empty text and therefore 0.
    value = ParseLeadingNumber(WindowText(control));
  } else if (control) {
    ::SetWindowTextA(control, std::to_string(value).c_str());
  }
}

CDialog::CDialog(unsigned templateId, HWND parent) : m_hParent(parent), m_nTemplateId(templateId) {}

CDialog::~CDialog() {
  // The icon was loaded without LR_SHARED, so this object owns it and must free it.
  if (m_hSmallIcon) ::DestroyIcon(m_hSmallIcon);
}

INT_PTR CDialog::DoModal() {
  HINSTANCE resources = ResourceInstance();
  if (!resources) {
    LogMessage("CDialog: no language library; dialog %u cannot be shown.\n", m_nTemplateId);
    return -1;
  }
  INT_PTR result = ::DialogBoxParamA(resources, MAKEINTRESOURCEA(m_nTemplateId), m_hParent, DialogProc,
                                     reinterpret_cast<LPARAM>(this));
  if (result == -1) LogMessage("CDialog: dialog %u could not be created (error %lu).\n", m_nTemplateId, ::GetLastError());
  // The window is gone once the call returns; clearing the handle makes a late EndDialog do
  // nothing.
  m_hWnd = nullptr;
  return result;
}

// The system only marks the dialog for closing here, so a handler can still read the controls
// after this call.
void CDialog::EndDialog(int result) {
  if (m_hWnd) ::EndDialog(m_hWnd, result);
}

bool CDialog::UpdateData(bool saveAndValidate) {
  CDataExchange dx(m_hWnd, saveAndValidate);
  DoDataExchange(&dx);
  return true;
}

std::string CDialog::ItemText(int id) const { return WindowText(GetDlgItem(id)); }
void CDialog::SetItemText(int id, const std::string& text) { ::SetDlgItemTextA(m_hWnd, id, text.c_str()); }
std::string CDialog::Title() const { return WindowText(m_hWnd); }
void CDialog::SetTitle(const std::string& text) { ::SetWindowTextA(m_hWnd, text.c_str()); }

int CDialog::ShowMessage(const std::string& text, const std::string& caption, unsigned type) {
  return plat::ShowMessageBox(m_hWnd, text, caption, type);
}

void CDialog::CenterWindow() {
  if (!m_hWnd) return;
  RECT work{};
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  HMONITOR monitor = ::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST);
  if (monitor && ::GetMonitorInfoA(monitor, &mi)) {
    work = mi.rcWork;
  } else {
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  }
  RECT area = work, self{};
  HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  // A hidden or minimised owner has no useful position, so the work area stays the area to centre
  // in.
  if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) ::GetWindowRect(owner, &area);
  ::GetWindowRect(m_hWnd, &self);
  int w = self.right - self.left, h = self.bottom - self.top;
  // An owner from 100 to 900 and a dialog 300 wide give 100 + (800 - 300) / 2 = 350.
  int x = area.left + ((area.right - area.left) - w) / 2;
  int y = area.top + ((area.bottom - area.top) - h) / 2;
  if (x + w > work.right) x = work.right - w;
  if (y + h > work.bottom) y = work.bottom - h;
  // Left and top are corrected last so that they win: a dialog too large for the work area keeps
  // its title bar in reach and runs over at the right and bottom.
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CDialog::SetSmallIcon(unsigned iconId) {
  HINSTANCE resources = ResourceInstance();
  if (!resources || !m_hWnd) return;
  HICON icon = static_cast<HICON>(::LoadImageA(resources, MAKEINTRESOURCEA(iconId), IMAGE_ICON,
                                               ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
  if (!icon) return;
  ::SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  // The old icon is freed only after the window has the new one, so the title bar does not refer
  // to a destroyed handle.
  if (m_hSmallIcon) ::DestroyIcon(m_hSmallIcon);
  m_hSmallIcon = icon;
}

void CDialog::GotoDlgCtrl(int id) {
  HWND control = GetDlgItem(id);
  // Unlike SetFocus, this message also keeps the default button right; TRUE says that wParam is a
  // control handle.
  if (control) ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

// An override must call this or UpdateData(false) itself, or the controls will not show the
// members' values.
bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

bool CDialog::OnCommand(int, int, HWND) { return false; }

bool CDialog::OnMessage(UINT, WPARAM, LPARAM, INT_PTR&) { return false; }

void CDialog::OnDestroy() {}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CDialog* self = nullptr;
  if (msg == WM_INITDIALOG) {
    self = reinterpret_cast<CDialog*>(lParam);
    ::SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    self->m_hWnd = hwnd;
  } else {
    self = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(hwnd, DWLP_USER));
  }
  // Messages such as WM_SETFONT come before WM_INITDIALOG, when the slot is still empty; FALSE
  // leaves them to the system.
  if (!self) return FALSE;
  // Nothing may unwind through the system's dialog code: a failing handler is logged and the
  // dialog stays as it is.
  try {
    return self->Dispatch(msg, wParam, lParam);
  } catch (const std::exception& e) {
    LogMessage("CDialog %u: message 0x%04x failed: %s\n", self->m_nTemplateId, msg, e.what());
  } catch (...) {
    LogMessage("CDialog %u: message 0x%04x failed.\n", self->m_nTemplateId, msg);
  }
  return FALSE;
}

INT_PTR CDialog::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      return OnInitDialog() ? TRUE : FALSE;
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      int code = HIWORD(wParam);
      // Asked first, so a derived class can take over even OK and Cancel by returning true.
      if (OnCommand(id, code, reinterpret_cast<HWND>(lParam))) return TRUE;
      // A zero lParam means that no control sent the command, as with Esc in a dialog without a
      // Cancel button.
      if (id == IDOK && (code == BN_CLICKED || lParam == 0)) {
        OnOK();
        return TRUE;
      }
      if (id == IDCANCEL && (code == BN_CLICKED || lParam == 0)) {
        OnCancel();
        return TRUE;
      }
      return FALSE;
    }
    case WM_DESTROY:
      OnDestroy();
      return FALSE;
    // The window's last message: emptying the slot keeps anything later from reaching the object.
    case WM_NCDESTROY:
      ::SetWindowLongPtrA(m_hWnd, DWLP_USER, 0);
      return FALSE;
    default: {
      INT_PTR result = 0;
      if (OnMessage(msg, wParam, lParam, result)) return result;
      return FALSE;
    }
  }
}

CWaitCursor::CWaitCursor() : m_hPrevious(::SetCursor(::LoadCursor(nullptr, IDC_WAIT))) {}
// Scopes may nest, as an inner one puts back the outer one's wait cursor; the arrow stands in when
// there was no cursor before.
CWaitCursor::~CWaitCursor() { ::SetCursor(m_hPrevious ? m_hPrevious : ::LoadCursor(nullptr, IDC_ARROW)); }

std::string LoadText(unsigned id) {
  std::string text;
  CWinApp* app = AfxGetApp();
  if (!app || !plat::LoadResourceText(app->ResourceModule(), id, text)) text.clear();
  return text;
}

std::string FormatText(unsigned id, ...) {
  std::string format = LoadText(id);
  if (format.empty()) return {};
  char buffer[2001];
  va_list args;
  va_start(args, id);
  int n = std::vsnprintf(buffer, sizeof buffer, format.c_str(), args);
  va_end(args);
  // Only a negative count is an error. A text of 2500 characters returns 2500 and is cut to the
  // first 2000, with the last byte kept for the terminator.
  if (n < 0) return {};
  return buffer;
}
