// CMyDevice: the product's device, a networked multifunction scanner driven over its management
// web service. Unit selection comes first; the scanner session builds on it.
#pragma once
#include <string>

#include "config/client_settings.h"
#include "config/dev_settings.h"
#include "device/gen_device.h"

// The device is its own unit record and delivery record.
class CMyDevice : public CGenDevice, public CDevSettings, public CClientSettings {
 public:
  explicit CMyDevice(CGenDS* pDS);
  ~CMyDevice() override;

  std::string GetUnitName() override;
  bool Initialize() override;
  bool StartScan(bool noUI) override;
  int GetPendingCount() override;
  bool EndTransfer() override;

  // The unit number served by this file: the digits before ".ds" (pelvor12.ds serves unit 12), 1
  // when there are none.
  void DetectUnitNumber();
  // Loads the delivery settings and the unit record; false when they are not available.
  bool LoadUnit();

  int m_nPending = 0;
};

// The unit number a data source file name stands for (the rule of DetectUnitNumber).
int UnitNumberFromFileName(const std::string& fileName);
