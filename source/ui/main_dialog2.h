// CMainDialog2: the scan dialog shown when the application enables the source with its user
// interface.
#pragma once
#include "ui/main_dlg_base.h"

class CGenDS;
class CGenDevice;

class CMainDialog2 : public CMainDlgBase {
 public:
  CMainDialog2(CGenDS* pDS, CGenDevice* pDevice);

  bool Create(plat::WindowHandle parent) override;
  void OnCapabilitySet(int cap) override;
  void EnableForState(int state) override;
  plat::WindowHandle GetSafeHwnd() const override { return nullptr; }
  void ShowWindow() override {}
  void DestroyWindow() override {}
  bool IsWindowVisible() const override { return false; }
  bool PreTranslateMessage(plat::Msg*) override { return false; }

 private:
  CGenDS* m_pDS;
  CGenDevice* m_pDevice;
};
