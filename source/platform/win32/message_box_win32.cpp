/*
 * Shows a message box, unless a recorder is set: its return value then stands for the pressed
 * button and MessageBoxA is not called.
 */
#include "platform/message_box.h"
#include "platform/message_box_recorder.h"

namespace plat {
int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption, unsigned type) {
  if (MessageBoxRecorder recorder = CurrentMessageBoxRecorder()) return recorder(text, caption, type);
  return ::MessageBoxA(owner, text.c_str(), caption.c_str(), type);
}

WindowHandle ActiveWindow() { return ::GetActiveWindow(); }
}  // namespace plat
