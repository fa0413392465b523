// TWAIN state, the user-interface triplets, event processing, the poll timer and the notifications
// the source sends to the application through the source manager.
#include "core/gen_ds.h"
#include "twain/twain_names.h"
#include "device/gen_device.h"
#include "settings/settings.h"
#include "support/log.h"
#include "ui/main_dlg_base.h"

namespace {
constexpr uintptr_t kPollTimerId = 404;
constexpr uint32_t kPollTimerPeriodMs = 200;

void PollTimerProc(uint32_t time) {
  if (g_pGenDS) g_pGenDS->OnTimerTick(time);
}
}  // namespace

void CGenDS::SetState(int state) {
  if (state == m_nState) return;
  int old = m_nState;
  m_nState = state;
  OnStateChanged(state, old);
  if (CMainDlgBase* dlg = GetMainDialog()) dlg->EnableForState(state);
}

void CGenDS::OnStateChanged(int newState, int oldState) { LogMessage("STATE %d => %d\n", oldState, newState); }

const char* const* SourceManagerLibraries(Architecture arch) {
  // The 64-bit world has only the current source manager. A 32-bit application may use either:
  // the current one first, the original one that Windows ships after it.
  static const char* const k64[] = {kSourceManagerLibrary, nullptr};
  static const char* const k32[] = {kSourceManagerLibrary, kLegacySourceManagerLibrary, nullptr};
  return arch == Architecture::k64Bit ? k64 : k32;
}

namespace {
// Takes the entry point of a module the caller holds a reference on; gives the reference back
// when the module has none.
bool TakeEntry(plat::ModuleHandle module, const char* name, bool wasLoaded, SourceManagerBinding& out) {
  if (!module) return false;
  auto entry = reinterpret_cast<DSMENTRYPROC>(plat::ModuleSymbol(module, "DSM_Entry"));
  if (!entry) {
    plat::ReleaseModule(module);
    return false;
  }
  out.module = module;
  out.entry = entry;
  out.name = name;
  out.wasLoaded = wasLoaded;
  return true;
}
}  // namespace

SourceManagerBinding BindSourceManager(Architecture arch) {
  SourceManagerBinding binding;
  const char* const* names = SourceManagerLibraries(arch);
  // The source manager that loaded this source is in the process already: notifications must go
  // through that one, or the application never hears them.
  for (const char* const* name = names; *name; ++name) {
    if (TakeEntry(plat::FindLoadedModule(*name), *name, true, binding)) return binding;
  }
  for (const char* const* name = names; *name; ++name) {
    if (TakeEntry(plat::LoadModule(*name), *name, false, binding)) return binding;
  }
  return binding;
}

bool CGenDS::LoadSourceManager() {
  if (!m_hDsm) {
    SourceManagerBinding dsm = BindSourceManager(kBuildArchitecture);
    if (dsm.module) {
      m_hDsm = dsm.module;
      m_pfnDsmEntry = dsm.entry;
      LogMessage("Source manager: %s (%s).\n", dsm.name, dsm.wasLoaded ? "already loaded" : "loaded now");
    }
  }
  return m_pfnDsmEntry != nullptr;
}

void CGenDS::SendToApp(TW_UINT16 msg) {
  LogMessage("Sending: %s\n", NotificationName(msg));
  if (m_pfnDsmEntry) m_pfnDsmEntry(&m_identity, &m_appIdentity, DG_CONTROL, DAT_NULL, msg, nullptr);
}

void CGenDS::RequestClose() { SendToApp(MSG_CLOSEDSREQ); }

void CGenDS::RequestXferReady() {
  if (m_nState > 5) {
    LogMessage("XferReady in State %d ignored.\n", m_nState);
  } else if (m_bXferReadyPending) {
    LogMessage("Error! More than one pending XferReady!\n");
  } else {
    m_bXferReadyPending = true;
    LogMessage("pending XferReady...\n");
    // The notification goes out from the next message the application's loop hands over; a
    // message of our own makes that happen now rather than at the next timer tick.
    plat::PostWakeMessage(m_hParent);
  }
}

void CGenDS::OnUserInterface(TW_UINT16 MSG, TW_MEMREF pData) {
  auto* ui = static_cast<TW_USERINTERFACE*>(pData);
  switch (MSG) {
    case MSG_DISABLEDS:
      if (m_nState < 4) {
        Fail(TWCC_SEQERROR);
      } else if (m_nState > 4) {
        DisableDs();
      }
      return;
    case MSG_ENABLEDS: {
      if (m_nState != 4) {
        Fail(TWCC_SEQERROR);
        return;
      }
      CGenDevice* device = GetDevice();
      if (!device || !device->EnableDevice(ui->ShowUI == 0)) {
        Fail(TWCC_OPERATIONERROR);  // keeps a code the device recorded itself
        return;
      }
      EnableDs(ui);
      return;
    }
    case MSG_ENABLEDSUIONLY:
      if (m_nState != 4) {
        Fail(TWCC_SEQERROR);
      } else {
        EnableDsUiOnly(ui);
      }
      return;
    default:
      Fail(TWCC_BADPROTOCOL);
      return;
  }
}

void CGenDS::EnableDs(TW_USERINTERFACE* ui) {
  m_hParent = static_cast<plat::WindowHandle>(ui->hParent);
  bool showUI = ui->ShowUI != 0;
  m_nPendingCount = CurrentXferCount();

  CMainDlgBase* dlg = GetMainDialog();
  if (dlg) {
    dlg->m_bUiOnly = false;
    dlg->m_bShowUi = showUI;
  }
  if (!dlg || !dlg->Create(m_hParent)) {
    LogMessage("EnableDs: the scan dialog could not be created.\n");
    Fail(TWCC_LOWMEMORY);
    return;
  }
  m_indicator.SetOwner(dlg);
  // From here on the dialog exists: an enable that does not reach state 5, however it ends (an
  // exception from the device included), takes the dialog and the timer down again.
  struct UndoUnlessEnabled {
    CGenDS* ds;
    ~UndoUnlessEnabled() {
      if (ds->m_nState >= 5) return;
      try {
        ds->DisableDs();
      } catch (...) {
      }
    }
  } undo{this};
  if (AutoClearBuffers()) GetDevice()->ClearBuffers();

  if (AllowEnable(showUI)) {
    m_nTimerId = plat::StartThreadTimer(kPollTimerId, kPollTimerPeriodMs, PollTimerProc);
    if (showUI) {
      SetState(5);
      dlg->ShowWindow();
    } else if (GetDevice()->StartScan(true)) {
      SetState(5);
    }
  }
  if (m_nState < 5) Fail(TWCC_BUMMER);  // keeps the code the device recorded, if any
  CloseLog();
}

void CGenDS::EnableDsUiOnly(TW_USERINTERFACE* ui) {
  m_hParent = static_cast<plat::WindowHandle>(ui->hParent);
  m_nPendingCount = CurrentXferCount();
  CMainDlgBase* dlg = GetMainDialog();
  if (dlg) {
    dlg->m_bUiOnly = true;
    dlg->m_bShowUi = true;
  }
  if (!dlg || !dlg->Create(m_hParent)) {
    LogMessage("EnableDsUiOnly: the scan dialog could not be created.\n");
    Fail(TWCC_LOWMEMORY);
    return;
  }
  m_indicator.SetOwner(dlg);
  m_nTimerId = plat::StartThreadTimer(kPollTimerId, kPollTimerPeriodMs, PollTimerProc);
  SetState(5);
  dlg->ShowWindow();
}

void CGenDS::DisableDs() {
  m_bXferReadyPending = false;
  if (m_nState == 7) {
    CompleteTransfer();
    SetState(6);
  }
  if (m_nState >= 6) {
    ResetTransfers();
    SetState(5);
  }
  if (m_nState == 5) OnUiClosing();
  if (AutoClearBuffers() && GetDevice()) GetDevice()->ClearBuffers();
  if (m_nTimerId != 0) {
    plat::StopThreadTimer(m_nTimerId);
    m_nTimerId = 0;
  }
  m_indicator.Hide();
  m_indicator.SetOwner(nullptr);
  CMainDlgBase* dlg = GetMainDialog();
  if (dlg && dlg->GetSafeHwnd()) dlg->DestroyWindow();
  if (m_nState > 4) SetState(4);
  CloseLog();
}

bool CGenDS::AllowEnable(bool) { return true; }
void CGenDS::OnUiClosing() {}

bool CGenDS::PreTranslateEvent(plat::Msg* msg) {
  if (m_nState == 5 && m_bXferReadyPending) {
    m_bXferReadyPending = false;
    LogMessage("sending XferReady\n");
    SetState(6);
    SendToApp(MSG_XFERREADY);
  }
  return RouteToDialogs(msg);
}

bool CGenDS::RouteToDialogs(plat::Msg* msg) {
  if (!msg) return false;
  // The progress window's keys (Esc cancels) while it is up.
  if (m_indicator.PreTranslateMessage(msg)) return true;
  CMainDlgBase* dlg = GetMainDialog();
  return dlg && dlg->GetSafeHwnd() && dlg->PreTranslateMessage(msg);
}

void CGenDS::ProcessEvent(TW_EVENT* ev) {
  if (PreTranslateEvent(static_cast<plat::Msg*>(ev->pEvent))) {
    m_nReturnCode = TWRC_DSEVENT;
    ev->TWMessage = MSG_NULL;
  } else {
    m_nReturnCode = TWRC_NOTDSEVENT;
  }
}

void CGenDS::PumpMessages() {
  plat::Msg msg;
  while (plat::PeekNextMessage(msg)) {
    if (msg.message == plat::kWmQuit) {
      // The application's own loop must still see the quit request.
      plat::PostQuit(static_cast<int>(msg.wParam));
      return;
    }
    if (!PreTranslateEvent(&msg)) plat::DispatchMsg(msg);
  }
}

void CGenDS::OnTimerTick(uint32_t time) {
  if (CGenDevice* device = GetDevice()) device->OnTimer(time);
}
