// The recorder a test put in place of the message box, if any.
#pragma once
#include "platform/message_box.h"

namespace plat {
MessageBoxRecorder CurrentMessageBoxRecorder();
}  // namespace plat
