// A data source built from the real core and entry point with a fake device that announces an
// image as soon as a scan starts; loaded through the test source manager by the spine test.
#include "fakes/fake_ds.h"

FakeDS theApp;
