#include "ui/main_dialog2.h"

#include "support/log.h"

CMainDialog2::CMainDialog2(CGenDS* pDS, CGenDevice* pDevice) : m_pDS(pDS), m_pDevice(pDevice) {}

bool CMainDialog2::Create(plat::WindowHandle) {
  // Without the user interface the dialog stays windowless: the progress window is then owned
  // by the application's window.
  if (!m_bShowUi && !m_bUiOnly) return true;
  // The dialog window is not part of this build yet: enabling with a user interface fails.
  LogMessage("CMainDialog2: the scan dialog is not available in this build of the source.\n");
  return false;
}

void CMainDialog2::OnCapabilitySet(int) {}
void CMainDialog2::EnableForState(int) {}
