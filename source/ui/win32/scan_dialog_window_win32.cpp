// The scan dialog's window on Windows: a modeless dialog from template 1010 of the language
// library whose messages go to CMainDialog2, with the white panel, transparent labels and the
// owner-drawn paper size box.
#include <windows.h>

#include <exception>
#include <vector>

#include "platform/message_box.h"
#include "resource_ids.h"
#include "support/log.h"
#include "ui/main_dialog2.h"
#include "ui/scan_dialog_window.h"
#include "ui/win32/about_dlg.h"
#include "ui/win32/owner_draw_combo.h"
#include "ui/win32/white_panel.h"

namespace {

constexpr int kSmallestOwner = 64;  // pixels: a smaller owner is no window to centre on

// The reported length can be larger than the real one, so the string is built from the count
// actually copied.
std::string WindowText(HWND hwnd) {
  if (!hwnd) return {};
  int n = ::GetWindowTextLengthA(hwnd);
  if (n <= 0) return {};
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  int got = ::GetWindowTextA(hwnd, buffer.data(), n + 1);
  return std::string(buffer.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

// A window worth centring on: visible, not minimised, at least 64 pixels wide and high.
bool UsableArea(HWND hwnd, RECT& area) {
  if (!hwnd || !::IsWindowVisible(hwnd) || ::IsIconic(hwnd) || !::GetWindowRect(hwnd, &area)) return false;
  return area.right - area.left >= kSmallestOwner && area.bottom - area.top >= kSmallestOwner;
}

// Ties one system dialog to one CMainDialog2. The window keeps a pointer to this object in
// DWLP_USER, and m_hWnd is valid from WM_INITDIALOG until WM_NCDESTROY. The dialog is held by
// reference and must outlive this object.
class ScanDialogWindow : public IScanDialogWindow {
 public:
  ScanDialogWindow(CMainDialog2& dialog, HINSTANCE resources) : m_dialog(dialog), m_hResources(resources) {}
  // With the pointer cleared first, Proc finds no object and answers FALSE, so m_dialog hears
  // nothing of the destruction.
  ~ScanDialogWindow() override {
    if (m_hWnd && ::IsWindow(m_hWnd)) {
      // The window procedure must not reach this object any more.
      ::SetWindowLongPtrA(m_hWnd, DWLP_USER, 0);
      ::DestroyWindow(m_hWnd);
    }
  }

  // CreateDialogParamA sends WM_INITDIALOG before it returns, so the dialog's OnInitDialog has
  // already run and Proc has already set m_hWnd by the time the handle arrives here.
  bool Create(HWND parent) {
    HWND hwnd = ::CreateDialogParamA(m_hResources, MAKEINTRESOURCEA(IDD_MAIN_SCAN), parent, Proc,
                                     reinterpret_cast<LPARAM>(this));
    if (!hwnd) {
      LogMessage("CMainDialog2: template %d could not be created (error %lu).\n", IDD_MAIN_SCAN, ::GetLastError());
      return false;
    }
    m_hWnd = hwnd;
    return true;
  }

  // ---- The window
  bool Exists() const override { return m_hWnd && ::IsWindow(m_hWnd); }
  plat::WindowHandle Handle() const override { return m_hWnd; }
  void Show() override {
    if (!m_hWnd) return;
    ::ShowWindow(m_hWnd, SW_SHOW);
    ::SetForegroundWindow(m_hWnd);
  }
  // Unlike the destructor this leaves DWLP_USER in place, so WM_NCDESTROY reaches Dispatch and
  // sets m_hWnd to null; a second call then does nothing.
  void Destroy() override {
    if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  }
  bool IsVisible() const override { return m_hWnd && ::IsWindowVisible(m_hWnd); }
  bool PreTranslate(plat::Msg* msg) override {
    if (!m_hWnd || !msg) return false;
    // Keeps messages for the thread's other windows away from IsDialogMessageA, which would
    // otherwise treat their keys as dialog navigation.
    if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)) return false;
    return ::IsDialogMessageA(m_hWnd, msg) != 0;
  }
  std::string GetTitle() const override { return WindowText(m_hWnd); }
  void SetTitle(const std::string& title) override { ::SetWindowTextA(m_hWnd, title.c_str()); }
  void EnableWindow(bool enable) override {
    if (!m_hWnd) return;
    if (!enable) {
      // Where the keyboard was, so that it returns there when the dialog is enabled again.
      HWND focus = ::GetFocus();
      // Only a focus inside the dialog is remembered, so disabling it a second time does not lose
      // the control noted before.
      if (focus && ::IsChild(m_hWnd, focus)) m_hLastFocus = focus;
    }
    ::EnableWindow(m_hWnd, enable ? TRUE : FALSE);
    // The focus is put back only while the dialog is the active window and the keyboard is not
    // already in it, so enabling never pulls the focus from another window.
    if (enable && ::GetActiveWindow() == m_hWnd) {
      HWND focus = ::GetFocus();
      // The remembered control may have been destroyed or disabled in the meantime, hence the
      // tests before it is used.
      if ((!focus || (focus != m_hWnd && !::IsChild(m_hWnd, focus))) && m_hLastFocus && ::IsWindow(m_hLastFocus) &&
          ::IsWindowEnabled(m_hLastFocus)) {
        ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_hLastFocus), TRUE);
      }
    }
  }
  bool IsWindowEnabled() const override { return m_hWnd && ::IsWindowEnabled(m_hWnd); }
  void CenterWindow() override;
  void SetWindowIcon(int iconId) override {
    // Each size is loaded on its own so that neither is scaled from the other. LR_SHARED leaves
    // the icons to the system, so they must not be destroyed here.
    for (int which : {ICON_BIG, ICON_SMALL}) {
      int cx = ::GetSystemMetrics(which == ICON_BIG ? SM_CXICON : SM_CXSMICON);
      int cy = ::GetSystemMetrics(which == ICON_BIG ? SM_CYICON : SM_CYSMICON);
      HANDLE icon = ::LoadImageA(m_hResources, MAKEINTRESOURCEA(iconId), IMAGE_ICON, cx, cy, LR_SHARED);
      if (icon) ::SendMessageA(m_hWnd, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }
  }
  int MessageBox(const std::string& text, const std::string& caption, unsigned type) override {
    return plat::ShowMessageBox(m_hWnd, text, caption, type);
  }
  void ShowAbout(const std::string& version, const std::string& deviceInfo) override {
    CAbout about(m_hWnd, version, deviceInfo);
    if (about.DoModal() == -1) LogMessage("CMainDialog2: the about box could not be shown.\n");
  }

  // ---- Combo boxes
  void ResetContent(int id) override { Send(id, CB_RESETCONTENT, 0, 0); }
  int AddString(int id, const std::string& text) override {
    LRESULT index = Send(id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // CB_ERR (-1) and CB_ERRSPACE (-2) both come out as -1.
    return index < 0 ? -1 : static_cast<int>(index);
  }
  int GetCount(int id) const override {
    LRESULT n = Send(id, CB_GETCOUNT, 0, 0);
    return n < 0 ? 0 : static_cast<int>(n);
  }
  std::string GetItemText(int id, int index) const override {
    LRESULT n = Send(id, CB_GETLBTEXTLEN, index, 0);
    // CB_GETLBTEXT takes no buffer size, so the buffer is made from the length asked for first; an
    // item longer than 4096 characters reads as empty.
    if (n <= 0 || n > 4096) return {};
    std::vector<char> text(static_cast<size_t>(n) + 1);
    LRESULT got = Send(id, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    return got > 0 ? std::string(text.data(), static_cast<size_t>(got)) : std::string();
  }
  // An index of -1 is the message's own way to clear the selection.
  void SetCurSel(int id, int index) override { Send(id, CB_SETCURSEL, static_cast<WPARAM>(index), 0); }
  int GetCurSel(int id) const override {
    LRESULT index = Send(id, CB_GETCURSEL, 0, 0);
    return index < 0 ? -1 : static_cast<int>(index);
  }
  int SelectString(int id, const std::string& prefix) override {
    // A start index of -1 makes the search cover the whole list from its first item.
    LRESULT index = Send(id, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(prefix.c_str()));
    return index < 0 ? -1 : static_cast<int>(index);
  }

  // ---- Any control
  std::string GetText(int id) const override { return WindowText(Item(id)); }
  void SetText(int id, const std::string& text) override { ::SetDlgItemTextA(m_hWnd, id, text.c_str()); }
  void SetCheck(int id, bool checked) override { ::CheckDlgButton(m_hWnd, id, checked ? BST_CHECKED : BST_UNCHECKED); }
  // A third, undetermined button state would read as not checked.
  bool GetCheck(int id) const override { return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED; }
  void EnableControl(int id, bool enable) override {
    HWND control = Item(id);
    if (!control) return;
    // A control that loses its ability to take the keyboard hands the focus on first.
    if (!enable && ::GetFocus() == control) ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 0, FALSE);
    ::EnableWindow(control, enable ? TRUE : FALSE);
  }
  bool IsControlEnabled(int id) const override {
    HWND control = Item(id);
    return control && ::IsWindowEnabled(control);
  }
  void ShowControl(int id, bool show) override {
    HWND control = Item(id);
    if (!control) return;
    // A hidden control must not keep the keyboard, so the focus moves to the next control first.
    if (!show && ::GetFocus() == control) ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 0, FALSE);
    ::ShowWindow(control, show ? SW_SHOWNA : SW_HIDE);
  }
  bool IsControlVisible(int id) const override {
    HWND control = Item(id);
    // Reads the control's own style bit. IsWindowVisible would also be false while the dialog
    // itself is hidden, as it is during OnInitDialog.
    return control && (::GetWindowLongPtrA(control, GWL_STYLE) & WS_VISIBLE) != 0;
  }
  void SetIcon(int id, int iconId) override {
    HWND control = Item(id);
    if (!control) return;
    if (iconId == 0) {
      ::ShowWindow(control, SW_HIDE);
      return;
    }
    HANDLE icon = ::LoadImageA(m_hResources, MAKEINTRESOURCEA(iconId), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED);
    // When the icon is missing, the control keeps its former picture and visibility.
    if (!icon) {
      LogMessage("CMainDialog2: icon %d not found.\n", iconId);
      return;
    }
    ::SendMessageA(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    ::ShowWindow(control, SW_SHOWNA);
  }
  void SetFocus(int id, bool selectAll) override {
    HWND control = Item(id);
    if (!control) return;
    ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    if (selectAll) ::SendMessageA(control, EM_SETSEL, 0, -1);
  }

  // ---- Scroll bars
  void SetScrollRange(int id, int min, int max) override {
    if (HWND bar = Item(id)) ::SetScrollRange(bar, SB_CTL, min, max, TRUE);
  }
  void GetScrollRange(int id, int& min, int& max) const override {
    // Without the control, min and max keep the caller's values, so callers should set them
    // beforehand.
    if (HWND bar = Item(id)) ::GetScrollRange(bar, SB_CTL, &min, &max);
  }
  void SetScrollPos(int id, int pos, bool redraw) override {
    if (HWND bar = Item(id)) ::SetScrollPos(bar, SB_CTL, pos, redraw ? TRUE : FALSE);
  }
  int GetScrollPos(int id) const override {
    HWND bar = Item(id);
    return bar ? ::GetScrollPos(bar, SB_CTL) : 0;
  }

 private:
  static INT_PTR CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  INT_PTR Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
  HWND Item(int id) const { return m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr; }
  // A missing control gives CB_ERR, which is negative, so the callers' tests below 0 cover it
  // together with a failing combo box.
  LRESULT Send(int id, UINT msg, WPARAM wParam, LPARAM lParam) const {
    HWND control = Item(id);
    return control ? ::SendMessageA(control, msg, wParam, lParam) : CB_ERR;
  }

  CMainDialog2& m_dialog;
  HINSTANCE m_hResources;
  HWND m_hWnd = nullptr;
  // Can outlive the control it names; EnableWindow checks it before use.
  HWND m_hLastFocus = nullptr;
};

// Centres on the chosen area and then pushes the result into the monitor's work area. With an
// owner from x 100 to 900 and a dialog 300 wide, x is 100 + (800 - 300) / 2 = 350.
void ScanDialogWindow::CenterWindow() {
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
  // The owner (or parent); its parent when it is too small to centre on; else the screen.
  RECT area = work;
  HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  if (!owner) owner = ::GetParent(m_hWnd);
  // Kept apart from area because UsableArea may fill in the rectangle and still return false for a
  // window that is too small.
  RECT candidate{};
  if (UsableArea(owner, candidate)) {
    area = candidate;
  } else if (owner && UsableArea(::GetParent(owner), candidate)) {
    area = candidate;
  }
  RECT self{};
  ::GetWindowRect(m_hWnd, &self);
  int w = self.right - self.left, h = self.bottom - self.top;
  int x = area.left + ((area.right - area.left) - w) / 2;
  int y = area.top + ((area.bottom - area.top) - h) / 2;
  // Right and bottom are corrected before left and top, so a dialog larger than the work area
  // keeps its top left corner in view: 1000 wide on a work area from 0 to 800 gives -200 here and
  // then 0.
  if (x + w > work.right) x = work.right - w;
  if (y + h > work.bottom) y = work.bottom - h;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK ScanDialogWindow::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ScanDialogWindow* self = nullptr;
  // lParam is the pointer Create passed in. It is stored before Dispatch runs, so that messages
  // caused by OnInitDialog find the object, and m_hWnd is set here because Create does not have
  // the handle yet.
  if (msg == WM_INITDIALOG) {
    self = reinterpret_cast<ScanDialogWindow*>(lParam);
    ::SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    self->m_hWnd = hwnd;
  } else {
    // Null for messages sent before WM_INITDIALOG and after the pointer has been cleared.
    self = reinterpret_cast<ScanDialogWindow*>(::GetWindowLongPtrA(hwnd, DWLP_USER));
  }
  // Placed before the test for a null object, as measuring needs only the window.
  if (msg == WM_MEASUREITEM && wParam == IDC_MAIN_PAPERSIZE) {
    // Arrives while the controls are created, before WM_INITDIALOG.
    COwnerDrawComboBox::MeasureItem(hwnd, *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
    return TRUE;
  }
  if (!self) return FALSE;
  // Nothing may unwind through the system's dialog code: a failing handler is logged and the
  // dialog stays as it is.
  try {
    return self->Dispatch(msg, wParam, lParam);
  } catch (const std::exception& e) {
    LogMessage("CMainDialog2: message 0x%04x failed: %s\n", msg, e.what());
  } catch (...) {
    LogMessage("CMainDialog2: message 0x%04x failed.\n", msg);
  }
  return FALSE;
}

INT_PTR ScanDialogWindow::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      // Must come before OnInitDialog, which needs the window to reach its controls while
      // CreateScanDialogWindow has not yet returned it.
      m_dialog.AttachWindow(this);
      // TRUE lets the system place the initial focus; FALSE says the handler has placed it itself.
      return m_dialog.OnInitDialog() ? TRUE : FALSE;
    case WM_SHOWWINDOW:
      // Shown by the source (not by its owner coming back from the task bar).
      if (wParam && lParam == 0) m_dialog.OnShowWindow(true);
      return FALSE;
    case WM_COMMAND:
      return m_dialog.OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_HSCROLL:
      // The position arrives as 16 bits; the cast to short keeps its sign, so 0xFFF6 is passed on
      // as -10. The bar's id is looked up from its handle, letting one handler tell the bars
      // apart.
      m_dialog.OnHScroll(LOWORD(wParam), static_cast<short>(HIWORD(wParam)),
                         ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
      return TRUE;
    case WM_VSCROLL:
      // Other vertical bars are left to the system's default handling.
      if (::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) != IDC_MAIN_SCALE_BAR) return FALSE;
      m_dialog.OnVScroll(LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
      return TRUE;
    case WM_DRAWITEM:
      if (wParam != IDC_MAIN_PAPERSIZE) return FALSE;
      COwnerDrawComboBox::DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_ERASEBKGND:
      ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, TRUE);
      return EraseWithWhitePanel(m_hWnd, reinterpret_cast<HDC>(wParam), IDC_MAIN_PANEL);
    case WM_CTLCOLORSTATIC:
      return TransparentOnWhite(reinterpret_cast<HDC>(wParam));
    // The last message a window receives. Dropping the handle here makes Exists() false, and
    // methods that go through Item or test m_hWnd then do nothing.
    case WM_NCDESTROY:
      ::SetWindowLongPtrA(m_hWnd, DWLP_USER, 0);
      m_hWnd = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

std::unique_ptr<IScanDialogWindow> CreateScanDialogWindow(CMainDialog2& dialog, plat::ModuleHandle resources,
                                                          plat::WindowHandle parent) {
  if (!resources) {
    LogMessage("CMainDialog2: no language library; the scan dialog cannot be shown.\n");
    return nullptr;
  }
  auto window = std::make_unique<ScanDialogWindow>(dialog, static_cast<HINSTANCE>(resources));
  if (!window->Create(parent)) {
    // The dialog may have been given this window during WM_INITDIALOG. The object is deleted on
    // return, so the dialog must let go of the pointer first.
    dialog.AttachWindow(nullptr);
    return nullptr;
  }
  // The caller owns the window, while the dialog holds only the plain pointer it got through
  // AttachWindow.
  return window;
}
