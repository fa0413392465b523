#include "device/scanner_attributes.h"

#include <climits>

#include "settings/capability_types.h"
#include "settings/my_settings.h"
#include "support/log.h"

namespace {

std::string FirstText(const CXmlElement& element) {
  const char* text = element.TextAt(0);
  return text ? text : "";
}

std::string AttributeValue(const CXmlElement& object, const char* name) {
  if (object.IsNull()) return "";
  return FirstText(object.FindChildByAttribute("Attribute", "name", name));
}

bool EqualsIgnoringCase(const std::string& a, const char* b) { return XmlNameEquals(a.c_str(), b); }

// Reads an unsigned decimal number at `at`; false when there is no digit there.
// Numbers beyond UINT_MAX read as UINT_MAX.
bool ReadNumber(const std::string& text, size_t& at, unsigned long long& value) {
  size_t start = at;
  value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + static_cast<unsigned long long>(text[at] - '0');
    if (value > UINT_MAX) value = UINT_MAX;
    ++at;
  }
  return at > start;
}

}  // namespace

bool ReadDeviceAttributes(const CXmlElement& body, DeviceAttributes& out) {
  out = DeviceAttributes();
  if (body.IsNull() || !body.Name() || !XmlNameEquals(body.Name(), "env:Body")) return false;
  CXmlElement response = body.FindChild("GetAttributeResponse");
  if (response.IsNull()) return false;
  CXmlElement device = response.FindChild("Object", 0);
  CXmlElement scan = response.FindChild("Object", 1);
  out.name = AttributeValue(device, "Name");
  out.vendor = AttributeValue(device, "Vendor");
  out.serviceId = AttributeValue(device, "ServiceIdentifier");
  out.version = AttributeValue(device, "Version");
  out.sjfiVersion = AttributeValue(device, "SJFIVersion");
  out.colorModes = AttributeValue(scan, "ColorMode");
  out.resolutions = AttributeValue(scan, "Resolution");
  out.duplex = AttributeValue(scan, "Duplex");
  out.fileFormats = AttributeValue(scan, "FileFormat");
  return true;
}

bool HasOverlappedSupport(const std::string& version) {
  size_t at = version.find_first_not_of(" \t");
  if (at == std::string::npos) return false;
  unsigned long long major, minor, patch;
  if (!ReadNumber(version, at, major) || at >= version.size() || version[at++] != '.') return false;
  if (!ReadNumber(version, at, minor) || at >= version.size() || version[at++] != '.') return false;
  if (!ReadNumber(version, at, patch)) return false;
  return major > 3 || (major == 3 && minor > 0) || (major == 3 && minor == 0 && patch >= 10);
}

int LeadingResolution(const std::string& resolutions) {
  size_t at = resolutions.find_first_not_of(" \t");
  unsigned long long n = 0;
  if (at == std::string::npos || !ReadNumber(resolutions, at, n)) return 0;
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

void ApplyDeviceAttributes(const DeviceAttributes& a, bool overlapped, CMySettings& s) {
  if (overlapped) {
    s.SetFeederSupport(true, true, true);
    s.RegisterCustomCap(CUSTCAP_BLEEDTHRUREMOVAL, TWTY_BOOL, kSetOneValue);
    s.RegisterCustomCap(CUSTCAP_AUTOPAPERSOURCE, TWTY_BOOL, kSetOneValue);
  } else {
    s.m_bPaperDetectable = false;
    s.m_bAutoPaperSource = true;
  }
  s.m_bColorCapable = EqualsIgnoringCase(a.colorModes, "color");
  int dpi = LeadingResolution(a.resolutions);
  if (dpi > 0) {
    s.SetNativeResolution(dpi, dpi, TWUN_INCHES);
    s.SetResolution(dpi < 300 ? dpi : 300, TWUN_INCHES);
  } else {
    // A native resolution of 0 dpi would be no resolution at all: it stays unknown, and the
    // current one stays as it is.
    LogMessage("Resolution attribute \"%s\" names no resolution.\n", a.resolutions.c_str());
  }
  s.SetDuplexSupport(a.duplex == "true");
}

FeederAnswer ReadOriginalsInFeeder(const CXmlElement& body, std::string& value) {
  value.clear();
  CXmlElement response = body.FindChild("GetAttributeResponse");
  if (response.IsNull()) return FeederAnswer::kNoResponse;
  CXmlElement status = response.FindChildByAttribute("Object", "name", kScannerStatusObject);
  if (status.IsNull()) return FeederAnswer::kNoStatusObject;
  CXmlElement attribute = status.FindChildByAttribute("Attribute", "name", "DADFOriginalExist");
  if (attribute.IsNull()) return FeederAnswer::kNoAttribute;
  value = FirstText(attribute);
  return FeederAnswer::kFound;
}
