/*
 * Hands a dialog request to the installed runner, or to the platform's own dialog when none is
 * set.
 */
#include "device/unit_dialog.h"

namespace {
UnitDialogRunner g_runner;
}

bool RunUnitSettingsDialog(int unit, plat::WindowHandle parent, const std::string& notice) {
  if (g_runner) return g_runner(unit, parent, notice);
  return RunPlatformUnitSettingsDialog(unit, parent, notice);
}

void SetUnitSettingsDialogRunner(UnitDialogRunner runner) { g_runner = std::move(runner); }
