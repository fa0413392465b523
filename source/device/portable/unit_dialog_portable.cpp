/*
 * Logs that the dialog is unavailable and returns false, as if unconfirmed.
 */
#include "device/unit_dialog.h"
#include "support/log.h"

bool RunPlatformUnitSettingsDialog(int unit, plat::WindowHandle, const std::string&) {
  LogMessage("Unit %d: the unit settings dialog is not available in this build.\n", unit);
  return false;
}
