#include "core/gen_ds.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "device/gen_device.h"
#include "settings/settings.h"
#include "support/log.h"
#include "ui/main_dlg_base.h"

CGenDS* g_pGenDS = nullptr;

CGenDS::CGenDS(const char* libraryName) : CWinApp(libraryName), m_indicator(this) {
  g_pGenDS = this;
  std::memset(&m_identity, 0, sizeof m_identity);
  std::memset(&m_appIdentity, 0, sizeof m_appIdentity);
  m_memXfer = MemXferState();
}

CGenDS::~CGenDS() {
  // The object goes at unload, under the loader lock: a source manager reference still held (the
  // application unloaded the source without closing it) stays with the process.
  m_hDsm = nullptr;
  m_pfnDsmEntry = nullptr;
  if (m_nTimerId) {
    plat::StopThreadTimer(m_nTimerId);
    m_nTimerId = 0;
  }
  if (g_pGenDS == this) g_pGenDS = nullptr;
  m_memXfer = MemXferState();
}

bool CGenDS::SetResult(int conditionCode, int returnCode) {
  if (m_nReturnCode == TWRC_SUCCESS) {
    m_nConditionCode = conditionCode;
    m_nReturnCode = returnCode;
  }
  return returnCode == TWRC_SUCCESS;
}

void CGenDS::ClearResult() {
  m_nReturnCode = TWRC_SUCCESS;
  m_nConditionCode = TWCC_SUCCESS;
}

int CGenDS::CurrentXferCount() {
  double count = -1;
  CSettings* settings = GetSettings();
  if (!settings || !settings->GetCurrent(CAP_XFERCOUNT, count)) return -1;
  return static_cast<int>(count);
}

bool CGenDS::AutoClearBuffers() {
  CSettings* settings = GetSettings();
  return settings && settings->m_bAutoClearBuffers;
}

void CGenDS::OnCapabilityChanged(int capId) {
  if (CMainDlgBase* dlg = GetMainDialog()) dlg->OnCapabilitySet(capId);
}

namespace {
// Counts an Entry call for as long as it runs, however it ends.
class EntryDepth {
 public:
  explicit EntryDepth(int& depth) : m_depth(depth) { ++m_depth; }
  ~EntryDepth() { --m_depth; }
  EntryDepth(const EntryDepth&) = delete;
  EntryDepth& operator=(const EntryDepth&) = delete;

 private:
  int& m_depth;
};
}  // namespace

TW_UINT16 CGenDS::Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
  // While a call pumps messages the application's window procedures run, and one of them may call
  // the source again: that call must leave the one under way alone.
  if (m_nEntryDepth > 0) return NestedEntry(pOrigin, DG, DAT, MSG, pData);
  EntryDepth depth(m_nEntryDepth);
  m_nNestedConditionCode = TWCC_SUCCESS;
  m_nReturnCode = TWRC_SUCCESS;
  m_pOrigin = pOrigin;

  if (m_identity.ProtocolMajor == 0) {
    CGenDevice* device = GetDevice();
    if (!device || !device->Initialize() || !BuildIdentity()) {
      Fail(TWCC_BUMMER);
      m_pOrigin = nullptr;
      return static_cast<TW_UINT16>(m_nReturnCode);
    }
  }

  TraceCall(pOrigin, DG, DAT, MSG, pData);

  if (!(DG == DG_CONTROL && DAT == DAT_STATUS)) ClearConditionCode();

  if (!pOrigin) {
    // Without an origin the caller cannot be told apart from another application.
    Fail(TWCC_BADVALUE);
  } else if (m_appIdentity.Id == 0 || m_appIdentity.Id == pOrigin->Id) {
    if (MSG == MSG_PROCESSEVENT) {
      if (pData) {
        ProcessEvent(static_cast<TW_EVENT*>(pData));
      } else {
        Fail(TWCC_BADVALUE);
      }
    } else if (DG == DG_CONTROL) {
      DispatchControl(DAT, MSG, pData);
    } else if (DG == DG_IMAGE) {
      DispatchImage(DAT, MSG, pData);
    } else {
      Fail(TWCC_BADPROTOCOL);
    }
  }

  TraceResult(pOrigin, DG, DAT, MSG, pData);
  m_pOrigin = nullptr;
  return static_cast<TW_UINT16>(m_nReturnCode);
}

TW_UINT16 CallEntrySafely(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
  CGenDS* ds = g_pGenDS;
  if (!ds) return TWRC_FAILURE;
  // A nested call that fails this way must not overwrite the result of the call under way.
  const bool nested = ds->InEntry();
  // The text is copied while the exception object still exists.
  char what[256] = "unknown exception";
  try {
    return ds->Entry(pOrigin, DG, DAT, MSG, pData);
  } catch (const std::exception& e) {
    std::snprintf(what, sizeof what, "%s", e.what());
  } catch (...) {
  }
  // A failure inside a handler never crosses the entry point: it becomes TWCC_BUMMER.
  try {
    LogMessage("DS_Entry(%u, 0x%04x, 0x%04x) failed: %s\n", static_cast<unsigned>(DG), DAT, MSG, what);
  } catch (...) {
  }
  if (nested) {
    ds->m_nNestedConditionCode = TWCC_BUMMER;
    return TWRC_FAILURE;
  }
  if (ds->m_nReturnCode != TWRC_FAILURE || ds->m_nConditionCode == TWCC_SUCCESS) ds->m_nConditionCode = TWCC_BUMMER;
  ds->m_nReturnCode = TWRC_FAILURE;
  ds->m_pOrigin = nullptr;
  return TWRC_FAILURE;
}
