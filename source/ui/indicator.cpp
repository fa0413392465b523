/*
 * Drives the progress window of a scan. Text, range, position and permission to show are kept in
 * members whether or not a window exists, and Show builds the window from them when it is first
 * needed. The methods look the window up anew through Window(), since it can be destroyed from
 * outside between two calls. A cancel travels through m_bRunning: SetPos lets the host pump
 * messages, the window's callback clears the flag, and SetPos returns it to the scanning code.
 */
#include "ui/indicator.h"

#include "platform/clock.h"
#include "platform/progress_window.h"
#include "platform/resource_text.h"
#include "support/log.h"
#include "ui/main_dlg_base.h"

namespace {
// Template 1002 of the language library: label 1005, bar 1004, Cancel.
constexpr plat::ProgressWindowTemplate kTemplate{1002, 1005, 1004};
constexpr unsigned kCaptionText = 4;
}  // namespace

CIndicator::CIndicator(IIndicatorHost* host) : m_pHost(host) {}

CIndicator::~CIndicator() = default;

plat::ProgressWindow* CIndicator::Window() {
  if (m_pWnd && !m_pWnd->Exists()) m_pWnd.reset();
  return m_pWnd.get();
}

// A const call cannot drop a dead window as the other overload does, so it reports null and leaves
// the object in place.
const plat::ProgressWindow* CIndicator::Window() const {
  return m_pWnd && m_pWnd->Exists() ? m_pWnd.get() : nullptr;
}

bool CIndicator::HasWindow() const { return Window() != nullptr; }

bool CIndicator::IsVisible() const {
  const plat::ProgressWindow* wnd = Window();
  return wnd && wnd->IsVisible();
}

plat::WindowHandle CIndicator::GetSafeHwnd() const {
  const plat::ProgressWindow* wnd = Window();
  return wnd ? wnd->Handle() : nullptr;
}

plat::WindowHandle CIndicator::OwnerHandle() const {
  return m_pOwnerWnd ? m_pOwnerWnd->GetSafeHwnd() : nullptr;
}

void CIndicator::SetOwner(CMainDlgBase* owner) {
  m_pOwnerWnd = owner;
  if (plat::ProgressWindow* wnd = Window()) wnd->SetOwner(OwnerHandle());
}

void CIndicator::AllowShow(bool allow) {
  m_bAllowShow = allow;
  if (!allow) Hide();
}

void CIndicator::SetRange(int max, int min) {
  if (max < min) {
    max = 100;
    min = 0;
  }
  m_nMax = max;
  m_nMin = min;
  // Only the numbers reach an existing window here; whether the bar is visible is decided at the
  // next Show.
  if (plat::ProgressWindow* wnd = Window()) wnd->SetBarRange(m_nMin, m_nMax);
  Start();
}

void CIndicator::Start() {
  m_bRunning = true;
  m_nStartTime = plat::TickCount();
  SetPos(m_nMin);
}

bool CIndicator::SetPos(double position) {
  m_pos = position;
  if (plat::ProgressWindow* wnd = Window()) {
    // Clamped before rounding, so that no value (not even NaN) reaches the conversion out of range.
    double clamped = position;
    // The negated test also catches NaN, for which every comparison is false. With 0 ... 100, 41.6
    // gives 42, 130 gives 100 and NaN gives 0.
    if (!(clamped >= m_nMin)) clamped = m_nMin;
    if (clamped > m_nMax) clamped = m_nMax;
    wnd->SetBarPos(static_cast<int>(clamped + 0.5));
  }
  // Pumping may run OnCancel or destroy the window, so wnd is not used afterwards and m_bRunning
  // is read last.
  if (m_pHost) m_pHost->PumpMessages();
  return m_bRunning;
}

void CIndicator::Show() {
  if (!m_bAllowShow) return;
  plat::ProgressWindow* wnd = Window();
  if (!wnd) {
    // A new window starts uncancelled; showing an existing one again keeps its state.
    m_bRunning = true;
    // Owned by the main dialog only while that is on screen; a hidden owner would hide it too.
    plat::WindowHandle owner = nullptr;
    if (m_pOwnerWnd && m_pOwnerWnd->GetSafeHwnd() && m_pOwnerWnd->IsWindowVisible()) owner = OwnerHandle();
    plat::ModuleHandle resources = m_pHost ? m_pHost->TextModule() : nullptr;
    m_pWnd = plat::ProgressWindow::Create(resources, kTemplate, owner, [this] { OnCancel(); });
    wnd = m_pWnd.get();
    if (!wnd) {
      LogMessage("CIndicator: the progress window could not be created.\n");
      return;
    }
    if (m_strCaption.empty()) plat::LoadResourceText(resources, kCaptionText, m_strCaption);
    wnd->SetTitle(m_strCaption);
    wnd->SetBarRange(m_nMin, m_nMax);
  }
  // An empty range, as the scan code uses, leaves only the text.
  wnd->ShowBar(m_nMax != m_nMin);
  // SetText and SetPos keep a visible window current, so nothing more is needed.
  if (wnd->IsVisible()) return;
  wnd->SetText(m_strText);
  wnd->CenterAndShow();
  SetPos(m_pos);
  // SetPos has pumped messages, so the window is looked up again.
  if (plat::ProgressWindow* still = Window()) still->Repaint();
}

void CIndicator::Hide() {
  if (plat::ProgressWindow* wnd = Window()) wnd->Hide();
}

void CIndicator::SetText(const std::string& text) {
  m_strText = text;
  if (plat::ProgressWindow* wnd = Window()) wnd->SetText(text);
}

void CIndicator::SetTextId(unsigned id) {
  std::string text;
  if (!m_pHost || !plat::LoadResourceText(m_pHost->TextModule(), id, text)) text.clear();
  SetText(text);
}

bool CIndicator::PreTranslateMessage(plat::Msg* msg) {
  plat::ProgressWindow* wnd = Window();
  return wnd && msg && wnd->PreTranslate(msg);
}

void CIndicator::OnCancel() { m_bRunning = false; }
