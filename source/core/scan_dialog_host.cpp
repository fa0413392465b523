// The scan dialog's host: texts from the language library, the settings and state, the scan with
// the call's result kept here, and the notifications to the application.
#include <cstring>
#include <exception>

#include "core/gen_ds.h"
#include "device/gen_device.h"
#include "platform/resource_text.h"
#include "support/log.h"

plat::ModuleHandle CGenDS::DialogResources() { return ResourceModule(); }

bool CGenDS::LoadDialogText(unsigned id, std::string& text) {
  return plat::LoadResourceText(ResourceModule(), id, text);
}

std::string CGenDS::FormatDialogText(unsigned id, int value) { return FormatResourceString(id, value); }
std::string CGenDS::FormatDialogText(unsigned id, double value) { return FormatResourceString(id, value); }
std::string CGenDS::FormatDialogText(unsigned id, const char* value) { return FormatResourceString(id, value); }

CSettings* CGenDS::DialogSettings() { return GetSettings(); }

int CGenDS::TwainState() const { return GetState(); }

ScanOutcome CGenDS::ScanNow() {
  ClearResult();
  try {
    // A scan that fails without saying why still counts as failed.
    CGenDevice* device = GetDevice();
    if (!device || !device->StartScan(false)) SetResult(TWCC_BUMMER, TWRC_FAILURE);
  } catch (const std::exception& e) {
    LogMessage("StartScan failed: %s\n", e.what());
    SetResult(TWCC_BUMMER, TWRC_FAILURE);
  } catch (...) {
    LogMessage("StartScan failed.\n");
    SetResult(TWCC_BUMMER, TWRC_FAILURE);
  }
  return {m_nReturnCode, m_nConditionCode};
}

void CGenDS::ScanFailureShown() {
  if (m_nConditionCode == TWCC_BUMMER) SetConditionCode(TWCC_OPERATIONERROR);
}

void CGenDS::SettingsConfirmed() { SendToApp(MSG_CLOSEDSOK); }

void CGenDS::CloseRequested() { RequestClose(); }

int CGenDS::ShowDialogInfo(const std::string& text) { return ShowInfo(text); }

std::string CGenDS::VersionText() {
  const char* info = m_identity.Version.Info;
  return std::string(info, strnlen(info, sizeof m_identity.Version.Info));
}
