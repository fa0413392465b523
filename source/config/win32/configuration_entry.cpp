// The configuration entry, imported by ordinal by the configuration program: the unit list.
#include <windows.h>

#include <exception>

#include "config/win32/unit_dlg.h"
#include "framework/win_app.h"
#include "support/log.h"

// Returns 1 when the user closed the unit list with OK, 0 otherwise. The argument is not used.
extern "C" int WINAPI DoConfigurationThing(const char*) {
  try {
    CModuleStateScope scope;
    if (!scope.ok()) {
      LogMessage("DoConfigurationThing: the data source could not be initialised.\n");
      return 0;
    }
    CUnitDlg dlg(nullptr);
    INT_PTR result = dlg.DoModal();
    LogMessage("DoConfigurationThing: the unit list ended with %d.\n", static_cast<int>(result));
    return result == IDOK ? 1 : 0;
  } catch (const std::exception& e) {
    LogMessage("DoConfigurationThing failed: %s\n", e.what());
    return 0;
  } catch (...) {
    LogMessage("DoConfigurationThing failed.\n");
    return 0;
  }
}
