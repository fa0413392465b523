// CClientSettings: how scanned files come back to this PC, shared by all units (section "Client").
#pragma once
#include <string>

class CClientSettings {
 public:
  CClientSettings();
  // Reads the section with its defaults; always true.
  bool Load();
  // Writes the section; always true.
  bool Save();

  int m_nFileTransferMode;  // 0 shared folder, 1 FTP
  std::string m_strPublicFolder;
  std::string m_strShareName;
  std::string m_strUserName;  // plain in memory; stored protected
  std::string m_strPassword;  // plain in memory; stored protected
  int m_nFtpPort;
};
