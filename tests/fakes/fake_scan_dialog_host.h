// A scan dialog's host for tests: texts from a language library (the fake one natively, a real
// one under Wine), the settings under test, a state the test sets, a scan whose outcome the test
// chooses, and a record of what the dialog asked for.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/module.h"
#include "platform/resource_text.h"
#include "twain/twain.h"
#include "ui/scan_dialog_host.h"

class FakeScanDialogHost : public IScanDialogHost {
 public:
  plat::ModuleHandle DialogResources() override { return resources; }
  bool LoadDialogText(unsigned id, std::string& text) override { return plat::LoadResourceText(resources, id, text); }
  std::string FormatDialogText(unsigned id, int value) override { return Format(id, value); }
  std::string FormatDialogText(unsigned id, double value) override { return Format(id, value); }
  std::string FormatDialogText(unsigned id, const char* value) override { return Format(id, value); }

  CSettings* DialogSettings() override { return settings; }
  int TwainState() const override { return state; }
  ScanOutcome ScanNow() override {
    ++scans;
    return onScan ? onScan() : outcome;
  }
  void ScanFailureShown() override { ++failuresShown; }
  void SettingsConfirmed() override { ++settingsConfirmed; }
  void CloseRequested() override { ++closeRequests; }
  int ShowDialogInfo(const std::string& text) override {
    infos.push_back(text);
    return 1;  // IDOK
  }
  std::string VersionText() override { return version; }

  plat::ModuleHandle resources = nullptr;
  CSettings* settings = nullptr;
  int state = 4;
  // What the scan returns; onScan, where set, runs in its place (to look at the dialog meanwhile).
  ScanOutcome outcome{TWRC_SUCCESS, TWCC_SUCCESS};
  std::function<ScanOutcome()> onScan;
  std::string version = "1.03.29";

  int scans = 0;
  int failuresShown = 0;
  int settingsConfirmed = 0;
  int closeRequests = 0;
  std::vector<std::string> infos;

 private:
  template <typename T>
  std::string Format(unsigned id, T value) {
    std::string format;
    if (!plat::LoadResourceText(resources, id, format)) return {};
    char text[1024];
    int n = std::snprintf(text, sizeof text, format.c_str(), value);
    return n < 0 ? std::string() : std::string(text);
  }
};
