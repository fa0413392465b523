// An application object around a settings class, with the test device and a dialog that records
// which capabilities the application set.
#pragma once
#include "core/gen_ds.h"
#include "fakes/fake_ds.h"
#include "unit/settings/test_device.h"

template <class Settings>
class SettingsDS : public CGenDS {
 public:
  SettingsDS() : CGenDS("pelvor.ds"), device(this) {}
  CSettings* GetSettings() override { return &settings; }
  CGenDevice* GetDevice() override { return &device; }
  CMainDlgBase* GetMainDialog() override { return &dialog; }

  TestDevice device;
  FakeDialog dialog;
  Settings settings;
};
