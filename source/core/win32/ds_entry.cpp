// The data source's exported entry point and the library's load/unload hooks.
#include <windows.h>

#include "core/gen_ds.h"
#include "framework/win_app.h"
#include "support/log.h"

extern "C" TW_UINT16 TW_CALLINGSTYLE DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG,
                                               TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
  try {
    CModuleStateScope scope;
    if (!scope.ok()) return TWRC_FAILURE;
    return CallEntrySafely(pOrigin, DG, DAT, MSG, pData);
  } catch (...) {
    return TWRC_FAILURE;
  }
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // Instance initialisation runs on the first exported call, outside the loader lock. At unload the
  // exit runs here, unless the whole process is ending (reserved != null), when other libraries
  // may already be gone.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    try {
      AfxShutdownApp();
    } catch (...) {
    }
  }
  return TRUE;
}
