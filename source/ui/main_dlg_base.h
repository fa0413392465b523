// What the source core needs of its main scan dialog: a modeless window created on demand.
#pragma once
#include "platform/messages.h"

class CMainDlgBase {
 public:
  virtual ~CMainDlgBase() = default;

  // Creates the modeless dialog window owned by parent; false when it cannot be created.
  virtual bool Create(plat::WindowHandle parent) = 0;
  // The application set (MSG_SET or MSG_RESET) this capability.
  virtual void OnCapabilitySet(int cap) = 0;
  // Called after every state change; the dialog is enabled only in state 5.
  virtual void EnableForState(int state) = 0;

  // Window operations of the framework's dialog.
  virtual plat::WindowHandle GetSafeHwnd() const = 0;
  virtual void ShowWindow() = 0;
  virtual void DestroyWindow() = 0;
  virtual bool IsWindowVisible() const = 0;
  // The framework's dialog-message test: true when the message was consumed by the dialog.
  virtual bool PreTranslateMessage(plat::Msg* msg) = 0;

  // Opened by MSG_ENABLEDSUIONLY (settings only, no scan).
  bool m_bUiOnly = false;
  // Enabled with the user interface shown (false: the dialog only owns the progress window).
  bool m_bShowUi = true;
};
