#include "device/my_device.h"

#include "config/profile.h"
#include "core/gen_ds.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "settings/settings.h"
#include "platform/module.h"
#include "support/log.h"

CMyDevice::CMyDevice(CGenDS* pDS) : CGenDevice(pDS) {}
CMyDevice::~CMyDevice() = default;

std::string CMyDevice::GetUnitName() { return m_strName; }

int UnitNumberFromFileName(const std::string& fileName) {
  std::string name = fileName;
  for (size_t at; (at = name.find(".ds")) != std::string::npos;) name.erase(at, 3);
  size_t start = name.size();
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  if (start == name.size()) return 1;
  // Digits beyond any real unit number cannot name a unit; they count as no number.
  if (name.size() - start > 4) return 1;
  int unit = std::stoi(name.substr(start));
  return unit == 0 ? 1 : unit;
}

void CMyDevice::DetectUnitNumber() {
  std::string path = plat::OwnModulePath();
  size_t slash = path.find_last_of("\\/");
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string shown = file;
  for (size_t at; (at = shown.find(".ds")) != std::string::npos;) shown.erase(at, 3);
  LogMessage("DS File: %s\n", shown.c_str());
  int unit = UnitNumberFromFileName(file);
  LogMessage("DetectUnitNumber: %d\n", unit);
  SetUnit(unit);
}

bool CMyDevice::LoadUnit() { return CClientSettings::Load() && CDevSettings::Load(); }

bool CMyDevice::Initialize() {
  DetectUnitNumber();
  LoadUnit();
  if (m_strName.empty() || m_strNetAddr.empty()) {
    LogMessage("Unit %d is not configured (no name or no scanner address).\n", m_nUnit);
    return false;
  }
  return true;
}

bool CMyDevice::StartScan(bool) {
  LogMessage("StartScan: scanning is not available in this build of the source.\n");
  m_pDS->SetResult(TWCC_BUMMER, TWRC_FAILURE);
  return false;
}

std::string CMyDevice::GetDeviceName() { return m_bAttributesKnown ? m_strModelName : std::string(); }

int CMyDevice::GetPendingCount() { return m_nPending; }

bool CMyDevice::EndTransfer() {
  LogElapsed("EndTransfer");
  m_image.Free();
  if (!m_strCurrentFile.empty()) {
    if (!IsRetainFiles()) {
      uint32_t start = plat::TickCount();
      plat::RemoveFileAt(m_strCurrentFile);
      LogMessage("DeleteFile(%s) [%d ms]\n", m_strCurrentFile.c_str(), static_cast<int>(plat::TickCount() - start));
    }
    m_strCurrentFile.clear();
  }
  if (m_nPending > 0) --m_nPending;
  return PrepareNextTransfer();
}

bool CMyDevice::IsRetainFiles() { return ReadProfileNumber("Debug", "RetainFiles", 0) != 0; }

void CMyDevice::DiscardPending() {
  m_image.Free();
  if (!m_strCurrentFile.empty() && !IsRetainFiles()) plat::RemoveFileAt(m_strCurrentFile);
  m_strCurrentFile.clear();
  m_nPending = 0;
}

