#include <cstdio>

#include "platform/message_box.h"
#include "platform/message_box_recorder.h"

namespace plat {
int ShowMessageBox(WindowHandle, const std::string& text, const std::string& caption, unsigned type) {
  if (MessageBoxRecorder recorder = CurrentMessageBoxRecorder()) return recorder(text, caption, type);
  // No windows here: the text goes to standard error and the default button is taken.
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  return (type & 0x0f) == kMbYesNo ? kIdNo : kIdOk;
}

WindowHandle ActiveWindow() { return nullptr; }
}  // namespace plat
