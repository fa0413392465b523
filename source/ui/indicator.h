// CIndicator: the small modeless window that tells the user what a running scan is doing and lets
// them cancel it. The application object owns one; the core sets its owner and hides it, the device
// shows it through IScanProgress, writes its messages and asks whether it still runs while it
// waits. The window is created on the first Show and lives until its owner or the library goes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "device/scan_progress.h"
#include "platform/messages.h"
#include "ui/indicator_host.h"

class CMainDlgBase;
namespace plat {
class ProgressWindow;
}

class CIndicator : public IScanProgress {
 public:
  explicit CIndicator(IIndicatorHost* host);
  ~CIndicator() override;
  CIndicator(const CIndicator&) = delete;
  CIndicator& operator=(const CIndicator&) = delete;

  // The window to be owned by (the main dialog); when the window exists it is re-owned at once.
  void SetOwner(CMainDlgBase* owner);
  CMainDlgBase* GetOwner() const { return m_pOwnerWnd; }
  // Whether the window may appear; false also hides a visible window.
  void AllowShow(bool allow) override;
  bool IsShowAllowed() const override { return m_bAllowShow; }

  // Range of the bar; max < min gives 0 ... 100, max == min shows no bar. Then Start.
  void SetRange(int max, int min) override;
  // A new run: m_bRunning again, the start time, the bar at its minimum.
  void Start() override;
  // Moves the bar (rounded, clamped into the range) and lets pending window messages run, the
  // Cancel button's among them. Returns m_bRunning.
  bool SetPos(double position) override;
  bool IsRunning() const override { return m_bRunning; }

  // Creates the window on first use and shows it (nothing when showing is not allowed).
  void Show() override;
  void Hide() override;
  // The message text; shown at once when the window exists, else when it is first shown.
  void SetText(const std::string& text) override;
  // SetText with a text resource (an empty text when it does not exist).
  void SetTextId(unsigned id) override;
  const std::string& GetText() const { return m_strText; }

  bool HasWindow() const;
  bool IsVisible() const;
  plat::WindowHandle GetSafeHwnd() const;
  // Keyboard handling of the window for a message of the thread's queue (Esc cancels).
  bool PreTranslateMessage(plat::Msg* msg);
  // The window's Cancel (button, Esc or close box): only clears m_bRunning; the window stays and
  // the waiting code decides what to do.
  void OnCancel();

  bool m_bRunning = true;
  std::string m_strCaption;  // window title; text resource 4 when empty at creation

 protected:
  IIndicatorHost* m_pHost;
  CMainDlgBase* m_pOwnerWnd = nullptr;
  bool m_bAllowShow = true;
  uint32_t m_nStartTime = 0;
  double m_pos = 0;
  int m_nMax = 100;
  int m_nMin = 0;
  std::string m_strText;

 private:
  plat::WindowHandle OwnerHandle() const;
  // The window if it still exists (a window destroyed with its owner is forgotten here).
  plat::ProgressWindow* Window();
  const plat::ProgressWindow* Window() const;
  std::unique_ptr<plat::ProgressWindow> m_pWnd;
};
