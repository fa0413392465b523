// A device for settings tests: feeder, lamp, buffered files and online state under test control,
// with a record of what the settings asked for.
#pragma once
#include <string>
#include <vector>

#include "device/gen_device.h"

class TestDevice : public CGenDevice {
 public:
  explicit TestDevice(CGenDS* ds) : CGenDevice(ds) {}

  std::string GetUnitName() override { return unitName; }
  bool IsOnline() override {
    ++onlineQueries;
    return online;
  }
  bool IsFeederLoaded() override { return feederLoaded; }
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
    bufferedFiles = 0;
    return true;
  }
  int GetBufferedFileCount() override { return bufferedFiles; }
  bool StartScan(bool) override { return false; }
  int GetPendingCount() override { return 0; }
  bool EndTransfer() override { return false; }

  std::string unitName = "Settings Unit";
  bool online = true;
  bool feederLoaded = false;
  bool acceptFeederSwitch = true;
  bool acceptLampSwitch = true;
  int bufferedFiles = 0;
  int onlineQueries = 0;
  int clearBufferCalls = 0;
  std::vector<bool> feederSwitches, lampSwitches;
};
