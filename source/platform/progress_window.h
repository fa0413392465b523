// The progress indicator's window: a modeless dialog made from a template of the language library,
// with a message label (shown in a font half as large again as the dialog's), a progress bar and
// a Cancel button. Windows creates the real dialog; the portable build keeps its state only, so
// that the indicator's logic can be tested natively.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/messages.h"
#include "platform/module.h"

namespace plat {

struct ProgressWindowTemplate {
  unsigned templateId = 0;
  int labelId = 0;
  int barId = 0;
};

class ProgressWindow {
 public:
  // Creates the dialog hidden, owned by `owner` (or by none). `onCancel` runs when the user presses
  // Cancel, Esc or the close box; the window stays. Null when the template cannot be used.
  static std::unique_ptr<ProgressWindow> Create(ModuleHandle resources, const ProgressWindowTemplate& layout,
                                                WindowHandle owner, std::function<void()> onCancel);
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  // False once the system destroyed the window (with its owner, for instance).
  bool Exists() const;
  WindowHandle Handle() const;
  void SetOwner(WindowHandle owner);
  void SetTitle(const std::string& title);
  // Sets the label's text and repaints it at once.
  void SetText(const std::string& text);
  void SetBarRange(int min, int max);
  void SetBarPos(int pos);
  void ShowBar(bool show);
  bool IsVisible() const;
  // Centres the window on its owner (or on the screen) and shows it.
  void CenterAndShow();
  void Hide();
  // Paints pending changes now, without waiting for the message loop.
  void Repaint();
  // Keyboard handling of the dialog (Esc, Tab) for a message of the calling thread's queue; true
  // when the message was the dialog's and has been handled.
  bool PreTranslate(Msg* msg);

  struct State;

 private:
  explicit ProgressWindow(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

#ifndef _WIN32
namespace fake {
// What the portable window would show; valid while the last created window lives.
struct ProgressWindowView {
  bool exists = false;
  bool visible = false;
  bool barShown = false;
  int barMin = 0, barMax = 0, barPos = 0;
  std::string title, text;
  WindowHandle owner = nullptr;
  int repaints = 0;
};
// The last created window's view (null when none lives).
const ProgressWindowView* CurrentProgressWindow();
int ProgressWindowsCreated();
// Makes the next Create calls fail (no language library, say).
void SetProgressWindowCreationFails(bool fails);
// The user presses Cancel in the live window.
void PressProgressCancel();
// The system destroys the live window (as it does with its owner).
void DestroyProgressWindow();
void ResetProgressWindows();
}  // namespace fake
#endif

}  // namespace plat
