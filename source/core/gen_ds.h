// CGenDS: the data source's application object. It owns the session state, routes every triplet
// to its handler, keeps the TWAIN state and notifies the application through the source manager.
#pragma once

#include <cstdint>
#include <string>

#include "device/mem_xfer_state.h"
#include "device/device_host.h"
#include "framework/win_app.h"
#include "platform/messages.h"
#include "platform/module.h"
#include "twain/twain.h"
#include "ui/indicator.h"
#include "ui/indicator_host.h"
#include "ui/scan_dialog_host.h"

class CSettings;
class CGenDevice;
class CMainDlgBase;

// The device reports to it through IDeviceHost, the progress indicator through IIndicatorHost and
// the scan dialog through IScanDialogHost.
class CGenDS : public CWinApp, public IDeviceHost, public IIndicatorHost, public IScanDialogHost {
 public:
  explicit CGenDS(const char* libraryName = "pelvor.ds");
  ~CGenDS() override;

  // Framework overrides: load, unload and the language resource library.
  bool InitInstance() override;
  int ExitInstance() override;
  plat::ModuleHandle LoadAppLangResourceDLL() override;

  // Virtual operations, in slot order.
  CSettings* GetSettings() override = 0;
  virtual CGenDevice* GetDevice() = 0;
  virtual CMainDlgBase* GetMainDialog() = 0;
  virtual void OnStateChanged(int newState, int oldState);
  virtual void OnCapabilityChanged(int capId);
  virtual TW_UINT16 Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
  virtual void TraceCall(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
  virtual void TraceResult(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
  virtual void ProcessEvent(TW_EVENT* pEvent);
  virtual void DispatchImage(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
  virtual void DispatchControl(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
  virtual void OnIdentity(TW_UINT16 MSG, TW_MEMREF pData);
  virtual void OnUserInterface(TW_UINT16 MSG, TW_MEMREF pData);
  virtual void OnCapability(TW_UINT16 MSG, TW_MEMREF pData);
  virtual void OnStatus(TW_UINT16 MSG, TW_MEMREF pData);
  virtual void OnPendingXfers(TW_UINT16 MSG, TW_MEMREF pData);
  virtual void OnSetupFileXfer(TW_UINT16 MSG, TW_MEMREF pData);
  virtual void OnXferGroup(TW_UINT16 MSG, TW_MEMREF pData);
  virtual void OnCustomDsData(TW_UINT16 MSG, TW_MEMREF pData);
  virtual bool AllowOpen(TW_IDENTITY* pIdentity);
  virtual void OnCloseDs();
  virtual bool AllowEnable(bool showUI);
  virtual void OnUiClosing();
  virtual void GetMemXferSetup(TW_SETUPMEMXFER* pSetup);
  virtual void GetImageInfo(TW_IMAGEINFO* pInfo);
  virtual void SkipTransfer();
  virtual void CompleteTransfer();
  virtual void ResetTransfers();
  virtual void OnTimerTick(uint32_t time);
  void PumpMessages() override;
  virtual int MorePending();
  virtual bool PrepareOpen();
  virtual void EnableDs(TW_USERINTERFACE* pUi);
  virtual void EnableDsUiOnly(TW_USERINTERFACE* pUi);
  virtual void DisableDs();
  virtual bool PreTranslateEvent(plat::Msg* pMsg);
  virtual void GetCustomData(std::string& text);
  virtual bool SetCustomValue(int capId, const std::string& text);
  virtual bool ParseCustomData(const std::string& text);

  // True while an Entry call is under way; a call arriving then is nested (see NestedEntry).
  bool InEntry() const { return m_nEntryDepth > 0; }

  // Result of the current call: the first failure recorded wins.
  bool SetResult(int conditionCode, int returnCode) override;
  void ClearResult();
  void SetConditionCode(int conditionCode) { m_nConditionCode = conditionCode; }
  void ClearConditionCode() { m_nConditionCode = TWCC_SUCCESS; }

  // State machine and notifications.
  void SetState(int state);
  int GetState() const { return m_nState; }
  bool LoadSourceManager();
  // At MSG_CLOSEDS, outside the loader lock: releases the source manager and the language library
  // (both are bound again when needed), so that unloading the library frees nothing.
  void ReleaseLibraries();
  void SendToApp(TW_UINT16 msg);
  void RequestClose();
  void RequestXferReady();

  // Identity and user-visible texts.
  bool BuildIdentity();
  std::string FormatResourceString(unsigned id, ...);
  int ShowMessage(const std::string& text, unsigned type) override;
  int ShowInfo(const std::string& text) override;
  int ShowWarning(const std::string& text) override;

  // The device's and the indicator's host (core/device_host.cpp).
  plat::ModuleHandle TextModule() override;
  void ImageReady() override;
  IScanProgress* GetProgress() override;

  // IScanDialogHost: what the scan dialog asks of the source (core/scan_dialog_host.cpp).
  plat::ModuleHandle DialogResources() override;
  bool LoadDialogText(unsigned id, std::string& text) override;
  std::string FormatDialogText(unsigned id, int value) override;
  std::string FormatDialogText(unsigned id, double value) override;
  std::string FormatDialogText(unsigned id, const char* value) override;
  CSettings* DialogSettings() override;
  int TwainState() const override;
  ScanOutcome ScanNow() override;
  void ScanFailureShown() override;
  void SettingsConfirmed() override;
  void CloseRequested() override;
  int ShowDialogInfo(const std::string& text) override;
  std::string VersionText() override;

  CIndicator* GetIndicator() { return &m_indicator; }
  // The current directory followed by "\\TWAIN.TMP"; empty when that does not fit a TW_STR255.
  static std::string DefaultTransferFileName();

  // Session state (public in the manner of the framework's application objects).
  int m_nState = 0;
  int m_nConditionCode = 0;
  int m_nReturnCode = 0;
  MemXferState m_memXfer;
  pTW_IDENTITY m_pOrigin = nullptr;
  TW_IDENTITY m_identity;
  TW_IDENTITY m_appIdentity;
  plat::WindowHandle m_hParent = nullptr;
  plat::ModuleHandle m_hDsm = nullptr;
  DSMENTRYPROC m_pfnDsmEntry = nullptr;
  uintptr_t m_nTimerId = 0;
  bool m_bXferReadyPending = false;
  CIndicator m_indicator;
  int m_nPendingCount = -1;
  std::string m_strFileName = "C:\\TWAIN.BMP";
  // Entry calls under way (above 1 only while a nested call is answered).
  int m_nEntryDepth = 0;
  // Condition code of the last nested call of the current outer call, reported by a nested
  // DAT_STATUS; kept apart from m_nConditionCode, which belongs to the outer call.
  int m_nNestedConditionCode = TWCC_SUCCESS;

 protected:
  // Fails the current call with a condition code (TWRC_FAILURE).
  void Fail(int conditionCode) { SetResult(conditionCode, TWRC_FAILURE); }
  // Image triplets served from the device's image (layout, memory, native and file transfer).
  void OnImageLayout(TW_UINT16 MSG, TW_IMAGELAYOUT* pLayout);
  void OnImageMemXfer(TW_IMAGEMEMXFER* pXfer);
  void OnImageNativeXfer(TW_HANDLE* pHandle);
  void OnImageFileXfer();
  // DAT_SETUPFILEXFER / MSG_RESET applied to a scratch structure (file name and format defaults).
  void ResetFileTransferSetup();
  int CurrentXferCount();
  // The current ICAP_IMAGEFILEFORMAT.
  int CurrentFileFormat();
  bool AutoClearBuffers();
  // Answers a call that arrived while another Entry call is under way, without touching that
  // call's result, condition code, origin or state.
  TW_UINT16 NestedEntry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
  // The per-message routing of PreTranslateEvent without its transfer-ready step: the progress
  // window's keys, then the scan dialog's. True when one of them consumed the message.
  bool RouteToDialogs(plat::Msg* msg);
};

// The library's one application object.
extern CGenDS* g_pGenDS;

// The source manager libraries the source notifies the application through: the current one
// (both architectures) and the original one (32-bit only).
constexpr const char* kSourceManagerLibrary = "TWAINDSM.DLL";
constexpr const char* kLegacySourceManagerLibrary = "TWAIN_32.DLL";

enum class Architecture { k32Bit, k64Bit };
constexpr Architecture kBuildArchitecture = sizeof(void*) == 8 ? Architecture::k64Bit : Architecture::k32Bit;

// The source manager libraries a build may bind, in order of preference (null-terminated).
const char* const* SourceManagerLibraries(Architecture arch);

// A bound source manager: the module (one reference held), its DSM_Entry and its name.
struct SourceManagerBinding {
  plat::ModuleHandle module = nullptr;
  DSMENTRYPROC entry = nullptr;
  const char* name = nullptr;
  bool wasLoaded = false;  // the process had it loaded already
};

// Binds the source manager the process has loaded already (the one that loaded this source),
// trying the libraries in order of preference; only when none of them is loaded, loads the first
// that loads. A library without DSM_Entry is skipped. Empty binding when nothing fits.
SourceManagerBinding BindSourceManager(Architecture arch);

// Runs one triplet on the application object: nothing escapes, a null object or an exception
// becomes TWRC_FAILURE with TWCC_BUMMER.
TW_UINT16 CallEntrySafely(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
