// CUnitDlg: the unit list behind the configuration entry. Units are added, edited and removed here,
// and the PC-wide delivery kind (shared folder or FTP) is chosen; every change is stored as soon as
// it is confirmed.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "config/client_settings.h"
#include "framework/win32/dialog.h"

namespace plat {
class SocketLibrary;
}

class CUnitDlg : public CDialog {
 public:
  // Counts the units beside this data source file.
  explicit CUnitDlg(HWND parent);
  // Counts the units beside the given data source file.
  CUnitDlg(HWND parent, const std::string& dataSourcePath);
  ~CUnitDlg() override;

  // Rebuilds the list: one line per unit, tab, name, tab, network address.
  void FillUnitList();
  // Properties and Remove need a selected line.
  void UpdateButtons();

  int m_nUnitCount;
  CClientSettings m_clientSettings;
  // The TWAIN source manager files that applications of this build's architecture load (the system's
  // TWAINDSM.DLL; for 32-bit ones also TWAIN_32.DLL in the Windows folder). When none exists, the
  // list says that no application can see these sources.
  std::vector<std::string> m_sourceManagerFiles;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id, int code, HWND control) override;

 private:
  void OnAddUnit();
  void OnEditUnit();
  void OnRemoveUnit();
  void OnDeliveryChanged();
  void OnDeliverySettings();
  int SelectedUnit() const;  // 1-based; 0 when no line is selected
  std::unique_ptr<plat::SocketLibrary> m_sockets;
};
