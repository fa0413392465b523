// Drives the real dialogs under Wine: a modal dialog runs on the test's main thread while a script
// on a second thread finds its windows and sends them window messages (clicks are posted, so that a
// handler may open the next modal dialog), and message boxes are answered by a recorder.
#pragma once
#include <windows.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace drv {

// A script step that did not see what it waited for.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The visible, enabled dialog (#32770) of the thread (or, with byProcess, of the process) whose
// title contains `title`; throws Failure after timeoutMs.
HWND WaitDialog(DWORD threadOrProcess, const std::string& title, int timeoutMs = 15000, bool byProcess = false);
// Waits until the window is gone; throws Failure after timeoutMs.
void WaitGone(HWND window, int timeoutMs = 15000);
// Waits until the condition holds; throws Failure naming `what` after timeoutMs.
void WaitUntil(const std::function<bool()>& condition, const std::string& what, int timeoutMs = 15000);

// A button's click as the dialog receives it (posted WM_COMMAND BN_CLICKED).
void Click(HWND dialog, int id);
// A click on the control itself (BM_CLICK, which also toggles a check box).
void ClickControl(HWND dialog, int id);
void SetText(HWND dialog, int id, const std::string& text);
std::string Text(HWND window);
std::string ItemText(HWND dialog, int id);
// Selects a combo box entry and tells the dialog, as a user's choice does.
void SelectCombo(HWND dialog, int id, int index);
int ComboSelection(HWND dialog, int id);
std::vector<std::string> ComboItems(HWND dialog, int id);
void SelectListLine(HWND dialog, int id, int index);
std::vector<std::string> ListLines(HWND dialog, int id);
bool IsEnabled(HWND dialog, int id);
bool IsChecked(HWND dialog, int id);
// The control that has the keyboard focus in the thread of the window.
int FocusedControlId(HWND dialog);
int WindowWidth(HWND window);

// Message boxes of the process go to a recorder that answers from a script.
struct Box {
  std::string text, caption;
  unsigned type;
};
class MessageBoxes {
 public:
  // Installs the recorder; the answers are given in order, then `fallback`.
  void Install(std::vector<int> answers = {}, int fallback = IDOK);
  void Uninstall();
  void Answer(std::vector<int> answers);
  std::vector<Box> Boxes();
  size_t Count();
  // Waits until at least `count` boxes were shown; returns the last one.
  Box WaitFor(size_t count, int timeoutMs = 30000);

 private:
  std::mutex m_lock;
  std::vector<Box> m_boxes;
  std::vector<int> m_answers;
  size_t m_nextAnswer = 0;
  int m_fallback = IDOK;
};

// The result of a modal run: the code the dialog ended with and what went wrong in the script.
struct ModalRun {
  INT_PTR result = -2;
  std::vector<std::string> problems;
  std::string Problems() const;
};
// Runs `modal` on this thread while `script` runs on a driver thread with this thread's id. A
// script that fails, or leaves dialogs open for more than a few seconds, has them cancelled so that
// `modal` returns; both are reported as problems.
ModalRun RunModal(const std::function<INT_PTR()>& modal, const std::function<void(DWORD thread)>& script);

// Holds a key down for the time given (real keyboard input to the foreground window).
void HoldKey(HWND window, WORD key, int milliseconds);

}  // namespace drv
