// Global memory blocks the settings hold themselves, for the fuzz targets' leak checks: lists
// shared between members count once.
#pragma once
#include "fakes/fake_ds.h"
#include "fakes/fake_settings_probe.h"
#include "settings/settings.h"

inline long BlocksHeldBySettings(const CSettings& s) {
  const CCapContainer* held[] = {&s.m_xResolutions, &s.m_yResolutions, &s.m_supportedSizes};
  long n = 0;
  for (size_t i = 0; i < 3; ++i) {
    bool counted = held[i]->IsNull();
    for (size_t j = 0; j < i && !counted; ++j) counted = held[j]->SharesBlockWith(*held[i]);
    if (!counted) ++n;
  }
  return n;
}

// The entry point's application object in state 4, with the settings under test and the probe they
// ask.
template <class Settings>
struct FuzzApp {
  // The blocks the settings hold, the fake application object's own unused settings included.
  long HeldBlocks() const { return BlocksHeldBySettings(settings) + BlocksHeldBySettings(ds.settings); }
  FuzzApp() {
    settings.SetProbe(&probe);
    ds.settingsInUse = &settings;
    ds.m_identity.ProtocolMajor = 1;
    ds.m_nState = 4;
  }
  FakeDS ds;
  FakeSettingsProbe probe;
  Settings settings;
};
