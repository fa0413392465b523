// The unit settings dialog as the device session offers it when a unit is not configured.
#pragma once
#include <functional>
#include <string>

#include "platform/messages.h"

// Runs the unit settings dialog of the unit modally, owned by parent, with the notice shown above
// its fields; true when the user confirmed it (the dialog has then saved the unit).
bool RunUnitSettingsDialog(int unit, plat::WindowHandle parent, const std::string& notice);

// Test seam: replaces the dialog (an empty function restores it).
using UnitDialogRunner = std::function<bool(int unit, plat::WindowHandle parent, const std::string& notice)>;
void SetUnitSettingsDialogRunner(UnitDialogRunner runner);

// The platform's dialog (Windows: CConfigDlg2; the portable build has none and refuses).
bool RunPlatformUnitSettingsDialog(int unit, plat::WindowHandle parent, const std::string& notice);
