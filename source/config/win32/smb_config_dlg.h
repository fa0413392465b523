// CSmbConfigDlg: the shared folder of this PC that the scanner stores files into, and the account
// the scanner signs in with.
#pragma once
#include <string>

#include "config/client_settings.h"
#include "framework/win32/dialog.h"
#include "net/net_share.h"

class CSmbConfigDlg : public CDialog {
 public:
  // Loads the delivery settings, so that the fields show them.
  explicit CSmbConfigDlg(HWND parent);
  CClientSettings m_clientSettings;
  CShareList m_shares;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;
  bool OnCommand(int id, int code, HWND control) override;

 private:
  void FillShares();
  void OnShareChanged();
};

// Creates the folder and every missing folder above it. True when the path is (now) a folder; false
// when it, or a folder above it, is a file or cannot be created.
bool CreateFolderWithParents(const std::string& path);

// Whether the path names a folder from a drive's root (C:\Scans) or on a network share
// (\\server\share\Scans); relative and drive-relative paths (Scans, \Scans, C:Scans) are not.
bool IsFullFolderPath(const std::string& path);
