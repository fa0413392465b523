#include "device/my_device.h"

#include <cstdio>

#include "config/profile.h"
#include "device/device_host.h"
#include "device/image/dib_reserve.h"
#include "device/job_template.h"
#include "device/request_templates.h"
#include "device/unit_dialog.h"
#include "net/local_address.h"
#include "net/ping.h"
#include "net/ping_messages.h"
#include "platform/clock.h"
#include "platform/icmp_service.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/paths.h"
#include "resource_ids.h"
#include "settings/my_settings.h"
#include "support/log.h"
#include "twain/twain.h"

namespace {
constexpr uint32_t kMutexWaitMs = 1000;

// Whether this PC can send ICMPv6 echoes at all: through the system's service or a raw socket.
bool CanEchoV6() {
  // The service is opened only to see whether it exists, so it is closed again at once.
  if (plat::IcmpV6Service* service = plat::OpenIcmpV6Service()) {
    plat::CloseIcmpV6Service(service);
    return true;
  }
  // Raw sockets commonly need elevated rights, so this second way can fail for an ordinary user.
  plat::socket_t s = ::socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
  if (s == plat::kInvalidSocket) return false;
  plat::CloseSocket(s);
  return true;
}
}  // namespace

CMyDevice::CMyDevice(IDeviceHost* host) : CGenDevice(host) {
  // The reachability check's texts and message boxes are the data source's own.
  SetPingResourceTextProvider([host](int id) { return host->FormatText(static_cast<unsigned>(id)); });
  SetPingInfoMessageSink([host](const std::string& text) { host->ShowInfo(text); });
}

CMyDevice::~CMyDevice() {
  dibreserve::Stop();  // its workers end before the library may unload
  m_ftp.reset();
  SetPingInfoMessageSink(nullptr);
  SetPingResourceTextProvider(nullptr);
  plat::CloseNamedMutex(m_hMutex);
}

std::string CMyDevice::GetUnitName() { return m_strName; }

// Removes ".ds" wherever it occurs and reads the digits at the end of what is left: "pelvor12.ds"
// becomes "pelvor12" and gives 12, while "pelvor.ds" gives 1.
int UnitNumberFromFileName(const std::string& fileName) {
  std::string name = fileName;
  for (size_t at; (at = name.find(".ds")) != std::string::npos;) name.erase(at, 3);
  size_t start = name.size();
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  if (start == name.size()) return 1;
  // Digits beyond any real unit number cannot name a unit; they count as no number.
  if (name.size() - start > 4) return 1;
  // At most four digits get here, so stoi cannot overflow. Zero counts as no number, which keeps
  // the result within 1 to 9999.
  int unit = std::stoi(name.substr(start));
  return unit == 0 ? 1 : unit;
}

void CMyDevice::DetectUnitNumber() {
  std::string path = plat::OwnModulePath();
  size_t slash = path.find_last_of("\\/");
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string shown = file;
  // The shortened name serves the log only; the number is worked out from the full file name.
  for (size_t at; (at = shown.find(".ds")) != std::string::npos;) shown.erase(at, 3);
  LogMessage("DS File: %s\n", shown.c_str());
  int unit = UnitNumberFromFileName(file);
  LogMessage("DetectUnitNumber: %d\n", unit);
  SetUnit(unit);
}

// The unit record is not read when loading the delivery settings fails.
bool CMyDevice::LoadUnit() { return CClientSettings::Load() && CDevSettings::Load(); }

bool CMyDevice::Initialize() {
  m_nJobState = kJobNone;
  DetectUnitNumber();
  // The result is not used here; the name and address checked next decide whether the unit counts
  // as configured.
  LoadUnit();
  if (m_strName.empty() || m_strNetAddr.empty()) {
    LogMessage("Unit %d is not configured (no name or no scanner address).\n", m_nUnit);
    return false;
  }
  return true;
}

std::string CMyDevice::MutexName() {
  char unit[32];
  std::snprintf(unit, sizeof unit, "Unit%d", m_nUnit);
  return m_pHost->FormatText(IDS_PRODUCT_CAPTION) + " " + unit;
}

void CMyDevice::ReportTemplateProblem(const std::string& path) {
  LogMessage("Request template %s is missing, unreadable or damaged.\n", path.c_str());
  m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_TEMPLATE_MISSING, path.c_str()));
  m_pHost->SetResult(TWCC_OPERATIONERROR, TWRC_FAILURE);
}

// Gives up the mutex's ownership but keeps its handle, which the next Open claims again and the
// destructor closes.
void CMyDevice::ReleaseSession() {
  m_sockets.reset();
  plat::ReleaseNamedMutex(m_hMutex);
  LogMessage("Exclusivity mutex released.\n");
}

bool CMyDevice::Open() {
  m_bAttributesKnown = false;
  m_bToldNoEchoV6 = false;
  m_nJobState = kJobNone;
  LoadUnit();

  if (!m_hMutex) m_hMutex = plat::CreateNamedMutex(MutexName());
  switch (plat::WaitForNamedMutex(m_hMutex, kMutexWaitMs)) {
    case plat::MutexWait::kAcquired:
      LogMessage("Exclusivity mutex claimed.\n");
      break;
    case plat::MutexWait::kAbandoned:
      LogMessage("*Exclusivity mutex claimed from dead owner!\n");
      break;
    case plat::MutexWait::kFailed:
      LogMessage("***Exclusivity mutex error.\n");
      [[fallthrough]];
    case plat::MutexWait::kTimeout:
      LogMessage("**Exclusivity mutex is busy.\n");
      m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_UNIT_BUSY));
      m_pHost->SetResult(TWCC_OPERATIONERROR, TWRC_FAILURE);
      return false;
  }

  m_sockets = std::make_unique<plat::SocketLibrary>();
  if (!m_sockets->ok()) m_pHost->ShowWarning(m_pHost->FormatText(IDS_ERR_NETWORK_START));

  std::string module = plat::OwnModulePath();
  size_t slash = module.find_last_of(plat::kPathSeparator);
  m_strTemplateFolder = slash == std::string::npos ? std::string() : module.substr(0, slash + 1);
  std::string request = m_strTemplateFolder + kGetAttrTemplate;
  if (!ReadRequestTemplate(request, m_strGetAttrRequest)) {
    // Without it the scanner cannot be asked anything: an empty request would only be refused.
    m_strGetAttrRequest.clear();
    ReportTemplateProblem(request);
    ReleaseSession();
    return false;
  }
  m_strDocumentName = "image";
  m_strJobId.clear();

  if (!IsConfigured()) {
    if (!ConfigureUnit(plat::ActiveWindow(), std::string())) {
      ReleaseSession();
      return false;
    }
    // The session goes on with what the user just entered.
    LoadUnit();
  }

  // A scanner that does not answer leaves the attributes unknown; enabling reports it.
  QueryAttributes();
  if (CSettings* settings = GetSettings()) settings->ResetAll();
  return true;
}

bool CMyDevice::ConfigureUnit(plat::WindowHandle parent, const std::string& notice) {
  plat::SocketLibrary sockets;
  if (!sockets.ok()) {
    m_pHost->ShowWarning(m_pHost->FormatText(IDS_ERR_NETWORK_START));
    return false;
  }
  if (m_nUnit == 0) DetectUnitNumber();
  return RunUnitSettingsDialog(m_nUnit, parent, notice);
}

bool CMyDevice::CheckReachability() {
  m_strLocalAddr.clear();
  bool withoutPing = m_strNetAddr.find(':') != std::string::npos && !CanEchoV6();
  if (withoutPing) {
    // Without any ICMPv6 echo the ping cannot tell; the connection to the web service decides.
    // The user hears of it once per session.
    if (!m_bToldNoEchoV6) m_pHost->ShowInfo(PingResourceText(kMsgIcmpV6Unavailable));
    m_bToldNoEchoV6 = true;
    LogMessage("ping %s: no ICMPv6 echo on this PC; trying the web service.\n", m_strNetAddr.c_str());
  } else if (!Ping(m_strNetAddr)) {
    m_bAttributesKnown = false;
    LogMessage("ping %s, no reply.\n", m_strNetAddr.c_str());
    return false;
  }
  std::string local;
  if (LocalAddressTowards(m_strNetAddr, m_nPort, local)) {
    LogMessage("ping %s successful. Our addr = %s.\n", m_strNetAddr.c_str(), local.c_str());
  }
  m_strLocalAddr = local;
  // Without the ping, a scanner whose web service cannot be reached did not answer.
  if (local.empty() && withoutPing) m_bAttributesKnown = false;
  return !m_strLocalAddr.empty();
}

// Checks reachability on each call, but queries the attributes and resets the settings only when
// the attributes are not known.
bool CMyDevice::IsOnline() {
  if (!CheckReachability()) return false;
  if (m_bAttributesKnown) {
    LogMessage("Still awake, then.\n");
    return true;
  }
  LogMessage("Oo's that, then?\n");
  if (!QueryAttributes()) return false;
  if (CSettings* settings = GetSettings()) settings->ResetAll();
  return true;
}

void CMyDevice::Close() {
  // A page loaded after the application's last transfer is not handed out any more.
  DiscardPending();
  // Stopped before the scan files are deleted, so that no upload is being received while they are
  // removed.
  StopFtpReceiver();
  if (!IsRetainFiles()) DeleteScanFiles();
  // The receiver's threads end here, on the application's thread, not when the library unloads.
  m_ftp.reset();
  m_sockets.reset();
  // Released last, so another process can claim the unit only after this session's files and
  // receiver are dealt with.
  if (plat::ReleaseNamedMutex(m_hMutex)) LogMessage("Exclusivity mutex released.\n");
  m_bAttributesKnown = false;
}

bool CMyDevice::IsFeederLoaded() { return QueryFeederStatus(); }

bool CMyDevice::SwitchFeeder(bool) { return true; }

bool CMyDevice::CanEnable(bool) {
  if (m_bAttributesKnown) return true;
  m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_SCANNER_NOT_READY));
  m_pHost->SetResult(TWCC_OPERATIONERROR, TWRC_FAILURE);
  return false;
}

std::string CMyDevice::GetDeviceName() { return m_bAttributesKnown ? m_strModelName : std::string(); }

int CMyDevice::GetPendingCount() { return m_nPending; }

bool CMyDevice::IsRetainFiles() { return ReadProfileNumber("Debug", "RetainFiles", 0) != 0; }

void CMyDevice::DiscardPending() {
  dibreserve::Stop();
  m_image.Free();
  // The path is empty once the file was handed to the application or dropped by ServeLoadedImage,
  // so only a file still held here is removed.
  if (!m_strCurrentFile.empty() && !IsRetainFiles()) plat::RemoveFileAt(m_strCurrentFile);
  m_strCurrentFile.clear();
  m_nPending = 0;
}

// The cast also yields null when there are no settings at all, so callers need a single test.
CMySettings* CMyDevice::ProductSettings() { return dynamic_cast<CMySettings*>(GetSettings()); }

bool CMyDevice::BuildJobTemplate(std::string& text) {
  CMySettings* settings = ProductSettings();
  if (!settings) {
    LogMessage("BuildJobTemplate: the settings are not the scanner's.\n");
    m_pHost->SetResult(TWCC_BUMMER, TWRC_FAILURE);
    return false;
  }
  JobTemplateInput input;
  input.fileTransferMode = m_nFileTransferMode;
  input.localAddress = m_strLocalAddr;
  input.ftpPort = m_nFtpPort;
  input.shareName = m_strShareName;
  input.ftpUser = m_strFtpUser;
  input.ftpPassword = m_strFtpPassword;
  input.shareUser = CClientSettings::m_strUserName;
  input.sharePassword = CClientSettings::m_strPassword;
  input.unit = m_nUnit;
  input.documentName = m_strDocumentName;
  input.useOverlapped = m_bUseOverlapped;
  input.overlappedSupport = m_bOverlappedSupport;
  std::string missing;
  if (FillJobTemplate(text, input, *settings, missing)) return true;
  ReportTemplateProblem(m_strTemplateFolder + kJobTemplate);
  return false;
}
