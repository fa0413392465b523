// The message box recorder, shared by both implementations of the message box.
#include <mutex>

#include "platform/message_box.h"
#include "platform/message_box_recorder.h"

namespace plat {
namespace {
std::mutex g_lock;
MessageBoxRecorder g_recorder;
}  // namespace

void SetMessageBoxRecorder(MessageBoxRecorder recorder) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_recorder = std::move(recorder);
}

MessageBoxRecorder CurrentMessageBoxRecorder() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_recorder;
}
}  // namespace plat
