/*
 * Moves the delivery settings between the public fields and the profile store. The credentials
 * pass through ReadCredential on the way in and ProtectCredential on the way out, so the fields
 * hold plain text. Load and Save spell out the same value names separately, so a renamed value has
 * to change in both.
 */
#include "config/client_settings.h"

#include "config/credentials.h"
#include "config/profile.h"

namespace {
constexpr const char* kSection = "Client";
}

CClientSettings::CClientSettings() : m_nFileTransferMode(1), m_nFtpPort(2157) {}

bool CClientSettings::Load() {
  int mode = ReadProfileNumber(kSection, "FileTransferMode", 1);
  // Only a stored 0 selects the shared folder; any other number, such as 7, becomes 1.
  m_nFileTransferMode = (mode == 0) ? 0 : 1;
  m_strPublicFolder = ReadProfileText(kSection, "PublicFolder", "C:\\Public");
  m_strShareName = ReadProfileText(kSection, "ShareName", "Public");
  m_strUserName = ReadCredential(ReadProfileText(kSection, "UserName", ""), "UserName");
  m_strPassword = ReadCredential(ReadProfileText(kSection, "Password", ""), "Password");
  m_nFtpPort = ReadProfileNumber(kSection, "FtpPort", 2157);
  return true;
}

bool CClientSettings::Save() {
  WriteProfileNumber(kSection, "FileTransferMode", m_nFileTransferMode);
  WriteProfileText(kSection, "PublicFolder", m_strPublicFolder);
  WriteProfileText(kSection, "ShareName", m_strShareName);
  WriteProfileText(kSection, "UserName", ProtectCredential(m_strUserName));
  WriteProfileText(kSection, "Password", ProtectCredential(m_strPassword));
  WriteProfileNumber(kSection, "FtpPort", m_nFtpPort);
  return true;
}
