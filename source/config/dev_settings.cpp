#include "config/dev_settings.h"

#include "config/credentials.h"
#include "config/profile.h"
#include "framework/win_app.h"
#include "platform/resource_text.h"

namespace {
constexpr const char* kFactoryUser = "k-admin";
constexpr const char* kFactoryPassword = "42424";
constexpr const char* kDefaultsSection = "Defaults";
// Stands for a missing value: no stored text holds a control character like this one.
const std::string kMissing = "\x01";

std::string StoredDefault(const char* value, const char* factory) {
  // Only an administrator makes this section; reading it leaves the store as it is.
  std::string stored = PeekProfileText(kDefaultsSection, value, "");
  if (stored.empty()) return factory;
  return ReadCredential(stored, value);
}
}  // namespace

std::string DefaultWebServiceUser() { return StoredDefault("WebServiceUser", kFactoryUser); }
std::string DefaultWebServicePassword() { return StoredDefault("WebServicePassword", kFactoryPassword); }

std::string DefaultUnitName(int unit) {
  std::string caption;
  // Other units, and a process without an application object, get an empty name.
  if (unit == 1 && AfxGetApp()) plat::LoadResourceText(AfxGetApp()->ResourceModule(), 4, caption);
  return caption;
}

CDevSettings::CDevSettings() : m_nUnit(0), m_nPort(80) {}

void CDevSettings::SetUnit(int unit) {
  m_nUnit = unit;
  m_strSection = "Unit" + std::to_string(unit);
}

bool CDevSettings::Load() {
  m_strName = ReadProfileText(m_strSection, "Name", DefaultUnitName(m_nUnit));
  m_strNetAddr = ReadProfileText(m_strSection, "NetAddr", "");
  m_nPort = ReadProfileNumber(m_strSection, "Port", 80);
  // A missing value gives the default; a stored empty value stays empty.
  std::string user = ReadProfileText(m_strSection, "User", kMissing);
  // The mark is compared before ReadCredential runs, since that would take it for scrambled text
  // and the default would be lost.
  m_strUser = user == kMissing ? DefaultWebServiceUser() : ReadCredential(user, "User");
  std::string password = ReadProfileText(m_strSection, "Password", kMissing);
  m_strPassword = password == kMissing ? DefaultWebServicePassword() : ReadCredential(password, "Password");
  return true;
}

bool CDevSettings::Save() {
  WriteProfileText(m_strSection, "Name", m_strName);
  WriteProfileText(m_strSection, "NetAddr", m_strNetAddr);
  WriteProfileNumber(m_strSection, "Port", m_nPort);
  WriteProfileText(m_strSection, "User", ProtectCredential(m_strUser));
  WriteProfileText(m_strSection, "Password", ProtectCredential(m_strPassword));
  return true;
}

bool CDevSettings::Delete() {
  // The empty value name asks for the whole section. The section name must already be set by
  // SetUnit: with both names empty, DeleteProfileEntry clears everything below the application
  // key.
  DeleteProfileEntry(m_strSection, "");
  return Load();
}

bool CDevSettings::IsConfigured() const { return m_nUnit != 0 && !m_strNetAddr.empty() && m_nPort != 0; }
