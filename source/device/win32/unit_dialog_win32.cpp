/*
 * Shows the unit dialog with its notice set before it opens; only IDOK gives true, so a failed
 * creation reads as unconfirmed.
 */
#include "config/win32/config_dlg2.h"
#include "device/unit_dialog.h"
#include "support/log.h"

bool RunPlatformUnitSettingsDialog(int unit, plat::WindowHandle parent, const std::string& notice) {
  CConfigDlg2 dialog(unit, parent);
  dialog.m_strNotice = notice;
  INT_PTR result = dialog.DoModal();
  if (result == -1) LogMessage("Unit %d: the unit settings dialog could not be shown.\n", unit);
  return result == IDOK;
}
