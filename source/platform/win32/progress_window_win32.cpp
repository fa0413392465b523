#include "platform/progress_window.h"

#include <windows.h>
#include <commctrl.h>

#include <mutex>

namespace plat {

struct ProgressWindow::State {
  HWND hwnd = nullptr;
  HFONT font = nullptr;
  ProgressWindowTemplate layout;
  std::function<void()> onCancel;
};

namespace {

// The progress bar is a common control: its window class exists only once it is initialised. Only
// that class: asking for the standard classes too would put comctl32's own buttons and edits in place
// of the system's for every later window of the process.
void EnsureCommonControls() {
  static std::once_flag once;
  std::call_once(once, [] {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&icc);
  });
}

// The label's font: the dialog's own font, half as large again.
HFONT MakeLargeFont(HWND dialog) {
  HFONT base = reinterpret_cast<HFONT>(::SendMessageA(dialog, WM_GETFONT, 0, 0));
  if (!base) base = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  LOGFONTA lf{};
  if (::GetObjectA(base, sizeof lf, &lf) != sizeof lf) return nullptr;
  lf.lfHeight = lf.lfHeight * 3 / 2;
  return ::CreateFontIndirectA(&lf);
}

INT_PTR CALLBACK ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<ProgressWindow::State*>(::GetWindowLongPtrA(hwnd, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      state = reinterpret_cast<ProgressWindow::State*>(lParam);
      ::SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
      state->hwnd = hwnd;
      state->font = MakeLargeFont(hwnd);
      // Only the label gets it: the dialog manager owns the dialog's own font and frees it itself.
      if (state->font) {
        ::SendDlgItemMessageA(hwnd, state->layout.labelId, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
      }
      return TRUE;
    }
    case WM_COMMAND:
      // Cancel, Esc and the close box: the waiting code is told; the window stays.
      if (LOWORD(wParam) == IDCANCEL && state) {
        if (state->onCancel) state->onCancel();
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (state && state->font) {
        // The controls go after the dialog; they must not keep painting with a deleted font.
        ::SendDlgItemMessageA(hwnd, state->layout.labelId, WM_SETFONT, 0, FALSE);
        ::DeleteObject(state->font);
        state->font = nullptr;
      }
      return FALSE;
    case WM_NCDESTROY:
      if (state) state->hwnd = nullptr;
      ::SetWindowLongPtrA(hwnd, DWLP_USER, 0);
      return FALSE;
    default:
      return FALSE;
  }
}

// The rectangle to centre on: a visible owner, else the work area of the window's monitor.
RECT CentreArea(HWND hwnd, RECT& workArea) {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  HMONITOR monitor = ::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
  if (monitor && ::GetMonitorInfoA(monitor, &mi)) {
    workArea = mi.rcWork;
  } else {
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &workArea, 0);
  }
  HWND owner = ::GetWindow(hwnd, GW_OWNER);
  RECT area = workArea;
  if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) ::GetWindowRect(owner, &area);
  return area;
}

}  // namespace

std::unique_ptr<ProgressWindow> ProgressWindow::Create(ModuleHandle resources, const ProgressWindowTemplate& layout,
                                                       WindowHandle owner, std::function<void()> onCancel) {
  if (!resources) return nullptr;
  EnsureCommonControls();
  auto state = std::make_unique<State>();
  state->layout = layout;
  state->onCancel = std::move(onCancel);
  HWND hwnd = ::CreateDialogParamA(static_cast<HINSTANCE>(resources), MAKEINTRESOURCEA(layout.templateId), owner,
                                   ProgressProc, reinterpret_cast<LPARAM>(state.get()));
  if (!hwnd) return nullptr;
  return std::unique_ptr<ProgressWindow>(new ProgressWindow(std::move(state)));
}

ProgressWindow::ProgressWindow(std::unique_ptr<State> state) : m_state(std::move(state)) {}

ProgressWindow::~ProgressWindow() {
  // The window procedure lives in this library: the window must not outlive it.
  if (m_state->hwnd) ::DestroyWindow(m_state->hwnd);
  if (m_state->hwnd) {
    // Destroyed from another thread the call fails; the window must not call back into us then.
    ::SetWindowLongPtrA(m_state->hwnd, DWLP_USER, 0);
  }
}

bool ProgressWindow::Exists() const { return m_state->hwnd && ::IsWindow(m_state->hwnd); }
WindowHandle ProgressWindow::Handle() const { return m_state->hwnd; }

void ProgressWindow::SetOwner(WindowHandle owner) {
  if (m_state->hwnd) ::SetWindowLongPtrA(m_state->hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
}

void ProgressWindow::SetTitle(const std::string& title) {
  if (m_state->hwnd) ::SetWindowTextA(m_state->hwnd, title.c_str());
}

void ProgressWindow::SetText(const std::string& text) {
  if (!m_state->hwnd) return;
  ::SetDlgItemTextA(m_state->hwnd, m_state->layout.labelId, text.c_str());
  Repaint();
}

void ProgressWindow::SetBarRange(int min, int max) {
  if (m_state->hwnd) ::SendDlgItemMessageA(m_state->hwnd, m_state->layout.barId, PBM_SETRANGE32, min, max);
}

void ProgressWindow::SetBarPos(int pos) {
  if (m_state->hwnd) ::SendDlgItemMessageA(m_state->hwnd, m_state->layout.barId, PBM_SETPOS, pos, 0);
}

void ProgressWindow::ShowBar(bool show) {
  if (!m_state->hwnd) return;
  HWND bar = ::GetDlgItem(m_state->hwnd, m_state->layout.barId);
  if (bar) ::ShowWindow(bar, show ? SW_SHOWNA : SW_HIDE);
}

bool ProgressWindow::IsVisible() const { return m_state->hwnd && ::IsWindowVisible(m_state->hwnd); }

void ProgressWindow::CenterAndShow() {
  HWND hwnd = m_state->hwnd;
  if (!hwnd) return;
  RECT work{}, self{};
  RECT area = CentreArea(hwnd, work);
  ::GetWindowRect(hwnd, &self);
  int w = self.right - self.left, h = self.bottom - self.top;
  int x = area.left + ((area.right - area.left) - w) / 2;
  int y = area.top + ((area.bottom - area.top) - h) / 2;
  // Kept on the screen.
  if (x + w > work.right) x = work.right - w;
  if (y + h > work.bottom) y = work.bottom - h;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  ::SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::ShowWindow(hwnd, SW_SHOW);
}

void ProgressWindow::Hide() {
  if (m_state->hwnd) ::ShowWindow(m_state->hwnd, SW_HIDE);
}

void ProgressWindow::Repaint() {
  if (m_state->hwnd) ::RedrawWindow(m_state->hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

bool ProgressWindow::PreTranslate(Msg* msg) {
  HWND hwnd = m_state->hwnd;
  if (!hwnd || !msg || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return false;
  if (msg->hwnd != hwnd && !::IsChild(hwnd, msg->hwnd)) return false;
  return ::IsDialogMessageA(hwnd, msg) != 0;
}

}  // namespace plat
