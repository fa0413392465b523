// CMyDevice: the scanner's attributes and feeder status, queried with the management service's GetAttribute.
#include "config/profile.h"
#include "device/device_host.h"
#include "device/my_device.h"
#include "device/request_templates.h"
#include "device/scanner_attributes.h"
#include "device/scanner_text.h"
#include "net/soap_operations.h"
#include "platform/wait_cursor.h"
#include "resource_ids.h"
#include "settings/my_settings.h"
#include "support/log.h"
#include "twain/twain.h"

namespace {

std::string GetAttributeAction() { return std::string(kManagementNamespace) + kGetAttributeAction; }
}  // namespace

// Asks the scanner for its attributes and passes them to the settings. The old description is
// wiped first, so a query that fails midway leaves no values from an earlier answer. True means
// that the whole answer was read.
bool CMyDevice::QueryAttributes() {
  plat::WaitCursor wait;
  m_strModelName = m_pHost->FormatText(IDS_MODEL_UNKNOWN);
  m_strVendor.clear();
  m_strServiceId.clear();
  m_strVersion.clear();
  m_strSjfiVersion.clear();
  m_strColorModes.clear();
  m_strResolutions.clear();
  m_strDuplex.clear();
  m_strFileFormats.clear();
  // The switch stays set on m_soap, so it also governs later calls through it, such as the one in
  // QueryFeederStatus.
  m_soap.m_bLogReads = ReadProfileNumber("Debug", "DetailedLogging", 0) > 0;

  if (!CheckReachability()) return false;
  m_bAttributesKnown = false;
  if (m_strGetAttrRequest.empty()) {
    LogMessage("get attributes: no request (the source was not opened).\n");
    return false;
  }
  // QueryFeederStatus uses the same m_soap without setting server or credentials, so it depends on
  // them being set beforehand.
  m_soap.SetServer(m_strNetAddr, m_nPort);
  m_soap.SetCredentials(m_strUser, CDevSettings::m_strPassword);

  LogMessage("get attributes...\n");
  CXmlElement body;
  // An empty error text means the call went through; the answer itself arrives in body.
  std::string error = m_soap.Call(kStatusConfigPath, GetAttributeAction(), m_strGetAttrRequest, body, true);
  if (!error.empty()) {
    const std::string shown = ScannerAnswerForDisplay(error);
    // The scanner's text is passed as an argument and not as the format, since it may contain a
    // '%'.
    LogMessage("? %s", shown.c_str());
    m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_WEB_SERVICE, shown.c_str()));
    return false;
  }
  // The call can succeed and still give no usable body, so this case has its own message, which
  // names the address.
  if (body.IsNull()) {
    m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_UNREADABLE_ANSWER, m_strNetAddr.c_str()));
    return false;
  }
  DeviceAttributes a;
  if (!ReadDeviceAttributes(body, a)) return false;
  // What the device keeps is shown in the about box and the dialogs: cut like any scanner text.
  // The settings are made from the full attributes.
  m_strModelName = ScannerTextForDisplay(a.name);
  m_strVendor = ScannerTextForDisplay(a.vendor);
  m_strServiceId = ScannerTextForDisplay(a.serviceId);
  m_strVersion = ScannerTextForDisplay(a.version);
  m_strSjfiVersion = ScannerTextForDisplay(a.sjfiVersion);
  m_strColorModes = ScannerTextForDisplay(a.colorModes);
  m_strResolutions = ScannerTextForDisplay(a.resolutions);
  m_strDuplex = ScannerTextForDisplay(a.duplex);
  m_strFileFormats = ScannerTextForDisplay(a.fileFormats);
  // Set only once the answer has been read in full; the failures after the reset above leave it
  // false.
  m_bAttributesKnown = true;

  // Use of overlapped scanning starts out equal to the support derived from the job format
  // version. This must be settled before the settings are made, as they take the flag too.
  m_bOverlappedSupport = m_bUseOverlapped = HasOverlappedSupport(m_strSjfiVersion);
  LogMessage("Overlapped support: %s\n", m_bOverlappedSupport ? "true" : "false");
  if (CMySettings* settings = ProductSettings()) ApplyDeviceAttributes(a, m_bOverlappedSupport, *settings);
  return true;
}

// True means that scanning may go on as if the feeder holds paper. A failed query gives false,
// just like an empty feeder; only the log tells them apart, apart from the result recorded for a
// failed call.
bool CMyDevice::QueryFeederStatus() {
  CSettings* settings = GetSettings();
  // Without settings or a paper sensor there is nothing to ask, so the feeder is taken as loaded.
  if (!settings || !settings->m_bPaperDetectable) return true;
  std::string path = m_strTemplateFolder + kScannerStatusTemplate;
  std::string request;
  if (!ReadRequestTemplate(path, request)) {
    ReportTemplateProblem(path);
    return false;
  }
  CXmlElement body;
  std::string error = m_soap.Call(kStatusConfigPath, GetAttributeAction(), request, body, true);
  if (!error.empty()) {
    LogMessage("Error querying device: %s\n", ScannerAnswerForDisplay(error).c_str());
    m_pHost->SetResult(TWCC_BUMMER, TWRC_FAILURE);
    return false;
  }
  if (body.IsNull()) {
    LogMessage("body empty\n");
    return false;
  }
  std::string value;
  // Each answer but kFound returns from inside the switch, so value is valid below it.
  switch (ReadOriginalsInFeeder(body, value)) {
    case FeederAnswer::kNoResponse:
      LogMessage("no GetAttributeResponse node\n");
      return false;
    case FeederAnswer::kNoStatusObject:
      LogMessage("no ...scannerStatus Object\n");
      return false;
    case FeederAnswer::kNoAttribute:
      LogMessage("no DADFOriginalExist attribute\n");
      return false;
    case FeederAnswer::kFound:
      break;
  }
  LogMessage("DADFOriginalExist=%s\n", ScannerTextForDisplay(value).c_str());
  // The comparison uses the full value, not the form shortened for the log, and only the exact
  // text "true" counts as paper present.
  return value == "true";
}

std::string CMyDevice::FormatDeviceInfo() {
  // FormatText takes C-style variable arguments, so the value must go in as a char pointer and not
  // as a std::string.
  auto line = [this](unsigned id, const std::string& value) { return m_pHost->FormatText(id, value.c_str()); };
  std::string text = line(IDS_INFO_ADDRESS, m_strNetAddr) + "\n\n";
  text += line(IDS_INFO_MODEL, m_strModelName) + "\n";
  text += line(IDS_INFO_VENDOR, m_strVendor) + "\n";
  text += line(IDS_INFO_SERVICE_ID, m_strServiceId) + "\n";
  text += line(IDS_INFO_VERSION, m_strVersion) + "\n";
  text += line(IDS_INFO_JOB_FORMAT_VERSION, m_strSjfiVersion) + "\n";
  text += line(IDS_INFO_COLOR_MODES, m_strColorModes) + "\n";
  text += line(IDS_INFO_RESOLUTIONS, m_strResolutions) + "\n";
  text += line(IDS_INFO_DUPLEX, m_strDuplex) + "\n";
  text += line(IDS_INFO_FILE_FORMATS, m_strFileFormats);
  return text;
}
