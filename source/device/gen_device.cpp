#include "device/gen_device.h"

#include "core/gen_ds.h"
#include "settings/settings.h"
#include "support/log.h"
#include "twain/twain.h"

CGenDevice::CGenDevice(CGenDS* pDS) : m_pDS(pDS) {}
CGenDevice::~CGenDevice() = default;

bool CGenDevice::Initialize() { return true; }
bool CGenDevice::IsAvailable() { return true; }
bool CGenDevice::Open() { return true; }
void CGenDevice::Close() {}
void CGenDevice::OnTimer(uint32_t) {}
bool CGenDevice::IsOnline() { return true; }
bool CGenDevice::IsFeederLoaded() { return false; }
bool CGenDevice::SwitchFeeder(bool) { return false; }
bool CGenDevice::SwitchLamp(bool) { return false; }
bool CGenDevice::ClearBuffers() { return false; }
int CGenDevice::GetBufferedFileCount() { return 0; }
void CGenDevice::GetImageLayout(ImageDescription& out) { out = m_description; }

void CGenDevice::GetMemXferSizes(uint32_t& minSize, uint32_t& maxSize, uint32_t& preferred) {
  minSize = 65536;
  maxSize = 1048576;
  preferred = minSize > 131072u ? minSize : 131072u;
}

void CGenDevice::DiscardPending() {}

bool CGenDevice::CanEnable(bool) {
  if (IsOnline()) return true;
  m_pDS->ShowInfo(m_pDS->FormatResourceString(210, m_pDS->FormatResourceString(4).c_str()));
  return false;
}

bool CGenDevice::PrepareNextTransfer() { return false; }

// Image delivery needs the bitmap support of the image module; until a device provides it these
// fail the transfer with a log line rather than hand out an empty image.
int CGenDevice::GetNativeImage(CDib&) {
  LogMessage("GetNativeImage: no image support in this device.\n");
  m_pDS->SetResult(TWCC_BUMMER, TWRC_FAILURE);
  return 1;
}

int CGenDevice::ReadStrip(MemXferState&) {
  LogMessage("ReadStrip: no image support in this device.\n");
  m_pDS->SetResult(TWCC_BUMMER, TWRC_FAILURE);
  return TWRC_FAILURE;
}

bool CGenDevice::WriteImageFile(int, const std::string&) {
  LogMessage("WriteImageFile: no image support in this device.\n");
  m_pDS->SetResult(TWCC_BUMMER, TWRC_FAILURE);
  return false;
}

bool CGenDevice::EnableDevice(bool noUI) {
  double indicators = 0;
  bool showIndicator = !noUI || (GetSettings()->GetCurrent(CAP_INDICATORS, indicators) && indicators != 0);
  GetIndicator()->AllowShow(showIndicator);
  return CanEnable(noUI);
}

bool CGenDevice::FinishTransfer() { return EndTransfer(); }

bool CGenDevice::AbortTransfers() {
  bool ok = FinishTransfer();
  if (GetPendingCount() > 0) DiscardPending();
  return ok;
}

void CGenDevice::AnnounceImage(const ImageDescription& description) {
  m_description = description;
  m_pDS->RequestXferReady();
}

CSettings* CGenDevice::GetSettings() { return m_pDS->GetSettings(); }
CIndicator* CGenDevice::GetIndicator() { return m_pDS->GetIndicator(); }
