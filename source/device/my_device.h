// CMyDevice: the product's device, a networked multifunction scanner driven over its management
// web service. Unit selection comes first; the scanner session builds on it.
#pragma once
#include <string>

#include "config/client_settings.h"
#include "config/dev_settings.h"
#include "device/gen_device.h"
#include "device/image/dib.h"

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
  int GetNativeImage(CDib& out) override;
  bool WriteImageFile(int format, const std::string& path) override;
  void DiscardPending() override;
  // The scanner's model name (empty until the scanner's attributes were read).
  virtual std::string GetDeviceName();

  // Loads the received file path + ".tif" (or, failing that, + ".jpg") into dib; on success path
  // names the file with its extension. False while the file is missing or cannot be read yet.
  bool LoadReceivedImage(std::string& path, CDib& dib);
  // Makes the loaded m_image ready for transfer: the report lines, the turn that ICAP_ROTATION
  // asks for, the received file dropped when it can no longer be handed on unchanged, the
  // description, and the transfer-ready request.
  bool ServeLoadedImage();
  // Files the FTP receiver has completed in this job.
  int GetReceivedCount() const { return m_nReceivedCount; }
  // Whether received files and scan folders are kept for diagnosis ("RetainFiles" of "Debug").
  bool IsRetainFiles();

  // The unit number served by this file: the digits before ".ds" (pelvor12.ds serves unit 12), 1
  // when there are none.
  void DetectUnitNumber();
  // Loads the delivery settings and the unit record; false when they are not available.
  bool LoadUnit();

  CDib m_image;
  std::string m_strCurrentFile;
  int m_nPending = 0;
  int m_nFileIndex = 0;
  int m_nReceivedCount = 0;
  bool m_bAttributesKnown = false;
  std::string m_strModelName;
};

// The unit number a data source file name stands for (the rule of DetectUnitNumber).
int UnitNumberFromFileName(const std::string& fileName);
