#include "platform/message_box.h"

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

int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption, unsigned type) {
  MessageBoxRecorder recorder;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    recorder = g_recorder;
  }
  if (recorder) return recorder(text, caption, type);
  return ::MessageBoxA(owner, text.c_str(), caption.c_str(), type);
}

WindowHandle ActiveWindow() { return ::GetActiveWindow(); }
}  // namespace plat
