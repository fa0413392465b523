// A data source built from the real core and entry point, with settings configured like a scanner's
// (resolution lists, brightness in steps of 250, frames, paper sizes); loaded through the test source
// manager by the negotiation test.
#include "unit/settings/scanner_like_settings.h"
#include "unit/settings/settings_ds.h"

SettingsDS<ScannerLikeSettings> theApp;
