// CMyDS: the product's application object. It owns the main dialog, the device and the settings
// for as long as the library is loaded; the settings ask the device through a probe.
#pragma once
#include "app/device_settings_probe.h"
#include "core/gen_ds.h"
#include "device/my_device.h"
#include "settings/my_settings.h"
#include "ui/main_dialog2.h"

class CMyDS : public CGenDS {
 public:
  CMyDS();
  ~CMyDS() override;

  CSettings* GetSettings() override { return &m_settings; }
  CGenDevice* GetDevice() override { return &m_device; }
  CMainDlgBase* GetMainDialog() override { return &m_dialog; }

 private:
  CMainDialog2 m_dialog;
  CMyDevice m_device;
  CDeviceSettingsProbe m_probe;  // outlives the settings that hold it
  CMySettings m_settings;
};
