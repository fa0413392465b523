// CMainDialog2: the scan dialog shown when the application enables the source with its user
// interface (or for the settings only). It shows the scan settings as combo boxes, check boxes and
// scroll bars, writes every change straight into the settings, restores the user's last choices
// when it is shown and saves them when it is closed, and starts the scan when the user confirms.
// The logic lives here, portable; the paper and scale rules are in ui/scan_area.h. The window
// behind it (IScanDialogWindow) is the system's dialog on Windows and a recording stand-in in
// tests; the source that owns it is reached through IScanDialogHost only.
#pragma once
#include <memory>
#include <set>
#include <string>

#include "settings/scan_preferences.h"
#include "ui/main_dlg_base.h"
#include "ui/scan_area.h"

class CGenDevice;
class CMySettings;
class IScanDialogHost;
class IScanDialogWindow;

class CMainDialog2 : public CMainDlgBase, public IPreferenceDialog {
 public:
  // The host outlives the dialog; it is asked for texts, settings and state and runs the scan.
  CMainDialog2(IScanDialogHost* host, CGenDevice* pDevice);
  ~CMainDialog2() override;

  // ---- What the source core calls
  bool Create(plat::WindowHandle parent) override;
  void OnCapabilitySet(int cap) override;
  void EnableForState(int state) override;
  plat::WindowHandle GetSafeHwnd() const override;
  void ShowWindow() override;
  void DestroyWindow() override;
  bool IsWindowVisible() const override;
  bool PreTranslateMessage(plat::Msg* msg) override;

  // ---- What the window calls
  // The window that is being created; it takes the dialog's messages from now on.
  void AttachWindow(IScanDialogWindow* window) { m_pWnd = window; }
  bool OnInitDialog();
  void OnShowWindow(bool show);
  // A WM_COMMAND: buttons, selection changes, the scale box's typing, check boxes. True when
  // handled.
  bool OnCommand(int id, int code);
  void OnHScroll(int code, int position, int scrollBarId);
  void OnVScroll(int code, int position);
  void OnOK();
  void OnCancel();
  void OnAbout();

  // ---- The logic, open to tests
  void UpdateControls();
  // Moves one of the four horizontal scroll bars onto a step of its capability's range and sets
  // the capability to that step.
  void ScrollTo(int cap, int code, int position, int scrollBarId);

  // ---- IPreferenceDialog: what restoring and saving the stored preferences need
  bool WasSetByApplication(int cap) const override { return m_appSetCaps.count(cap) != 0; }
  double CustomWidth() const override;
  double CustomHeight() const override;
  void ShowCustomSize(const std::string& width, const std::string& height) override;

  // The unit's registry section the preferences live in (empty: none are kept).
  std::string PreferenceSection() const;

  CGenDevice* m_pDevice;
  IScanDialogHost* m_pHost;
  CMySettings* m_pSettings = nullptr;
  int m_nSizeUnits;
  // Capabilities the application set (MSG_SET or MSG_RESET) in state 4; never emptied, so a
  // stored preference never overrides one of them.
  std::set<int> m_appSetCaps;

 protected:
  // Creates the window; tests put a window of their own in its place.
  virtual std::unique_ptr<IScanDialogWindow> MakeWindow(plat::WindowHandle parent);

 private:
  std::string Text(unsigned id) const;
  CMySettings& S() const { return *m_pSettings; }
  void FillLists();
  void SetIconOf(int pictureId, int iconId);
  void UpdateSides();
  void UpdateRotation();
  void UpdateScale();
  void UpdatePaperArea();
  void OnPixelTypeSelected();
  void OnPaperSizeSelected();
  void OnScaleChanged(bool selected);
  // The scale bar at a percentage (clamped into its range; nothing for a non-finite value).
  void MoveScaleBar(double percent, bool redraw);
  // Saves the stored preferences after putting an out-of-range scaling back into the range.
  void SavePreferencesNow();
  // OnOK's checks of the custom paper size; false (with the user told) when a box is refused.
  bool AcceptCustomSize();

  std::unique_ptr<IScanDialogWindow> m_window;
  // The last destroyed window's object, kept until the next Create.
  std::unique_ptr<IScanDialogWindow> m_retiredWindow;
  IScanDialogWindow* m_pWnd = nullptr;
  // Positions of the pixel type items (-1 where the scanner does not offer the type).
  int m_nColorItem = -1, m_nBwItem = -1, m_nGrayItem = -1, m_nAutoItem = -1;
  // A scan runs inside OnOK: the dialog takes no second OK or Cancel meanwhile.
  bool m_bScanning = false;
};
