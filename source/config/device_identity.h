// The scanner's name and maker from its answer to the connection test's GetAttribute request.
#pragma once
#include <string>

#include "net/xml_element.h"

// Reads the "Name" and "Vendor" attributes of the answer's first Object (missing attributes give
// empty texts). False when the body has no GetAttributeResponse or that has fewer than two Objects.
bool ReadDeviceIdentity(const CXmlElement& body, std::string& name, std::string& vendor);
