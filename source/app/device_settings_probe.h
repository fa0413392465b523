// The settings' probe over the product's device: every question goes to the device as it is.
#pragma once
#include "settings/settings_probe.h"

class CGenDevice;

class CDeviceSettingsProbe : public ISettingsProbe {
 public:
  explicit CDeviceSettingsProbe(CGenDevice& device) : m_device(device) {}

  bool IsOnline() override;
  bool IsFeederLoaded() override;
  int BufferedFileCount() override;
  std::string DeviceName() override;
  bool SwitchFeeder(bool enable) override;
  bool SwitchLamp(bool on) override;
  bool ClearBuffers() override;

 private:
  CGenDevice& m_device;
};
