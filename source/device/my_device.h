// CMyDevice: the product's device, a networked multifunction scanner driven over its management
// web service. Each data source file serves one unit; opening the source opens an exclusive
// session with that unit's scanner.
#pragma once
#include <atomic>
#include <memory>
#include <set>
#include <string>

#include "config/client_settings.h"
#include "config/dev_settings.h"
#include "device/gen_device.h"
#include "device/image/dib.h"
#include "device/image/image_codec.h"
#include "net/ftp/ftp_server.h"
#include "net/soap_layer.h"
#include "platform/messages.h"
#include "platform/named_mutex.h"
#include "platform/sockets.h"
#include "platform/wake_wait.h"

class CMySettings;

// The device is its own unit record and delivery record.
class CMyDevice : public CGenDevice, public CDevSettings, public CClientSettings {
 public:
  explicit CMyDevice(IDeviceHost* host);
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
  bool PrepareNextTransfer() override;
  int GetPendingCount() override;
  bool EndTransfer() override;
  bool ClearBuffers() override;
  int GetBufferedFileCount() override;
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
  // Loads the received file path + ".tif" (or, failing that, + ".jpg") into dib, turned clockwise
  // by turnsRight quarter turns while it is decoded; on success path names the file with its
  // extension. False while the file is missing or cannot be read yet.
  bool LoadReceivedImage(std::string& path, CDib& dib, int turnsRight = 0);
  // Makes the loaded m_image ready for transfer: the report lines, the turn that ICAP_ROTATION
  // asks for (the part m_nImageTurns did not make at loading), the received file dropped when it
  // can no longer be handed on unchanged, the description, and the transfer-ready request.
  bool ServeLoadedImage();
  // Gives the loaded m_image the job's resolution where its file had none (turnedQuarter: the
  // image was turned a quarter while loading, so its axes are exchanged).
  void FillMissingResolution(bool turnedQuarter);
  // Quarter turns clockwise that ICAP_ROTATION asks for.
  int RequestedTurns();

  // ---- Scan job
  // Waits until the job runs or has ended; true when it runs or completed.
  bool WaitForDistribution();
  // One pass of job monitoring: waits for the next poll (ending early when a page arrives),
  // then asks the scanner for the job's status. Returns the job state.
  int PollJob();
  // Ends the job wait when the job has not moved for the stall limit: cancels it at the scanner,
  // tells the user and fails the call. True when it did.
  bool GiveUpStalledJob();
  // The scanner's status word for the current job, or the error text of a failed request.
  std::string GetJobStatus();
  // Cancels the job at the scanner with OperateJob; a failure is shown unless quiet.
  bool CancelJob(bool quiet = false);
  bool IsJobActive() const { return m_nJobState == kJobActive || m_nJobState == kJobHeld; }

  // ---- File reception
  // Creates the FTP receiver on first use and applies its limits and event callback.
  void InitFtpServer();
  // Starts the FTP receiver for a job: a fresh account and password, then listening.
  bool StartFtpReceiver(std::string& error);
  bool StopFtpReceiver();
  // Removes the job's FTP account (its clients are disconnected) and forgets its password.
  void EndJobAccount();
  // Where the scanner's files land: the job's own folder below the temporary folder, with its
  // trailing separator (FTP), or the shared folder's path; empty when no job folder can be named.
  std::string GetReceiveRoot();
  std::string GetScanFolder();
  // The name of page `index`'s file in this job, without its extension.
  std::string PageFileBase(int index) const;
  // Files received in this job: completed FTP uploads, or files in the scan folder plus those
  // already served. Virtual so that tests can make the receiver appear late.
  virtual int GetReceivedCount();
  bool DeleteScanFiles();
  // The job template text as it may be logged: passwords replaced by "********".
  static std::string MaskTemplateForLog(const std::string& text);
  // A new job password: eight lower-case hex digits from the system's cryptographic generator.
  static bool NewJobPassword(std::string& password);

  // Members, in the order of the product's device record.
  plat::MutexHandle m_hMutex = nullptr;
  CDib m_image;
  int m_nImageTurns = 0;  // quarter turns clockwise m_image was loaded with
  std::string m_strCurrentFile;
  int m_nPending = 0;
  CSoapLayer m_soap;
  std::string m_strFtpUser;      // the job's FTP account; never logged
  std::string m_strFtpPassword;  // never logged
  std::string m_strLocalAddr;
  std::string m_strJobFolder;    // FTP: the job account's home, with its trailing separator
  bool m_bAttributesKnown = false;
  std::string m_strModelName;
  std::string m_strVendor, m_strServiceId, m_strVersion, m_strSjfiVersion;
  bool m_bOverlappedSupport = false;
  std::string m_strColorModes, m_strResolutions, m_strDuplex, m_strFileFormats;
  bool m_bUseOverlapped = false;
  std::string m_strDocumentName;
  std::string m_strFilePrefix;  // the scan folder and the document name: page files are it + "-0001"
  int m_nFileIndex = 0;
  std::string m_strJobId;
  int m_nJobState = kJobNone;
  bool m_bIndicatorForced = false;
  std::string m_strTemplateFolder;
  std::string m_strGetAttrRequest;
  int m_nReceivedCount = 0;  // files served in shared-folder test builds

  // Raised by the FTP receiver's threads when an upload completed; lets the file wait wake at once.
  plat::WakeSignal m_uploadSignal;
  // Uploads of this job that broke off, and the lowest page number among them (0: none known).
  std::atomic<int> m_nFailedUploads{0};
  std::atomic<int> m_nFirstFailedPage{0};
  // The FTP receiver: made when the first FTP job starts, stopped completely at Close. Declared
  // after everything its threads touch, so that it is destroyed first.
  std::unique_ptr<CFtpServer> m_ftp;

 private:
  // The product's settings (null when the application object has other settings).
  CMySettings* ProductSettings();
  // Tells the user that a request template is missing or damaged and fails the call.
  void ReportTemplateProblem(const std::string& path);
  void ReleaseSession();
  // Waits up to ms while serving the thread's messages; true when a page may have arrived.
  bool WaitForPageOrTime(uint32_t ms);
  // Once the job no longer runs: tells the user when file m_nFileIndex is known to be lost or
  // damaged (an upload that broke off, a later file without it, a file that stays unreadable
  // after the job completed or was ended by the scanner) and fails the call; false when nothing
  // is known against it (yet).
  bool ReportUndeliveredPage(bool jobEnded);
  // An upload of this job broke off, or the awaited file is there but was not loaded.
  bool DeliveryFaultSeen();
  // Called on the receiver's threads.
  void OnFtpClientEvent(int event, const CFtpClientInfo& client, const char* text);
  // The highest page number among the files in the scan folder.
  int HighestPageInScanFolder();

  plat::FolderWatch m_folderWatch;
  uint32_t m_nLastPollTick = 0;      // when GetJobList was last sent
  uint32_t m_nLastAnswerTick = 0;    // when the scanner last answered it
  uint32_t m_nInactiveSinceTick = 0; // when the file wait first found the job no longer running
  bool m_bInactiveSeen = false;
  bool m_bScannerLost = false;       // the job wait was given up (scanner silent, job stalled); the user was told
  bool m_bUserCancelled = false;     // the job was cancelled at the indicator
  bool m_bStatusFailed = false;      // the last status request got no usable answer
  std::string m_strShownFailure;     // the last job-monitoring failure shown to the user
  // Stall watch: when the job last moved (a new page or a new status word), and what it was then.
  uint32_t m_nLastProgressTick = 0;
  int m_nLastProgressPages = 0;
  int m_nJobStallSeconds = 0;  // the limit, read from the store when the job starts
  std::string m_strLastStatus;
  // Unknown status words of this job already logged, and whether one was shown.
  std::set<std::string> m_unknownStatusWords;
  bool m_bUnknownStatusShown = false;
  // Why the last load of the awaited file failed.
  codec::ReadFailure m_lastLoadFailure = codec::ReadFailure::kNone;

  // Winsock for as long as the session is open.
  std::unique_ptr<plat::SocketLibrary> m_sockets;
  // The user was told in this session that IPv6 scanners cannot be pinged from this PC.
  bool m_bToldNoEchoV6 = false;
};

// The unit number a data source file name stands for (the rule of DetectUnitNumber).
int UnitNumberFromFileName(const std::string& fileName);
