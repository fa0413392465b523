// CDevSettings: one unit's connection to its scanner, stored in section "Unit<n>".
#pragma once
#include <string>

class CDevSettings {
 public:
  CDevSettings();

  // Selects the unit (1-based); loads nothing.
  void SetUnit(int unit);
  // Reads the unit's values with their defaults; always true.
  bool Load();
  // Writes the unit's values; always true, whatever the registry answered.
  bool Save();
  // Removes the unit's section (and everything below it), then loads the defaults.
  bool Delete();
  // A unit is configured when it has a number, an address and a port.
  bool IsConfigured() const;

  int m_nUnit;
  std::string m_strSection;
  std::string m_strName;
  std::string m_strNetAddr;
  int m_nPort;
  std::string m_strUser;      // plain in memory; stored protected
  std::string m_strPassword;  // plain in memory; stored protected
};

// The web-service credentials a unit starts with: the factory defaults of the scanners' management
// service, unless section "Defaults" of the unit store names others ("WebServiceUser",
// "WebServicePassword", stored like every credential).
std::string DefaultWebServiceUser();
std::string DefaultWebServicePassword();
// The caption text that names unit 1 by default (text resource 4 of the language library).
std::string DefaultUnitName(int unit);
