// The window of the main scan dialog as the dialog's logic sees it: controls addressed by their ids,
// the window itself, message boxes and the about box. Windows creates the real dialog from template
// 1010 of the language library and routes its messages to CMainDialog2; tests put a recording
// window in its place, so that the logic runs natively.
#pragma once
#include <memory>
#include <string>

#include "platform/messages.h"
#include "platform/module.h"

class CMainDialog2;

class IScanDialogWindow {
 public:
  virtual ~IScanDialogWindow() = default;

  // ---- The window
  // False once the system destroyed the window (with its owner, for instance).
  virtual bool Exists() const = 0;
  virtual plat::WindowHandle Handle() const = 0;
  // Shows the window; the dialog's OnShowWindow(true) runs meanwhile.
  virtual void Show() = 0;
  virtual void Destroy() = 0;
  virtual bool IsVisible() const = 0;
  // The dialog's keyboard handling (Tab, arrows, Enter, Esc) for a message of the thread's queue;
  // true when the message was the dialog's and has been handled.
  virtual bool PreTranslate(plat::Msg* msg) = 0;
  virtual std::string GetTitle() const = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void EnableWindow(bool enable) = 0;
  virtual bool IsWindowEnabled() const = 0;
  // Centres the window on its owner (or parent); on that window's parent when the owner is less
  // than 64 pixels wide or high; on the screen when there is none.
  virtual void CenterWindow() = 0;
  // Big and small icon of the title bar from an icon of the language library.
  virtual void SetWindowIcon(int iconId) = 0;
  // A modal message box owned by the dialog; returns the button pressed.
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned type) = 0;
  // The about box, modal: the source's version text and the scanner's attribute lines.
  virtual void ShowAbout(const std::string& version, const std::string& deviceInfo) = 0;

  // ---- Combo boxes
  virtual void ResetContent(int id) = 0;
  // Appends an item; returns its position (-1 when the box refused it).
  virtual int AddString(int id, const std::string& text) = 0;
  virtual int GetCount(int id) const = 0;
  virtual std::string GetItemText(int id, int index) const = 0;
  // Selects an item; -1 (or a position beyond the list) selects nothing.
  virtual void SetCurSel(int id, int index) = 0;
  virtual int GetCurSel(int id) const = 0;
  // Selects the first item whose text begins with prefix (letter case ignored); returns its
  // position, or -1 with the selection unchanged.
  virtual int SelectString(int id, const std::string& prefix) = 0;

  // ---- Any control
  virtual std::string GetText(int id) const = 0;
  virtual void SetText(int id, const std::string& text) = 0;
  virtual void SetCheck(int id, bool checked) = 0;
  virtual bool GetCheck(int id) const = 0;
  virtual void EnableControl(int id, bool enable) = 0;
  virtual bool IsControlEnabled(int id) const = 0;
  virtual void ShowControl(int id, bool show) = 0;
  virtual bool IsControlVisible(int id) const = 0;
  // Icon of a picture control from the language library; 0 hides the control.
  virtual void SetIcon(int id, int iconId) = 0;
  // Keyboard focus on a control; with selectAll, an edit control's whole text selected.
  virtual void SetFocus(int id, bool selectAll) = 0;

  // ---- Scroll bar controls
  virtual void SetScrollRange(int id, int min, int max) = 0;
  virtual void GetScrollRange(int id, int& min, int& max) const = 0;
  virtual void SetScrollPos(int id, int pos, bool redraw) = 0;
  virtual int GetScrollPos(int id) const = 0;
};

// Creates the dialog window (hidden) from the language library's template, owned by parent, and
// runs the dialog's OnInitDialog. Null when it cannot be created (no language library, or a build
// without windows).
std::unique_ptr<IScanDialogWindow> CreateScanDialogWindow(CMainDialog2& dialog, plat::ModuleHandle resources,
                                                          plat::WindowHandle parent);

// Notification and scroll codes of the window messages the dialog handles (the system's values).
namespace scanui {
constexpr int kIdOk = 1;      // IDOK: Scan (or OK in the settings-only mode)
constexpr int kIdCancel = 2;  // IDCANCEL: Close (or Cancel)
constexpr int kBnClicked = 0;
constexpr int kCbnSelChange = 1;
constexpr int kCbnEditChange = 5;
constexpr int kSbLineUp = 0;
constexpr int kSbLineDown = 1;
constexpr int kSbPageUp = 2;
constexpr int kSbPageDown = 3;
constexpr int kSbThumbPosition = 4;
constexpr int kSbThumbTrack = 5;
constexpr int kSbTop = 6;
constexpr int kSbBottom = 7;
constexpr int kSbEndScroll = 8;
}  // namespace scanui
