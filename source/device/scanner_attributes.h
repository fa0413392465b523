// The scanner's attributes as its GetAttribute answer gives them, and what they mean for the
// settings.
#pragma once
#include <string>

#include "net/xml_element.h"

class CMySettings;

// The scanner-status object that tells whether originals lie in the document feeder.
constexpr char kScannerStatusObject[] = "urn:kelvandra:names:ssm:1.0:management:scannerStatus";

struct DeviceAttributes {
  // The device description (the answer's first Object).
  std::string name, vendor, serviceId, version, sjfiVersion;
  // The scan abilities (its second Object).
  std::string colorModes, resolutions, duplex, fileFormats;
};

// Reads the attributes from the answer's body element. False when the body is not "env:Body" or
// holds no GetAttributeResponse; missing objects, attributes or texts give empty values.
bool ReadDeviceAttributes(const CXmlElement& body, DeviceAttributes& out);

// Overlapped processing (and with it bleed-through removal, paper detection and the automatic
// paper source) comes with version 3.0.10 of the job interface. A version that does not start
// with three numbers separated by points counts as without it.
bool HasOverlappedSupport(const std::string& sjfiVersion);

// The highest resolution: the number the Resolution attribute starts with, 0 when it has none.
int LeadingResolution(const std::string& resolutions);

// Makes the settings offer what the scanner can do.
void ApplyDeviceAttributes(const DeviceAttributes& attributes, bool overlapped, CMySettings& settings);

// Where the DADFOriginalExist value of a feeder status answer was found.
enum class FeederAnswer { kFound, kNoResponse, kNoStatusObject, kNoAttribute };
// Finds the DADFOriginalExist text in the body of a feeder status answer.
FeederAnswer ReadOriginalsInFeeder(const CXmlElement& body, std::string& value);
