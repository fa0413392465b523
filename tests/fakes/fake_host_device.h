// The product's device and settings, wired as the composition root wires them (the settings ask the
// device through the probe), with the device reporting to a fake host.
#pragma once
#include "app/device_settings_probe.h"
#include "device/my_device.h"
#include "fakes/fake_device_host.h"
#include "settings/my_settings.h"

template <class Device = CMyDevice>
struct DeviceOnFakeHost {
  DeviceOnFakeHost() {
    host.settings = &settings;
    settings.SetProbe(&probe);
  }
  FakeDeviceHost host;
  CMySettings settings;
  Device device{&host};
  CDeviceSettingsProbe probe{device};
};
