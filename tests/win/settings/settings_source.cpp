// A data source built from the real core and entry point, with settings configured like a scanner's
// (resolution lists, brightness in steps of 250, frames, paper sizes) and a fake probe behind them;
// loaded through the test source manager by the negotiation test.
#include "fakes/fake_ds.h"
#include "fakes/fake_settings_probe.h"
#include "unit/settings/scanner_like_settings.h"

namespace {
class SettingsSourceApp : public FakeDS {
 public:
  SettingsSourceApp() {
    device.unitName = "Settings Unit";  // the source's product name, as the test opens it
    m_settings.SetProbe(&m_probe);
    settingsInUse = &m_settings;
  }

 private:
  FakeSettingsProbe m_probe;
  ScannerLikeSettings m_settings;
};

SettingsSourceApp theApp;
}  // namespace
