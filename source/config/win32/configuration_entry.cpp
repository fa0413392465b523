// The configuration entry, imported by ordinal by the configuration program.
#include <windows.h>

#include "framework/win_app.h"
#include "support/log.h"

// The unit list dialog is not part of this build yet: the entry reports that nothing was
// configured (0, as for Cancel) and logs why.
extern "C" int WINAPI DoConfigurationThing(const char*) {
  try {
    CModuleStateScope scope;
    LogMessage("DoConfigurationThing: the unit list is not available in this build.\n");
    return 0;
  } catch (...) {
    return 0;
  }
}
