// One scan job on the scanner: the feeder check, the job template sent with ExecuteJobTemplate,
// the job's status polled with GetJobList, and its cancelling with OperateJob.
#include <algorithm>
#include <cstring>

#include "config/profile.h"
#include "device/device_host.h"
#include "device/image/dib_reserve.h"
#include "device/job_limits.h"
#include "device/my_device.h"
#include "device/request_templates.h"
#include "device/scan_progress.h"
#include "device/scanner_text.h"
#include "net/base64.h"
#include "net/http_log.h"
#include "net/soap_operations.h"
#include "net/xml_text.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "resource_ids.h"
#include "settings/my_settings.h"
#include "settings/settings.h"
#include "support/log.h"
#include "twain/twain.h"

namespace {
constexpr uint32_t kPollPeriodMs = 100;
constexpr uint32_t kExtraWaitMs = 200;
// A closing tag, so text inserted in front of it becomes the content of that element.
constexpr char kEncodedMarker[] = "</jtm:Encoded>";
constexpr char kExecuteTemplate[] = "xjt.xml";
constexpr char kJobStatusTemplate[] = "jobstat.xml";
constexpr char kCancelJobTemplate[] = "canceljob.xml";
constexpr char kMask[] = "********";

std::string Action(const char* fragment) { return std::string(kManagementNamespace) + fragment; }

// Inserts text in front of the first occurrence of marker; false when the marker is missing.
bool InsertBefore(std::string& text, const char* marker, const std::string& insert) {
  size_t at = text.find(marker);
  if (at == std::string::npos) return false;
  text.insert(at, insert);
  return true;
}

// The first text piece of a child element, or "" when the element is missing.
std::string ChildText(const CXmlElement& parent, const char* name, bool& found) {
  // A null parent counts as a missing element, so callers can pass on a failed lookup unchecked;
  // found tells a missing element from an empty one.
  CXmlElement child = parent.IsNull() ? CXmlElement() : parent.FindChild(name);
  found = !child.IsNull();
  if (!found || child.TextCount() == 0) return std::string();
  const char* text = child.TextAt(0);
  return text ? text : "";
}

bool IsOneOf(const std::string& s, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (s == w) return true;
  }
  return false;
}

constexpr std::initializer_list<const char*> kHeldWords = {"paused", "interrupted", "held"};
constexpr std::initializer_list<const char*> kActiveWords = {"processing", "created", "pending",
                                                             "terminating", "retained", "other"};
constexpr std::initializer_list<const char*> kCompletedWords = {"completed", "completedWithWarning"};

bool IsCancelledWord(const std::string& s) { return s.compare(0, 8, "canceled") == 0; }

// A status word the job monitoring knows (unknown words are logged once each by PollJob).
bool IsKnownStatus(const std::string& s) {
  return s.empty() || IsOneOf(s, kHeldWords) || IsOneOf(s, kActiveWords) || IsOneOf(s, kCompletedWords) ||
         IsCancelledWord(s);
}
}  // namespace

// Works on tag names, so a prefix is covered too. In "<ftpPassword>abc</ftpPassword>" the match is
// at 4, the name is the 11 characters from 1, the content runs from 13 to 16, and the search goes
// on at 13 + 8 + 14 = 35, behind the closing tag.
std::string CMyDevice::MaskTemplateForLog(const std::string& text) {
  // Every element whose name ends in "Password" keeps its tags; its content is masked.
  std::string out = text;
  size_t at = 0;
  while ((at = out.find("Password>", at)) != std::string::npos) {
    size_t open = out.rfind('<', at);
    // Passes over closing tags and plain text: a '>' between the '<' and the match means that the
    // tag ended earlier. The step of 9 is the length of "Password>", without which the same match
    // would be found again.
    if (open == std::string::npos || out.compare(open, 2, "</") == 0 || out.find('>', open) < at) {
      at += 9;
      continue;
    }
    std::string name = out.substr(open + 1, at + 8 - open - 1);
    size_t contentStart = at + 9;
    std::string closing = "</" + name + ">";
    size_t close = out.find(closing, contentStart);
    if (close == std::string::npos) {
      // An element that never closes: mask everything after it rather than risk the secret.
      out.replace(contentStart, std::string::npos, kMask);
      break;
    }
    if (close > contentStart) out.replace(contentStart, close - contentStart, kMask);
    at = contentStart + (close > contentStart ? std::strlen(kMask) : 0) + closing.size();
  }
  return out;
}

bool CMyDevice::StartScan(bool noUI) {
  LogMessage("StartScan(%d)\n", noUI ? 1 : 0);
  g_scanStartTick = plat::TickCount();
  LogElapsed("StartScan");
  m_bScannerLost = false;
  m_bUserCancelled = false;
  m_strShownFailure.clear();
  m_unknownStatusWords.clear();
  m_bUnknownStatusShown = false;
  m_lastLoadFailure = codec::ReadFailure::kNone;

  // Without the scanner's address and this PC's address towards it the scanner could not deliver
  // to us: no job is sent and no receiver started.
  if (m_strNetAddr.empty() || m_strLocalAddr.empty()) {
    LogMessage("StartScan: the scanner is not reachable (address \"%s\", our address \"%s\").\n",
               m_strNetAddr.c_str(), m_strLocalAddr.c_str());
    m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_NO_PING_REPLY, m_strNetAddr.c_str()));
    m_pHost->SetResult(TWCC_OPERATIONERROR, TWRC_FAILURE);
    return false;
  }

  CSettings* settings = GetSettings();
  CMySettings* product = ProductSettings();
  bool autoSource = product && product->m_bAutoPaperSource;
  if (settings && settings->m_bPaperDetectable && !autoSource) {
    while (settings->m_bFeederEnabled != IsFeederLoaded()) {
      unsigned id = settings->m_bFeederEnabled ? IDS_ASK_FEEDER_EMPTY : IDS_ASK_FEEDER_LOADED;
      std::string prompt = m_pHost->FormatText(id);
      LogMessage("Prompting: %s\n", prompt.c_str());
      if (m_pHost->ShowMessage(prompt, plat::kMbOkCancel | plat::kMbIconInformation) != plat::kIdOk) {
        m_pHost->SetResult(TWCC_OPERATIONERROR, TWRC_CANCEL);
        return false;
      }
    }
  }

  m_strFilePrefix = GetScanFolder() + plat::kPathSeparator + m_strDocumentName + "-";
  DeleteScanFiles();
  m_nFileIndex = 0;
  // Nothing of an earlier job may be taken for this one.
  m_nFailedUploads = 0;
  m_nFirstFailedPage = 0;
  m_uploadSignal.Take();

  if (m_nFileTransferMode == 1) {
    std::string error;
    if (!StartFtpReceiver(error)) {
      LogMessage("%s\n", error.c_str());
      StopFtpReceiver();
      m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_RECEIVER_START, error.c_str()));
      m_pHost->SetResult(TWCC_OPERATIONERROR, TWRC_FAILURE);
      return false;
    }
    LogElapsed("FTP Server accepting");
    m_ftp->ResetCompletedUploads();
  } else {
    // The scanner writes into the shared folder; the scan folder is watched so that a page
    // wakes the wait as soon as it lands.
    plat::EnsureFolder(GetScanFolder());
  }

  std::string jobTemplate, execute;
  for (const char* name : {kJobTemplate, kExecuteTemplate}) {
    std::string& text = name == kJobTemplate ? jobTemplate : execute;
    if (!ReadRequestTemplate(m_strTemplateFolder + name, text) ||
        (name == kExecuteTemplate && text.find(kEncodedMarker) == std::string::npos)) {
      StopFtpReceiver();
      LogMessage("Request template %s%s is missing, unreadable or damaged.\n", m_strTemplateFolder.c_str(), name);
      m_pHost->ShowWarning(m_pHost->FormatText(IDS_ERR_TEMPLATE_MISSING, name));
      m_pHost->SetResult(TWCC_OPERATIONERROR, TWRC_FAILURE);
      return false;
    }
  }

  IScanProgress* progress = GetProgress();
  progress->SetRange(0, 0);
  progress->SetTextId(IDS_STATUS_SENDING_JOB);
  progress->Show();

  if (!BuildJobTemplate(jobTemplate)) {
    progress->Hide();
    StopFtpReceiver();
    return false;
  }
  LogMessage("--Job Template------------------------\n");
  LogVerbatim(MaskTemplateForLog(jobTemplate));
  LogMessage("\n");

  std::string encoded = Base64Encode(jobTemplate);
  InsertBefore(execute, kEncodedMarker, encoded);
  CSoapLayer::LogRedaction redaction{encoded, "[job template: see above]"};
  CXmlElement body;
  std::string error =
      m_soap.Call(kJobTemplateExecutionPath, Action(kExecuteJobTemplateAction), execute, body, true, &redaction);
  if (!error.empty() || body.IsNull()) {
    if (error.empty()) error = m_pHost->FormatText(IDS_ERR_UNREADABLE_ANSWER, m_strNetAddr.c_str());
    progress->Hide();
    StopFtpReceiver();
    m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_SCAN_FAILED, ScannerAnswerForDisplay(error).c_str()));
    m_pHost->SetResult(TWCC_OPERATIONERROR, TWRC_FAILURE);
    return false;
  }
  LogElapsed("Job Template executed");
  m_bIndicatorForced = false;
  m_nJobState = kJobActive;
  bool found = false;
  CXmlElement response = body.FindChild("ExecuteJobTemplateResponse");
  CXmlElement info = response.IsNull() ? CXmlElement() : response.FindChild("JobInfo");
  m_strJobId = ChildText(info, "JobID", found);
  if (const char* problem = JobIdProblem(m_strJobId)) {
    // An id that cannot be sent back safely: the job is neither watched nor cancelled by it; the
    // scanner finishes or drops it on its own, and nothing it delivers is taken.
    LogMessage("The scanner's job id is refused (%s, %d bytes): %s\n", problem, static_cast<int>(m_strJobId.size()),
               ScannerTextForDisplay(m_strJobId).c_str());
    m_strJobId.clear();
    m_nJobState = kJobNone;
    progress->Hide();
    StopFtpReceiver();
    m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_JOB_ID_REFUSED));
    m_pHost->SetResult(TWCC_OPERATIONERROR, TWRC_FAILURE);
    return false;
  }
  m_nLastAnswerTick = m_nLastPollTick = m_nLastProgressTick = plat::TickCount();
  m_nLastProgressPages = 0;
  m_strLastStatus.clear();
  m_nJobStallSeconds = std::max(joblimits::kMinJobStallSeconds,
                                ReadProfileNumber("Debug", "JobStallSeconds", joblimits::kDefaultJobStallSeconds));

  dibreserve::Start();
  if (!WaitForDistribution()) {
    LogMessage("WaitForDistribution => false\n");
    dibreserve::Stop();
    progress->Hide();
    StopFtpReceiver();
    return false;
  }
  if (PrepareNextTransfer()) return true;
  LogMessage("PrepareNextTransfer => false\n");
  dibreserve::Stop();
  progress->Hide();
  StopFtpReceiver();
  m_pHost->SetResult(TWCC_BUMMER, TWRC_FAILURE);
  return false;
}

// Returns true as soon as one poll leaves the state at kJobActive, which also happens when a page
// arrived or a single status request failed. A held job is polled further; a job that completed at
// once still counts as success, since its pages may be there to fetch.
bool CMyDevice::WaitForDistribution() {
  while (IsJobActive()) {
    PollJob();
    if (m_nJobState == kJobActive) return true;
  }
  return m_nJobState == kJobCompleted;
}

int CMyDevice::PollJob() {
  IScanProgress* progress = GetProgress();
  // At most one status request per poll period; a page that arrives ends the wait at once and
  // is taken before the scanner is asked again.
  uint32_t since = plat::TickCount() - m_nLastPollTick;
  bool pageArrived = false;
  if (since < kPollPeriodMs) {
    LogMessage("Sleep(%d)\n", static_cast<int>(kPollPeriodMs - since));
    pageArrived = WaitForPageOrTime(kPollPeriodMs - since);
  } else {
    m_pHost->PumpMessages();
  }

  if (!progress->IsRunning()) {
    m_pHost->SetResult(TWCC_SUCCESS, TWRC_CANCEL);
    m_bUserCancelled = true;
    CancelJob();
    m_nJobState = kJobEnded;
  } else if (IsJobActive() && !pageArrived) {
    m_nLastPollTick = plat::TickCount();
    std::string s = GetJobStatus();
    bool unknown = false;
    if (m_bStatusFailed) {
      // Shown by GetJobStatus (once per distinct failure); the state stays unless the scanner
      // has been silent for too long.
    } else if (IsOneOf(s, kHeldWords)) {
      m_nJobState = kJobHeld;
      progress->SetTextId(IDS_STATUS_JOB_HELD);
      if (!progress->IsShowAllowed()) {
        m_bIndicatorForced = true;
        progress->AllowShow(true);
        progress->Show();
      }
    } else if (IsOneOf(s, kActiveWords)) {
      m_nJobState = kJobActive;
      if (!m_bOverlappedSupport) {
        int received = GetReceivedCount();
        if (received > 0) {
          progress->SetText(m_pHost->FormatText(IDS_STATUS_PAGES_RECEIVED, received));
          LogMessage("Sleep(%d)\n", static_cast<int>(kExtraWaitMs));
          WaitForPageOrTime(kExtraWaitMs);
        } else {
          progress->SetTextId(IDS_STATUS_WAITING);
        }
      }
      if (s == "other") LogElapsed("distribution");
    } else if (IsOneOf(s, kCompletedWords)) {
      LogElapsed(("job status=" + s).c_str());
      m_nJobState = kJobCompleted;
      progress->SetTextId(IDS_STATUS_JOB_COMPLETED);
    } else if (IsCancelledWord(s)) {
      m_nJobState = kJobEnded;
      progress->SetTextId(IDS_STATUS_JOB_CANCELLED);
      // A page that never arrived is reported by the file wait as an error of its own.
      if (!DeliveryFaultSeen()) m_pHost->SetResult(TWCC_BUMMER, TWRC_CANCEL);
    } else if (s.empty()) {
      LogMessage("null status? ignore.\n");
      LogMessage("Sleep(%d)\n", static_cast<int>(kExtraWaitMs));
      WaitForPageOrTime(kExtraWaitMs);
    } else {
      // An unknown status word: the state stays. Each distinct word is logged once (up to a
      // limit), and the user hears of unknown words once per job.
      progress->SetTextId(IDS_STATUS_JOB_UNKNOWN);
      unknown = true;
      std::string shown = ScannerTextForDisplay(s);
      if (m_unknownStatusWords.size() < joblimits::kMaxLoggedStatusWords &&
          m_unknownStatusWords.insert(shown).second) {
        LogMessage("unknown job status: %s\n", shown.c_str());
        if (m_unknownStatusWords.size() == joblimits::kMaxLoggedStatusWords) {
          LogMessage("further unknown job status words are not logged.\n");
        }
      }
      if (!m_bUnknownStatusShown) {
        m_bUnknownStatusShown = true;
        m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_JOB_STATUS_UNKNOWN, shown.c_str()));
      }
    }
    // A new status word is progress; a scanner inventing new unknown words does not move the job.
    std::string progress = unknown ? std::string("(unknown)") : s;
    if (!m_bStatusFailed && progress != m_strLastStatus) {
      m_strLastStatus = progress;
      m_nLastProgressTick = plat::TickCount();
    }
  }
  GiveUpStalledJob();

  if (m_nJobState != kJobHeld && m_bIndicatorForced) {
    progress->AllowShow(false);
    m_bIndicatorForced = false;
  }
  return m_nJobState;
}

std::string CMyDevice::GetJobStatus() {
  m_bStatusFailed = true;
  std::string request;
  std::string path = m_strTemplateFolder + kJobStatusTemplate;
  if (!ReadRequestTemplate(path, request) || !InsertBefore(request, kJobIdMarker, EscapeXmlText(m_strJobId))) {
    m_bScannerLost = true;
    m_nJobState = kJobEnded;
    ReportTemplateProblem(path);
    return path;
  }
  CXmlElement body;
  std::string error = m_soap.Call(kJobPath, Action(kGetJobListAction), request, body, false);
  if (error.empty() && body.IsNull()) error = m_pHost->FormatText(IDS_ERR_UNREADABLE_ANSWER, m_strNetAddr.c_str());
  if (!error.empty()) {
    uint32_t silentMs = plat::TickCount() - m_nLastAnswerTick;
    int limit = ReadProfileNumber("Debug", "NoAnswerLimit", 60);
    if (limit < 1) limit = 1;
    const std::string shown = ScannerAnswerForDisplay(error);
    LogMessage("job status request failed (%d ms without an answer): %s\n", static_cast<int>(silentMs),
               shown.c_str());
    if (silentMs >= static_cast<uint32_t>(limit) * 1000u) {
      // The scanner has gone: end the wait instead of asking forever.
      m_bScannerLost = true;
      m_nJobState = kJobEnded;
      m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_SCANNER_SILENT, limit));
      m_pHost->SetResult(TWCC_OPERATIONERROR, TWRC_FAILURE);
      return error;
    }
    std::string key = "request:" + shown;
    if (key != m_strShownFailure) {
      m_strShownFailure = key;
      m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_JOB_STATUS, shown.c_str()));
    }
    return error;
  }
  m_bStatusFailed = false;
  m_nLastAnswerTick = plat::TickCount();
  bool found = false;
  CXmlElement response = body.FindChild("GetJobListResponse");
  CXmlElement info = response.IsNull() ? CXmlElement() : response.FindChild("JobInfo");
  std::string status = ChildText(info, "Status", found);
  if (IsKnownStatus(status)) LogMessage("job status=%s\n", ScannerTextForDisplay(status).c_str());
  std::string fault = ChildText(info, "FaultReason", found);
  if (found) LogMessage("  FaultReason=%s\n", ScannerTextForDisplay(fault).c_str());
  return status;
}

bool CMyDevice::CancelJob(bool quiet) {
  std::string request;
  std::string path = m_strTemplateFolder + kCancelJobTemplate;
  if (!ReadRequestTemplate(path, request) ||
      !InsertBefore(request, kCancelJobMarker, EscapeXmlText(m_strJobId))) {
    if (!quiet) ReportTemplateProblem(path);
    return false;
  }
  CXmlElement body;
  std::string error = m_soap.Call(kJobPath, Action(kOperateJobAction), request, body, true);
  if (!error.empty()) {
    LogMessage("OperateJob (cancel) failed: %s\n", ScannerAnswerForDisplay(error).c_str());
    if (quiet) return false;
    m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_CANCEL_JOB, ScannerAnswerForDisplay(error).c_str()));
    m_pHost->SetResult(TWCC_OPERATIONERROR, TWRC_FAILURE);
    return false;
  }
  m_nJobState = kJobNone;
  return true;
}

bool CMyDevice::GiveUpStalledJob() {
  if (!IsJobActive()) return false;
  int pages = GetReceivedCount();
  if (pages != m_nLastProgressPages) {
    m_nLastProgressPages = pages;
    m_nLastProgressTick = plat::TickCount();
    return false;
  }
  const int limit = m_nJobStallSeconds;
  uint32_t still = plat::TickCount() - m_nLastProgressTick;
  if (still < static_cast<uint32_t>(limit) * 1000u) return false;
  LogMessage("The job has not moved for %d ms (status \"%s\", %d pages): cancelling it.\n", static_cast<int>(still),
             ScannerTextForDisplay(m_strLastStatus).c_str(), pages);
  // The stall is what the user is told; a cancel the scanner refuses is only logged.
  CancelJob(true);
  m_bScannerLost = true;
  m_nJobState = kJobEnded;
  m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_JOB_STALLED, limit));
  m_pHost->SetResult(TWCC_OPERATIONERROR, TWRC_FAILURE);
  return true;
}
