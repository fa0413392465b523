// Reception of the scanner's page files: the FTP receiver and its job account, the scan folder,
// the wait for each file and the clean-up of received files.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "config/profile.h"
#include "device/device_host.h"
#include "device/image/dib_reserve.h"
#include "device/image/image_codec.h"
#include "device/my_device.h"
#include "device/scan_progress.h"
#include "net/ftp/ftp_limits.h"
#include "net/local_address.h"
#include "platform/clock.h"
#include "platform/ftp_files.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "resource_ids.h"
#include "support/log.h"
#include "twain/twain.h"

namespace {
constexpr int kWsaAddressInUse = 10048;
// Rights of the job account: what a scanner's upload needs (make the scan folder, store pages).
constexpr unsigned kJobAccountRights = ftp::kFtpRightStore | ftp::kFtpRightMakeFolder;
constexpr unsigned kJobAccountLogins = 2;
// Receiver time limits: logging in, and moving no data once logged in.
constexpr unsigned kFtpLoginTimeLimitMs = ftp::kDefaultLoginTimeLimitMs;
constexpr unsigned kFtpTransferTimeLimitSeconds = 90;
constexpr unsigned kFtpPasswordCheckDelayMs = 500;
// Random bytes in the name of a job's folder.
constexpr size_t kJobFolderRandomBytes = 8;
// How long a file that is there but cannot be read is tried again once the job has ended, before
// it counts as damaged.
constexpr uint32_t kUnreadableGraceMs = 10000;

// The page number of a received file name: the digits between the last '-' and the extension
// ("image-0012.tif" is 12); 0 when the name has none.
int PageNumberOfName(const std::string& name) {
  size_t dash = name.find_last_of('-');
  size_t dot = name.find_last_of('.');
  if (dash == std::string::npos || dot == std::string::npos || dot <= dash + 1 || dot - dash - 1 > 6) return 0;
  int n = 0;
  for (size_t i = dash + 1; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `bytes` random bytes as lower-case hex digits; false when the system has no random bytes.
bool RandomHex(size_t bytes, std::string& out) {
  std::vector<unsigned char> random(bytes);
  if (!plat::CryptoRandomBytes(random.data(), random.size())) return false;
  out.clear();
  for (unsigned char b : random) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  return true;
}

// The user name a client event is about.
std::string ClientName(const CFtpClientInfo& client) {
  return client.bLoggedIn ? client.strUser : std::string("(Not logged in)");
}
}  // namespace

bool CMyDevice::NewJobPassword(std::string& password) { return RandomHex(4, password); }

void CMyDevice::OnFtpClientEvent(int event, const CFtpClientInfo& client, const char* text) {
  const char* t = text ? text : "";
  switch (event) {
    case ftp::kFtpEventClientDisconnected:
      LogMessage("FTP: A client has disconnected.\n");
      break;
    case ftp::kFtpEventUpload:
      LogMessage("FTP: A client logged-on as \"%s\" is uploading a file: \"%s\"\n", ClientName(client).c_str(), t);
      dibreserve::UploadBegins(t);
      break;
    case ftp::kFtpEventUploadData:
      dibreserve::UploadGrows();
      break;
    case ftp::kFtpEventReceivedCommand:
      // The receiver masks the argument of PASS in this text.
      LogMessage("FTP: Received: %s>  %s\n", ClientName(client).c_str(), t);
      break;
    case ftp::kFtpEventRefused:
      LogMessage("FTP: Refused: %s\n", t);
      break;
    case ftp::kFtpEventUploadComplete:
      dibreserve::UploadEnds(t, true);
      m_uploadSignal.Set();
      break;
    case ftp::kFtpEventUploadFailed: {
      // A page whose upload broke off is removed by the receiver and never counted: remember it,
      // so that the job's end is not taken for a clean one.
      int page = PageNumberOfName(BaseName(t));
      LogMessage("FTP: The upload of \"%s\" broke off.\n", t);
      dibreserve::UploadEnds(t, false);
      ++m_nFailedUploads;
      int first = m_nFirstFailedPage.load();
      while (page > 0 && (first == 0 || page < first) && !m_nFirstFailedPage.compare_exchange_weak(first, page)) {
      }
      m_uploadSignal.Set();
      break;
    }
    default:
      break;
  }
}

void CMyDevice::InitFtpServer() {
  if (m_ftp) return;
  m_ftp = std::make_unique<CFtpServer>();
  m_ftp->SetClientCallback(
      [this](int event, const CFtpClientInfo& client, const char* text) { OnFtpClientEvent(event, client, text); });
  m_ftp->SetMaxPasswordTries(1);
  m_ftp->SetNoLoginTimeoutMs(kFtpLoginTimeLimitMs);
  m_ftp->SetNoTransferTimeout(kFtpTransferTimeLimitSeconds);
  m_ftp->SetDataPortRange(0, 0);  // the system's ephemeral ports
  m_ftp->SetCheckPassDelay(kFtpPasswordCheckDelayMs);
}

std::string CMyDevice::GetReceiveRoot() {
  if (m_nFileTransferMode == 0) return m_strPublicFolder;
  // FTP: a folder of its own below the user's temporary folder, the job account's home. Its name
  // is drawn once for this device object; the folder is made for every job and removed with the
  // job's files.
  if (m_strJobFolder.empty()) {
    std::string temp = plat::TempFolder(), random;
    if (temp.empty() || !RandomHex(kJobFolderRandomBytes, random)) return std::string();
    m_strJobFolder = temp + "Talvo-Job-" + random + plat::kPathSeparator;
  }
  return m_strJobFolder;
}

std::string CMyDevice::GetScanFolder() {
  char name[40];
  std::snprintf(name, sizeof name, "Talvo-Scans-%d", m_nUnit);
  std::string root = GetReceiveRoot();
  if (root.empty()) return std::string();
  if (root.back() != '\\' && root.back() != '/') root += plat::kPathSeparator;
  return root + name;
}

bool CMyDevice::StartFtpReceiver(std::string& error) {
  InitFtpServer();
  char user[32];
  std::snprintf(user, sizeof user, "TalvoUnit%d", m_nUnit);
  m_strFtpUser = user;
  if (CFtpAccount* old = m_ftp->FindUser(m_strFtpUser)) m_ftp->DeleteUser(old);
  m_nFailedUploads = 0;
  m_nFirstFailedPage = 0;
  m_uploadSignal.Take();
  if (!NewJobPassword(m_strFtpPassword)) {
    LogMessage("FTP: no random job password could be made.\n");
    error = m_pHost->FormatText(IDS_ERR_FTP_ACCOUNT);
    return false;
  }

  // Only the scanner is served, and only on this PC's address towards it.
  std::vector<std::string> scanner = NumericAddressesOf(m_strNetAddr);
  if (m_strLocalAddr.empty() || scanner.empty() || !m_ftp->SetAllowedPeers(scanner)) {
    LogMessage("FTP: the receiver does not start: our address (%s) or the scanner's (%s) is unknown.\n",
               m_strLocalAddr.c_str(), m_strNetAddr.c_str());
    error = m_pHost->FormatText(IDS_ERR_FTP_ACCOUNT);
    return false;
  }
  std::string peers;
  for (const std::string& a : scanner) peers += (peers.empty() ? "" : ", ") + a;
  LogMessage("FTP: serving only %s.\n", peers.c_str());

  std::string home = GetReceiveRoot();
  // The home must be a folder of ours, not a link that another program put under its name.
  plat::ftpfs::Entry existing;
  bool link = !home.empty() &&
              plat::ftpfs::Query(plat::ftpfs::NarrowToUtf8(home.substr(0, home.size() - 1)), existing) ==
                  plat::ftpfs::Status::kOk &&
              (existing.bLink || !existing.bFolder);
  if (home.empty() || link || !plat::EnsureFolder(home.substr(0, home.size() - 1))) {
    LogMessage("FTP: the job folder %s cannot be made.\n", home.c_str());
    error = m_pHost->FormatText(IDS_ERR_FTP_ACCOUNT);
    return false;
  }
  CFtpAccount* account = m_ftp->AddUser(m_strFtpUser, m_strFtpPassword, home);
  if (!account) {
    error = m_pHost->FormatText(IDS_ERR_FTP_ACCOUNT);
    return false;
  }
  LogMessage("FTP.AddUser(%s,%s,%s) - OK\n", m_strFtpUser.c_str(), "********", home.c_str());
  account->SetMaxNumberOfClient(kJobAccountLogins);
  account->SetPrivileges(kJobAccountRights);
  ftp::FtpUploadRule rule;
  char folder[40];
  std::snprintf(folder, sizeof folder, "/Talvo-Scans-%d", m_nUnit);
  rule.strFolder = folder;
  rule.strPrefix = m_strDocumentName + "-";
  rule.nMaxFileBytes = codec::kMaxFileBytes;
  rule.nDiskReserveBytes = ftp::kDiskReserveBytes;
  account->SetUploadRule(rule);

  if (!m_ftp->StartListening(m_strLocalAddr, static_cast<unsigned short>(m_nFtpPort))) {
    int e = m_ftp->GetLastError();
    error = m_pHost->FormatText(IDS_ERR_FTP_LISTEN, e);
    if (e == kWsaAddressInUse) error += "\n\n" + m_pHost->FormatText(IDS_ERR_FTP_PORT_IN_USE, m_nFtpPort);
    return false;
  }
  if (!m_ftp->StartAccepting()) {
    int e = m_ftp->GetLastError();
    LogMessage("FTP::StartAccepting failed, Error %d\n", e);
    error = m_pHost->FormatText(IDS_ERR_FTP_LISTEN, e);
    return false;
  }
  return true;
}

bool CMyDevice::StopFtpReceiver() {
  if (!m_ftp) return true;
  if (m_ftp->IsListening()) {
    m_ftp->StopListening();
    LogMessage("FTP.StopListening\n");
  }
  EndJobAccount();
  return true;
}

void CMyDevice::EndJobAccount() {
  if (m_ftp && !m_strFtpUser.empty()) {
    if (CFtpAccount* account = m_ftp->FindUser(m_strFtpUser)) m_ftp->DeleteUser(account);
  }
  m_strFtpPassword.clear();
}

int CMyDevice::GetReceivedCount() {
  if (m_nFileTransferMode != 0) return m_ftp ? static_cast<int>(m_ftp->GetCompletedUploads()) : 0;
  return GetBufferedFileCount() + m_nFileIndex;
}

int CMyDevice::GetBufferedFileCount() {
  std::vector<std::string> names;
  unsigned error = 0;
  plat::ListFolderFiles(GetScanFolder(), names, error);
  return static_cast<int>(names.size());
}

int CMyDevice::HighestPageInScanFolder() {
  std::vector<std::string> names;
  unsigned error = 0;
  int highest = 0;
  if (!plat::ListFolderFiles(GetScanFolder(), names, error)) return 0;
  std::string prefix = m_strDocumentName + "-";
  for (const std::string& name : names) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    int page = PageNumberOfName(name);
    if (page > highest) highest = page;
  }
  return highest;
}

bool CMyDevice::DeleteScanFiles() {
  dibreserve::Stop();  // a page loading ahead holds its file open
  std::string folder = GetScanFolder();
  if (folder.empty()) return true;
  // The job's account ends with its files.
  if (m_nFileTransferMode == 1) EndJobAccount();
  std::vector<std::string> names;
  unsigned error = 0;
  plat::ListFolderFiles(folder, names, error);
  for (const std::string& name : names) {
    std::string path = folder + plat::kPathSeparator + name;
    unsigned e = plat::DeleteFileCode(path);
    if (e != 0) {
      LogMessage("DeleteFile(%s) failed, GLE(%d)\n", path.c_str(), static_cast<int>(e));
      return false;
    }
  }
  // The scan folder goes with its files, in the shared folder as in the job's own folder.
  LogMessage("RemoveDirectory(%s)...", folder.c_str());
  unsigned e = plat::RemoveFolderCode(folder);
  if (e == 0) {
    LogMessage("OK\n");
  } else if (e == 2) {
    LogMessage("not found\n");
  } else {
    LogMessage("failed! GLE(%d)\n", static_cast<int>(e));
    // In the share somebody else may keep a file or a handle there: the files are gone all the same.
    if (m_nFileTransferMode == 1) return false;
  }
  if (m_nFileTransferMode == 1) {
    // The job folder around it; "not found" and "not empty" leave it be.
    std::string job = GetReceiveRoot();
    unsigned j = plat::RemoveFolderCode(job.substr(0, job.size() - 1));
    if (j != 0 && j != 2) LogMessage("RemoveDirectory(%s) failed! GLE(%d)\n", job.c_str(), static_cast<int>(j));
  }
  return true;
}

bool CMyDevice::ClearBuffers() {
  LogMessage("ClearBuffers\n");
  dibreserve::Stop();
  if (IsJobActive()) CancelJob();
  if (!IsRetainFiles()) DeleteScanFiles();
  return true;
}

bool CMyDevice::WaitForPageOrTime(uint32_t ms) {
  IScanProgress* progress = GetProgress();
  uint32_t start = plat::TickCount();
  for (;;) {
    uint32_t spent = plat::TickCount() - start;
    if (spent >= ms) return false;
    plat::WakeReason why = plat::WaitForWake(m_nFileTransferMode != 0 ? &m_uploadSignal : nullptr,
                                             m_nFileTransferMode != 0 ? nullptr : &m_folderWatch, ms - spent);
    switch (why) {
      case plat::WakeReason::kSignal:
        m_uploadSignal.Take();
        return true;
      case plat::WakeReason::kFolder:
        m_folderWatch.Take();
        return true;
      case plat::WakeReason::kMessage:
        m_pHost->PumpMessages();
        if (!progress->IsRunning()) return false;
        break;
      case plat::WakeReason::kTimeout:
        m_pHost->PumpMessages();
        return false;
    }
  }
}

bool CMyDevice::ReportUndeliveredPage(bool jobEnded) {
  int n = m_nFileIndex;
  int failed = m_nFirstFailedPage.load();
  bool present = plat::FileExists(m_strCurrentFile + ".tif") || plat::FileExists(m_strCurrentFile + ".jpg");
  bool lost = m_nFailedUploads.load() > 0 && (failed == 0 || failed <= n);
  if (!lost && !present && HighestPageInScanFolder() > n) lost = true;
  bool expected = present || (m_nFileTransferMode == 1 && GetReceivedCount() >= n);
  if (!lost && expected && !jobEnded) {
    // The file is there (or its upload was counted) but does not load yet: it may still be in the
    // writing. Once that has lasted a while after the job completed, it counts as undelivered.
    if (!m_bInactiveSeen) {
      m_bInactiveSeen = true;
      m_nInactiveSinceTick = plat::TickCount();
    }
    if (plat::TickCount() - m_nInactiveSinceTick < kUnreadableGraceMs) return false;
  } else if (!lost && !(expected && jobEnded)) {
    return false;
  }
  if (!lost && present) {
    // The message names what is wrong with the file, as the loader found it.
    std::string file = codec::FindPageFile(m_strCurrentFile);
    if (file.empty()) file = m_strCurrentFile;
    unsigned id = IDS_ERR_PAGE_UNREADABLE;
    const char* cause = "damaged";
    switch (m_lastLoadFailure) {
      case codec::ReadFailure::kTooLarge: id = IDS_ERR_PAGE_TOO_LARGE; cause = "too large"; break;
      case codec::ReadFailure::kNotImage: id = IDS_ERR_PAGE_NOT_IMAGE; cause = "not an image"; break;
      default: break;
    }
    LogMessage("  file %d stays unreadable (%s).\n", n, cause);
    m_pHost->ShowInfo(m_pHost->FormatText(id, n, file.c_str()));
  } else {
    int page = failed > 0 && failed <= n ? failed : n;
    LogMessage("  file %d never arrived.\n", page);
    m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_PAGE_LOST, page));
  }
  m_pHost->SetResult(TWCC_OPERATIONERROR, TWRC_FAILURE);
  return true;
}

bool CMyDevice::DeliveryFaultSeen() {
  if (m_nFailedUploads.load() > 0) return true;
  if (m_strCurrentFile.empty()) return false;
  return plat::FileExists(m_strCurrentFile + ".tif") || plat::FileExists(m_strCurrentFile + ".jpg");
}

std::string CMyDevice::PageFileBase(int index) const {
  // Only the number is formatted: the folder may hold any character, '%' included.
  char number[16];
  std::snprintf(number, sizeof number, "%04d", index);
  return m_strFilePrefix + number;
}

bool CMyDevice::PrepareNextTransfer() {
  LogMessage("PrepareNextTransfer\n");
  m_image.Free();
  codec::SetTiffMessageCallback(LogMessage);
  ++m_nFileIndex;
  m_strCurrentFile = PageFileBase(m_nFileIndex);
  LogMessage("Waiting for file: %s\n", m_strCurrentFile.c_str());
  m_bInactiveSeen = false;
  // The stall watch counts only the time spent waiting here, not the application's time with the
  // page before.
  m_nLastProgressTick = plat::TickCount();
  if (m_nFileTransferMode == 0) m_folderWatch.Start(GetScanFolder());

  const bool ftp = m_nFileTransferMode == 1;
  // A page that the receiver gets meanwhile is decoded while it arrives.
  if (ftp) dibreserve::ExpectPage(m_strCurrentFile, RequestedTurns());
  // Loads the current file when it may be complete: its upload counted (FTP), or present.
  auto loadCurrent = [&] {
    if (ftp && GetReceivedCount() < m_nFileIndex) return false;
    std::string path = m_strCurrentFile;
    const int turns = RequestedTurns();
    if (!LoadReceivedImage(path, m_image, turns)) return false;
    m_nImageTurns = turns;
    m_strCurrentFile = path;
    return true;
  };
  IScanProgress* progress = GetProgress();
  while (progress->IsRunning()) {
    if (loadCurrent()) {
      m_folderWatch.Stop();
      return ServeLoadedImage();
    }
    if (m_lastLoadFailure == codec::ReadFailure::kLowMemory) {
      // Waiting would not help: the application holds what memory there is. The job ends here.
      m_folderWatch.Stop();
      LogMessage("  file %d cannot be held: out of memory.\n", m_nFileIndex);
      m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_PAGE_NO_MEMORY, m_nFileIndex));
      m_pHost->SetResult(TWCC_LOWMEMORY, TWRC_FAILURE);
      if (IsJobActive()) CancelJob();
      return false;
    }
    LogMessage("  ...file not ready.\n");
    PollJob();
    if (m_nJobState == kJobEnded) {
      m_folderWatch.Stop();
      if (m_bUserCancelled) {
        // The job was cancelled at the indicator by this pass; the result says so already.
        LogMessage("  user cancelled!\n");
        return false;
      }
      if (m_bScannerLost) return false;  // the user was told; the call fails
      // The scanner reports the end only after its last upload finished, which may have been
      // after the look above: look once more before calling the page missing.
      if (loadCurrent()) return ServeLoadedImage();
      LogMessage("  job cancelled!?!\n");
      if (ReportUndeliveredPage(true)) return false;
      m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_JOB_CANCELLED_AT_SCANNER));
      // Nothing was lost: the scanner ended the job, as when the status is seen in this wait.
      m_pHost->SetResult(TWCC_BUMMER, TWRC_CANCEL);
      return false;
    }
    if (IsJobActive()) continue;
    LogMessage("  job inactive.\n");
    if (ReportUndeliveredPage(false)) {
      m_folderWatch.Stop();
      return false;
    }
    bool present = plat::FileExists(m_strCurrentFile + ".tif") || plat::FileExists(m_strCurrentFile + ".jpg");
    if ((ftp && m_nFileIndex <= GetReceivedCount()) || present) {
      LogMessage("  oops - more files.\n");
      continue;
    }
    m_folderWatch.Stop();
    LogElapsed("Returning EOJ to application.");
    return false;
  }
  m_folderWatch.Stop();
  LogMessage("  user cancelled!\n");
  m_pHost->SetResult(TWCC_SUCCESS, TWRC_CANCEL);
  CancelJob();
  return false;
}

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
  if (PrepareNextTransfer()) return true;
  dibreserve::Stop();  // the job is over: no more pages to make ready for
  return false;
}
