/*
 * Walks the parsed answer from GetAttributeResponse to its first Object and picks Attribute
 * elements by their name attribute. The outputs are assigned only after all checks have passed, so
 * on false the caller's strings keep their old contents.
 */
#include "config/device_identity.h"

namespace {
std::string AttributeText(const CXmlElement& object, const char* attributeName) {
  CXmlElement attribute = object.FindChildByAttribute("Attribute", "name", attributeName);
  // The text pointer is tested as well, because a std::string must not be built from null.
  const char* text = attribute.IsNull() ? nullptr : attribute.TextAt(0);
  return text ? text : "";
}
}  // namespace

bool ReadDeviceIdentity(const CXmlElement& body, std::string& name, std::string& vendor) {
  if (body.IsNull()) return false;
  CXmlElement response = body.FindChild("GetAttributeResponse");
  if (response.IsNull()) return false;
  CXmlElement first = response.FindChild("Object", 0);
  if (first.IsNull() || response.FindChild("Object", 1).IsNull()) return false;
  name = AttributeText(first, "Name");
  vendor = AttributeText(first, "Vendor");
  return true;
}
