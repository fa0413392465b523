#include "config/win32/smb_config_dlg.h"

#include "config/credentials.h"
#include "resource_ids.h"
#include "support/log.h"

namespace {
// Pieces of a long listing, so that the log's message buffer never cuts it.
constexpr size_t kLogPiece = 16 * 1024;

bool IsFolder(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The drive and folder part of a path, without trailing separators ("C:\a\b" gives "C:\a").
std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) {
    // "C:name" lies in the drive's current folder; a bare name in the current folder.
    return path.size() > 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
  }
  std::string parent = path.substr(0, slash);
  while (!parent.empty() && (parent.back() == '\\' || parent.back() == '/')) parent.pop_back();
  return parent;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

bool IsFullFolderPath(const std::string& path) {
  // A drive and its root: "C:\..." (not "C:name", which lies in the drive's current folder).
  const char drive = path.empty() ? 0 : static_cast<char>(path[0] | 0x20);
  if (path.size() >= 3 && drive >= 'a' && drive <= 'z' && path[1] == ':' && IsSeparator(path[2])) return true;
  // A network path: two separators, a server name, one separator and a share name.
  if (path.size() < 5 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return false;
  size_t serverEnd = path.find_first_of("\\/", 2);
  if (serverEnd == std::string::npos || serverEnd == 2) return false;
  size_t share = serverEnd + 1;
  return share < path.size() && !IsSeparator(path[share]);
}

bool CreateFolderWithParents(const std::string& path) {
  if (path.empty()) return false;
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  std::string parent = ParentOf(path);
  // The parent is always shorter than the path, so this ends at the drive or the first folder.
  if (!parent.empty() && parent.size() < path.size() && !CreateFolderWithParents(parent)) return false;
  if (::CreateDirectoryA(path.c_str(), nullptr)) return true;
  return ::GetLastError() == ERROR_ALREADY_EXISTS && IsFolder(path);
}

CSmbConfigDlg::CSmbConfigDlg(HWND parent) : CDialog(IDD_SHARED_FOLDER, parent) { m_clientSettings.Load(); }

void CSmbConfigDlg::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, IDC_SMB_FOLDER, m_clientSettings.m_strPublicFolder);
  DDX_Text(pDX, IDC_SMB_USER, m_clientSettings.m_strUserName);
  DDX_Text(pDX, IDC_SMB_PASSWORD, m_clientSettings.m_strPassword);
}

bool CSmbConfigDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  FillShares();
  CenterWindow();
  return true;
}

void CSmbConfigDlg::FillShares() {
  HWND combo = GetDlgItem(IDC_SMB_SHARES);
  ::SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  std::string raw;
  {
    CWaitCursor wait;
    CNetShare().GetSharedFolders(raw, m_shares);
  }
  if (m_shares.empty()) {
    // The listing goes to the log as it is, never as a format.
    LogMessage("GetSharedFolders returned:\n");
    for (size_t i = 0; i < raw.size(); i += kLogPiece) LogMessage("%s", raw.substr(i, kLogPiece).c_str());
    if (!raw.empty() && raw.back() != '\n') LogMessage("\n");
    ::SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadText(IDS_NO_SHARED_FOLDERS).c_str()));
    ::SendMessageA(combo, CB_SETCURSEL, 0, 0);
    ::EnableWindow(combo, FALSE);
    return;
  }
  for (const CShare& share : m_shares) {
    ::SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(share.m_strName.c_str()));
  }
  // The stored share, found by the combo box's own prefix search; else the first.
  LRESULT found = ::SendMessageA(combo, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(m_clientSettings.m_strShareName.c_str()));
  ::SendMessageA(combo, CB_SETCURSEL, found == CB_ERR ? 0 : found, 0);
  ::EnableWindow(combo, TRUE);
  OnShareChanged();
}

void CSmbConfigDlg::OnShareChanged() {
  LRESULT index = ::SendDlgItemMessageA(m_hWnd, IDC_SMB_SHARES, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR || index < 0 || static_cast<size_t>(index) >= m_shares.size()) return;
  const CShare& share = m_shares[static_cast<size_t>(index)];
  m_clientSettings.m_strShareName = share.m_strName;
  SetItemText(IDC_SMB_FOLDER, share.m_strPath);
}

bool CSmbConfigDlg::OnCommand(int id, int code, HWND) {
  if (id == IDC_SMB_SHARES && code == CBN_SELCHANGE) {
    OnShareChanged();
    return true;
  }
  return false;
}

void CSmbConfigDlg::OnOK() {
  UpdateData(true);
  std::string caption = LoadText(IDS_PRODUCT_CAPTION);
  const std::string& folder = m_clientSettings.m_strPublicFolder;
  if (folder.empty()) {
    ShowMessage(FormatText(IDS_ERR_FOLDER_EMPTY), caption, MB_OK | MB_ICONQUESTION);
    GotoDlgCtrl(IDC_SMB_FOLDER);
    return;
  }
  // A relative path would name a folder below whatever folder the program runs in.
  if (!IsFullFolderPath(folder)) {
    ShowMessage(FormatText(IDS_ERR_FOLDER_NOT_FULL_PATH, folder.c_str()), caption, MB_OK | MB_ICONEXCLAMATION);
    GotoDlgCtrl(IDC_SMB_FOLDER);
    return;
  }
  // Credentials that cannot be protected would be stored empty: nothing is saved, and the user is told.
  if (!CanProtectCredential(m_clientSettings.m_strUserName) || !CanProtectCredential(m_clientSettings.m_strPassword)) {
    ShowMessage(FormatText(IDS_ERR_CREDENTIAL_PROTECT), caption, MB_OK | MB_ICONEXCLAMATION);
    GotoDlgCtrl(IDC_SMB_PASSWORD);
    return;
  }
  if (!IsFolder(folder)) {
    if (ShowMessage(FormatText(IDS_ASK_CREATE_FOLDER, folder.c_str()), caption, MB_YESNO | MB_ICONQUESTION) != IDYES) {
      GotoDlgCtrl(IDC_SMB_FOLDER);
      return;
    }
    if (!CreateFolderWithParents(folder)) {
      LogMessage("CSmbConfigDlg: folder %s could not be created (error %lu).\n", folder.c_str(), ::GetLastError());
      ShowMessage(FormatText(IDS_ERR_CREATE_FOLDER, folder.c_str()), caption, MB_OK | MB_ICONEXCLAMATION);
      return;
    }
  }
  m_clientSettings.Save();
  EndDialog(IDOK);
}
