// The portable build has no window system: the scan dialog cannot be shown there (tests give the
// dialog a window of their own).
#include "ui/scan_dialog_window.h"

std::unique_ptr<IScanDialogWindow> CreateScanDialogWindow(CMainDialog2&, plat::ModuleHandle, plat::WindowHandle) {
  return nullptr;
}
