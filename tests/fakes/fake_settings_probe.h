// A settings probe under test control: live states as the test sets them, and a record of every
// switch the settings asked for.
#pragma once
#include <string>
#include <vector>

#include "settings/settings_probe.h"

class FakeSettingsProbe : public ISettingsProbe {
 public:
  bool IsOnline() override {
    ++onlineQueries;
    return online;
  }
  bool IsFeederLoaded() override { return feederLoaded; }
  int BufferedFileCount() override { return bufferedFiles; }
  std::string DeviceName() override { return deviceName; }
  bool SwitchFeeder(bool enable) override {
    feederSwitches.push_back(enable);
    return acceptFeederSwitch;
  }
  bool SwitchLamp(bool on) override {
    lampSwitches.push_back(on);
    return acceptLampSwitch;
  }
  bool ClearBuffers() override {
    ++clearBufferCalls;
    if (!acceptClearBuffers) return false;
    bufferedFiles = 0;
    return true;
  }

  bool online = true;
  bool feederLoaded = false;
  int bufferedFiles = 0;
  std::string deviceName;
  bool acceptFeederSwitch = true;
  bool acceptLampSwitch = true;
  bool acceptClearBuffers = true;
  int onlineQueries = 0;
  int clearBufferCalls = 0;
  std::vector<bool> feederSwitches, lampSwitches;
};
