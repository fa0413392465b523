// The system's message box, with a recorder that tests put in its place so that no box ever
// blocks an unattended run.
#pragma once
#include <functional>
#include <string>

#include "platform/messages.h"

namespace plat {

constexpr unsigned kMbOk = 0x00000000;
constexpr unsigned kMbOkCancel = 0x00000001;
constexpr unsigned kMbYesNo = 0x00000004;
constexpr unsigned kMbIconQuestion = 0x00000020;
constexpr unsigned kMbIconExclamation = 0x00000030;
constexpr unsigned kMbIconInformation = 0x00000040;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// Shows a modal message box (or hands it to the recorder) and returns the button pressed.
int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption, unsigned type);

// Replaces the message box: the recorder receives text, caption and type and returns the answer.
// An empty function restores the real box.
using MessageBoxRecorder = std::function<int(const std::string& text, const std::string& caption, unsigned type)>;
void SetMessageBoxRecorder(MessageBoxRecorder recorder);

// The active window of the calling thread (null when none).
WindowHandle ActiveWindow();

}  // namespace plat
