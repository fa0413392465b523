#include "platform/sockets.h"

#include "config/win32/unit_dlg.h"

#include "config/dev_settings.h"
#include "config/unit_count.h"
#include "config/win32/config_dlg2.h"
#include "config/win32/ftp_config_dlg.h"
#include "config/win32/smb_config_dlg.h"
#include "resource_ids.h"

namespace {
// A folder with a matching name does not count as a unit copy.
bool FileThere(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string SystemFile(UINT (WINAPI* folder)(LPSTR, UINT), const char* name) {
  char path[MAX_PATH];
  UINT n = folder(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  return std::string(path, n) + "\\" + name;
}

std::vector<std::string> SystemSourceManagers() {
  // A 32-bit program's system folder is the 32-bit one (SysWOW64) on 64-bit Windows.
  std::vector<std::string> files{SystemFile(::GetSystemDirectoryA, "TWAINDSM.DLL")};
#ifndef _WIN64
  files.push_back(SystemFile(::GetWindowsDirectoryA, "TWAIN_32.DLL"));
#endif
  return files;
}

#ifdef _WIN64
constexpr unsigned kNoSourceManagerText = IDS_NO_SOURCE_MANAGER_64;
#else
constexpr unsigned kNoSourceManagerText = IDS_NO_SOURCE_MANAGER_32;
#endif

// The name a unit gets when it is added or first edited: the caption and its number.
std::string NewUnitName(int unit) { return LoadText(IDS_PRODUCT_CAPTION) + " " + std::to_string(unit); }
}  // namespace

CUnitDlg::CUnitDlg(HWND parent)
    : CDialog(IDD_UNIT_LIST, parent), m_nUnitCount(CountUnits()), m_sourceManagerFiles(SystemSourceManagers()) {}

CUnitDlg::CUnitDlg(HWND parent, const std::string& dataSourcePath)
    : CDialog(IDD_UNIT_LIST, parent),
      m_nUnitCount(CountUnitCopies(dataSourcePath, FileThere)),
      m_sourceManagerFiles(SystemSourceManagers()) {}

// Winsock, started for the connection tests, stops with the dialog.
CUnitDlg::~CUnitDlg() = default;

bool CUnitDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetSmallIcon(IDI_CONFIGURATION);
  m_sockets = std::make_unique<plat::SocketLibrary>();
  if (!m_sockets->ok()) {
    ShowMessage(FormatText(IDS_ERR_NETWORK_START), Title(), MB_OK | MB_ICONEXCLAMATION);
  }
  m_clientSettings.Load();
  FillUnitList();
  ::SendDlgItemMessageA(m_hWnd, IDC_UNITS_LIST, LB_SETCURSEL, 0, 0);
  UpdateButtons();

  HWND combo = GetDlgItem(IDC_UNITS_DELIVERY);
  ::SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  for (unsigned id : {IDS_DELIVERY_SHARED_FOLDER, IDS_DELIVERY_FTP}) {
    ::SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadText(id).c_str()));
  }
  ::SendMessageA(combo, CB_SETCURSEL, m_clientSettings.m_nFileTransferMode == 0 ? 0 : 1, 0);

  bool sourceManager = false;
  for (const std::string& file : m_sourceManagerFiles) sourceManager |= !file.empty() && FileThere(file);
  if (!sourceManager) SetItemText(IDC_UNITS_DSM_NOTICE, LoadText(kNoSourceManagerText));
  return true;
}

void CUnitDlg::OnOK() { EndDialog(IDOK); }

void CUnitDlg::FillUnitList() {
  HWND list = GetDlgItem(IDC_UNITS_LIST);
  // LB_RESETCONTENT clears the selection, so it is remembered here and restored after the refill.
  LRESULT selected = ::SendMessageA(list, LB_GETCURSEL, 0, 0);
  ::SendMessageA(list, LB_RESETCONTENT, 0, 0);
  INT tabs[2] = {4, 136};
  ::SendMessageA(list, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(tabs));
  int unnamed = 0;
  for (int n = 1; n <= m_nUnitCount; ++n) {
    CDevSettings unit;
    unit.SetUnit(n);
    unit.Load();
    // Free slots get a line too; leaving them out would shift the later lines and break the step
    // from line index to unit number.
    std::string line = "\t" + unit.m_strName + "\t" + unit.m_strNetAddr;
    ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    if (unit.m_strName.empty()) ++unnamed;
  }
  if (selected != LB_ERR) ::SendMessageA(list, LB_SETCURSEL, selected, 0);
  ::EnableWindow(GetDlgItem(IDC_UNITS_ADD), unnamed > 0);
}

void CUnitDlg::UpdateButtons() {
  bool selected = SelectedUnit() != 0;
  ::EnableWindow(GetDlgItem(IDC_UNITS_PROPERTIES), selected);
  ::EnableWindow(GetDlgItem(IDC_UNITS_REMOVE), selected);
}

int CUnitDlg::SelectedUnit() const {
  LRESULT index = ::SendDlgItemMessageA(m_hWnd, IDC_UNITS_LIST, LB_GETCURSEL, 0, 0);
  // No selection gives LB_ERR and thus 0. With three units, index 2 gives unit 3.
  if (index == LB_ERR || index < 0 || index >= m_nUnitCount) return 0;
  return static_cast<int>(index) + 1;
}

void CUnitDlg::OnAddUnit() {
  // The first free slot: a unit without a name.
  CDevSettings unit;
  int free = 0;
  for (int n = 1; n <= m_nUnitCount && free == 0; ++n) {
    unit.SetUnit(n);
    unit.Load();
    if (unit.m_strName.empty()) free = n;
  }
  if (free == 0) return;
  unit.m_strName = NewUnitName(free);
  // Saved before the dialog opens, because CConfigDlg2 loads the unit from storage itself and
  // would not show the new name otherwise.
  unit.Save();

  CConfigDlg2 dlg(free, m_hWnd);
  dlg.m_strNotice.clear();
  if (dlg.DoModal() == IDOK) {
    FillUnitList();
    ::SendDlgItemMessageA(m_hWnd, IDC_UNITS_LIST, LB_SETCURSEL, free - 1, 0);
  } else {
    // A cancelled addition leaves nothing behind.
    unit.Delete();
  }
  UpdateButtons();
}

void CUnitDlg::OnEditUnit() {
  int n = SelectedUnit();
  if (n == 0) return;
  CDevSettings unit;
  unit.SetUnit(n);
  unit.Load();
  // A free slot can be selected and opened as well. It is named and saved first, so that the
  // dialog's own load finds the name.
  if (unit.m_strName.empty()) {
    unit.m_strName = NewUnitName(n);
    unit.Save();
  }
  CConfigDlg2 dlg(n, m_hWnd);
  if (dlg.DoModal() == IDOK) FillUnitList();
}

void CUnitDlg::OnRemoveUnit() {
  int n = SelectedUnit();
  if (n == 0) return;
  CDevSettings unit;
  unit.SetUnit(n);
  unit.Load();
  if (ShowMessage(FormatText(IDS_ASK_REMOVE_UNIT, unit.m_strName.c_str()), Title(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  // The slot is free again; its port and credentials stay stored, and so does its file copy.
  unit.m_strName.clear();
  unit.m_strNetAddr.clear();
  // With its name empty the slot counts as unnamed, so the refill below enables the Add button.
  unit.Save();
  FillUnitList();
}

void CUnitDlg::OnDeliveryChanged() {
  LRESULT index = ::SendDlgItemMessageA(m_hWnd, IDC_UNITS_DELIVERY, CB_GETCURSEL, 0, 0);
  if (index != 0 && index != 1) return;
  // The index doubles as the stored mode, so the order in which OnInitDialog adds the entries
  // matters: 0 is the shared folder, 1 is FTP.
  m_clientSettings.m_nFileTransferMode = static_cast<int>(index);
  m_clientSettings.Save();
}

// The nested dialogs edit their own CClientSettings. Without the reload after OK, the next
// OnDeliveryChanged would save this dialog's older values over the new ones.
void CUnitDlg::OnDeliverySettings() {
  LRESULT index = ::SendDlgItemMessageA(m_hWnd, IDC_UNITS_DELIVERY, CB_GETCURSEL, 0, 0);
  INT_PTR result;
  if (index == 0) {
    CSmbConfigDlg dlg(m_hWnd);
    result = dlg.DoModal();
  } else {
    CFtpConfigDlg dlg(m_hWnd);
    result = dlg.DoModal();
  }
  // The settings dialog has saved them.
  if (result == IDOK) m_clientSettings.Load();
}

bool CUnitDlg::OnCommand(int id, int code, HWND) {
  switch (id) {
    case IDC_UNITS_ADD:
      if (code != BN_CLICKED) return false;
      OnAddUnit();
      return true;
    case IDC_UNITS_PROPERTIES:
      if (code != BN_CLICKED) return false;
      OnEditUnit();
      return true;
    case IDC_UNITS_REMOVE:
      if (code != BN_CLICKED) return false;
      OnRemoveUnit();
      return true;
    case IDC_UNITS_DELIVERY_SETTINGS:
      if (code != BN_CLICKED) return false;
      OnDeliverySettings();
      return true;
    case IDC_UNITS_LIST:
      if (code == LBN_SELCHANGE) {
        UpdateButtons();
        return true;
      }
      if (code == LBN_DBLCLK) {
        // OnEditUnit checks the selection itself, so a double-click without a selected line does
        // nothing.
        OnEditUnit();
        return true;
      }
      return false;
    case IDC_UNITS_DELIVERY:
      if (code != CBN_SELCHANGE) return false;
      OnDeliveryChanged();
      return true;
    default:
      return false;
  }
}
