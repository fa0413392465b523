#include "app/device_settings_probe.h"

#include "device/gen_device.h"

bool CDeviceSettingsProbe::IsOnline() { return m_device.IsOnline(); }
bool CDeviceSettingsProbe::IsFeederLoaded() { return m_device.IsFeederLoaded(); }
int CDeviceSettingsProbe::BufferedFileCount() { return m_device.GetBufferedFileCount(); }
std::string CDeviceSettingsProbe::DeviceName() { return m_device.GetDeviceName(); }
bool CDeviceSettingsProbe::SwitchFeeder(bool enable) { return m_device.SwitchFeeder(enable); }
bool CDeviceSettingsProbe::SwitchLamp(bool on) { return m_device.SwitchLamp(on); }
bool CDeviceSettingsProbe::ClearBuffers() { return m_device.ClearBuffers(); }
