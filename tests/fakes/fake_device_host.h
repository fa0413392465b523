// Test double of what the device reports to: the outcome of the current call (the first failure
// recorded wins, as in the data source), the message boxes shown with their texts, the texts of
// the language library, "image ready" notifications and a progress display with a cancel switch.
// FakeIndicatorHost serves the progress indicator its texts and message pump.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "device/device_host.h"
#include "device/scan_progress.h"
#include "platform/message_box.h"
#include "twain/twain.h"
#include "ui/indicator_host.h"

class FakeScanProgress : public IScanProgress {
 public:
  void SetRange(int maxValue, int minValue) override {
    if (maxValue < minValue) {
      maxValue = 100;
      minValue = 0;
    }
    max = maxValue;
    min = minValue;
    Start();
  }
  void Start() override {
    running = true;
    position = min;
  }
  bool SetPos(double value) override {
    position = value;
    return running;
  }
  void SetText(const std::string& value) override {
    text = value;
    texts.push_back(value);
  }
  void SetTextId(unsigned id) override {
    textIds.push_back(id);
    SetText(textForId ? textForId(id) : std::string());
  }
  void Show() override {
    if (!showAllowed) return;
    visible = true;
    ++shows;
  }
  void Hide() override { visible = false; }
  void AllowShow(bool allow) override {
    showAllowed = allow;
    if (!allow) Hide();
  }
  bool IsShowAllowed() const override { return showAllowed; }
  bool IsRunning() const override { return running; }

  // The user's Cancel: the run stops until the next Start.
  void Cancel() { running = false; }

  int min = 0, max = 100;
  double position = 0;
  bool running = true;
  bool visible = false;
  bool showAllowed = true;
  int shows = 0;
  std::string text;
  std::vector<std::string> texts;
  std::vector<unsigned> textIds;
  std::function<std::string(unsigned)> textForId;
};

class FakeDeviceHost : public IDeviceHost {
 public:
  struct Box {
    std::string text;
    unsigned type;
  };

  FakeDeviceHost() {
    progress.textForId = [this](unsigned id) { return FormatText(id); };
  }

  bool SetResult(int condition, int result) override {
    if (returnCode == TWRC_SUCCESS) {
      conditionCode = condition;
      returnCode = result;
    }
    return result == TWRC_SUCCESS;
  }
  void ClearResult() {
    returnCode = TWRC_SUCCESS;
    conditionCode = TWCC_SUCCESS;
  }

  // Any non-null module finds the texts set with plat::fake::SetResourceText (portable build).
  plat::ModuleHandle TextModule() override { return textModule; }

  int ShowMessage(const std::string& text, unsigned type) override {
    boxes.push_back({text, type});
    if (onBox) onBox(boxes.back());
    return boxAnswer;
  }
  int ShowInfo(const std::string& text) override { return ShowMessage(text, plat::kMbIconInformation); }
  int ShowWarning(const std::string& text) override { return ShowMessage(text, plat::kMbIconExclamation); }

  void PumpMessages() override {
    ++pumps;
    if (onPump) onPump();
  }
  void ImageReady() override { ++imagesReady; }
  CSettings* GetSettings() override { return settings; }
  IScanProgress* GetProgress() override { return &progress; }

  int returnCode = TWRC_SUCCESS;
  int conditionCode = TWCC_SUCCESS;
  plat::ModuleHandle textModule = reinterpret_cast<plat::ModuleHandle>(0x7e57);
  std::vector<Box> boxes;
  int boxAnswer = plat::kIdOk;
  std::function<void(const Box&)> onBox;  // called for every box shown
  int pumps = 0;
  std::function<void()> onPump;
  int imagesReady = 0;
  CSettings* settings = nullptr;
  FakeScanProgress progress;
};

class FakeIndicatorHost : public IIndicatorHost {
 public:
  plat::ModuleHandle TextModule() override { return textModule; }
  void PumpMessages() override {
    ++pumps;
    if (onPump) onPump();
  }

  plat::ModuleHandle textModule = nullptr;
  int pumps = 0;
  std::function<void()> onPump;
};
