// CMyDevice: the product's device, a networked multifunction scanner driven over its management
// web service. Each data source file serves one unit; opening the source opens an exclusive
// session with that unit's scanner.
#pragma once
#include <memory>
#include <string>

#include "config/client_settings.h"
#include "config/dev_settings.h"
#include "device/gen_device.h"
#include "device/image/dib.h"
#include "net/soap_layer.h"
#include "platform/messages.h"
#include "platform/named_mutex.h"
#include "platform/sockets.h"

class CMySettings;

// The device is its own unit record and delivery record.
class CMyDevice : public CGenDevice, public CDevSettings, public CClientSettings {
 public:
  explicit CMyDevice(CGenDS* pDS);
  ~CMyDevice() override;

  std::string GetUnitName() override;
  bool Initialize() override;
  bool Open() override;
  void Close() override;
  bool IsOnline() override;
  bool IsFeederLoaded() override;
  bool SwitchFeeder(bool enable) override;
  void DiscardPending() override;
  bool CanEnable(bool noUI) override;
  bool StartScan(bool noUI) override;
  int GetPendingCount() override;
  bool EndTransfer() override;
  int GetNativeImage(CDib& out) override;
  bool WriteImageFile(int format, const std::string& path) override;
  std::string GetDeviceName() override;

  // ---- Unit and session
  // The unit number served by this file: the digits before ".ds" (pelvor12.ds serves unit 12), 1
  // when there are none.
  void DetectUnitNumber();
  // Loads the delivery settings and the unit record; false when they are not available.
  bool LoadUnit();
  // Runs the unit settings dialog for this unit; true when the user confirmed it.
  bool ConfigureUnit(plat::WindowHandle parent, const std::string& notice);
  // Pings the scanner and finds this PC's address towards it (m_strLocalAddr); false when the
  // scanner does not answer or no address was found. Where no ICMPv6 echo can be sent at all,
  // an IPv6 scanner counts as answering when its web service accepts the connection.
  bool CheckReachability();
  // Whether received files and scan folders are kept for diagnosis ("RetainFiles" of "Debug").
  bool IsRetainFiles();
  // The mutex that keeps other processes from opening this unit: "<caption> Unit<n>".
  std::string MutexName();

  // ---- Scanner attributes and status
  // Reads the scanner's description and abilities and makes the settings offer what it can do;
  // false when the scanner did not answer with them.
  bool QueryAttributes();
  // Asks the scanner whether originals lie in its document feeder.
  bool QueryFeederStatus();
  // The attributes as lines for the about box.
  std::string FormatDeviceInfo();

  // ---- Job template
  // Fills the text of "jobtemplate.xml" for the current settings and delivery. A template that
  // lacks a marker is not used: the user is told, the call fails with TWCC_OPERATIONERROR and the
  // text stays as it was.
  bool BuildJobTemplate(std::string& text);

  // ---- Received image
  // Loads the received file path + ".tif" (or, failing that, + ".jpg") into dib; on success path
  // names the file with its extension. False while the file is missing or cannot be read yet.
  bool LoadReceivedImage(std::string& path, CDib& dib);
  // Makes the loaded m_image ready for transfer: the report lines, the turn that ICAP_ROTATION
  // asks for, the received file dropped when it can no longer be handed on unchanged, the
  // description, and the transfer-ready request.
  bool ServeLoadedImage();
  // Files the FTP receiver has completed in this job.
  int GetReceivedCount() const { return m_nReceivedCount; }

  // Members, in the order of the product's device record.
  plat::MutexHandle m_hMutex = nullptr;
  CDib m_image;
  std::string m_strCurrentFile;
  int m_nPending = 0;
  CSoapLayer m_soap;
  std::string m_strFtpUser;      // the job's FTP account; never logged
  std::string m_strFtpPassword;  // never logged
  std::string m_strLocalAddr;
  bool m_bAttributesKnown = false;
  std::string m_strModelName;
  std::string m_strVendor, m_strServiceId, m_strVersion, m_strSjfiVersion;
  bool m_bOverlappedSupport = false;
  std::string m_strColorModes, m_strResolutions, m_strDuplex, m_strFileFormats;
  bool m_bUseOverlapped = false;
  std::string m_strDocumentName;
  std::string m_strFilePattern;
  int m_nFileIndex = 0;
  std::string m_strJobId;
  int m_nJobState = kJobNone;
  bool m_bIndicatorForced = false;
  std::string m_strTemplateFolder;
  std::string m_strGetAttrRequest;
  int m_nReceivedCount = 0;

 private:
  // The product's settings (null when the application object has other settings).
  CMySettings* ProductSettings();
  // Tells the user that a request template is missing or damaged and fails the call.
  void ReportTemplateProblem(const std::string& path);
  void ReleaseSession();

  // Winsock for as long as the session is open.
  std::unique_ptr<plat::SocketLibrary> m_sockets;
  // The user was told in this session that IPv6 scanners cannot be pinged from this PC.
  bool m_bToldNoEchoV6 = false;
};

// The unit number a data source file name stands for (the rule of DetectUnitNumber).
int UnitNumberFromFileName(const std::string& fileName);
