#include "platform/message_box.h"

#include <cstdio>
#include <mutex>

namespace plat {
namespace {
std::mutex g_lock;
MessageBoxRecorder g_recorder;
}  // namespace

void SetMessageBoxRecorder(MessageBoxRecorder recorder) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_recorder = std::move(recorder);
}

int ShowMessageBox(WindowHandle, const std::string& text, const std::string& caption, unsigned type) {
  MessageBoxRecorder recorder;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    recorder = g_recorder;
  }
  if (recorder) return recorder(text, caption, type);
  // No windows here: the text goes to standard error and the default button is taken.
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  return (type & 0x0f) == kMbYesNo ? kIdNo : kIdOk;
}

WindowHandle ActiveWindow() { return nullptr; }
}  // namespace plat
