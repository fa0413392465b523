// A data source built from the real core and entry point with a fake device that announces an
// image as soon as a scan starts; loaded through the test source manager by the Wine tests.
// Test seam: the environment variable TALVO_TEST_UNIT_NAME, read when the library is loaded, names
// the unit (the product reads it from the unit store).
#include <windows.h>

#include "fakes/fake_ds.h"

namespace {
class SpineDS : public FakeDS {
 public:
  SpineDS() {
    char name[256];
    DWORD n = ::GetEnvironmentVariableA("TALVO_TEST_UNIT_NAME", name, sizeof name);
    if (n > 0 && n < sizeof name) device.unitName = name;
  }
};
}  // namespace

SpineDS theApp;
