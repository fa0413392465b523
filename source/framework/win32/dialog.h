// Modal dialogs of the framework: a dialog template of the language library, data exchange between
// controls and members, command and message handlers as virtual operations, the wait cursor.
// Windows only.
#pragma once
#include <windows.h>

#include <string>

class CDataExchange {
 public:
  CDataExchange(HWND dialog, bool saveAndValidate) : m_hDlg(dialog), m_bSaveAndValidate(saveAndValidate) {}
  HWND m_hDlg;
  bool m_bSaveAndValidate;  // true: controls to members; false: members to controls
};

// Text of an edit control and a string member.
void DDX_Text(CDataExchange* pDX, int id, std::string& value);
// A number in an edit control: leading spaces, an optional sign and the leading digits count;
// a text without digits reads as 0; a number beyond the int range reads as the nearest limit.
void DDX_Text(CDataExchange* pDX, int id, int& value);

class CDialog {
 public:
  CDialog(unsigned templateId, HWND parent);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Runs the dialog modally; returns the code it ended with (IDOK, IDCANCEL), or -1 when the
  // template cannot be loaded.
  INT_PTR DoModal();
  void EndDialog(int result);
  // Moves data between the controls and the members; false when a control's value was refused.
  bool UpdateData(bool saveAndValidate);

  HWND GetSafeHwnd() const { return m_hWnd; }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  std::string ItemText(int id) const;
  void SetItemText(int id, const std::string& text);
  std::string Title() const;
  void SetTitle(const std::string& text);
  // A message box owned by this dialog (tests put a recorder in its place).
  int ShowMessage(const std::string& text, const std::string& caption, unsigned type);
  // Centres the dialog on its parent (or the screen's work area), kept on the screen.
  void CenterWindow();
  // Puts the small icon of the title bar from an icon of the language library.
  void SetSmallIcon(unsigned iconId);
  // Focus on a control (dialog style: its text selected).
  void GotoDlgCtrl(int id);

 protected:
  // The framework's initialisation: members to controls. True lets the system set the focus.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(CDataExchange* pDX);
  // OK: data exchange, then end with IDOK.
  virtual void OnOK();
  virtual void OnCancel();
  // A WM_COMMAND other than OK and Cancel; true when handled.
  virtual bool OnCommand(int id, int code, HWND control);
  // Any other message; true when handled, with the procedure's result in `result`.
  virtual bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result);
  virtual void OnDestroy();

  HWND m_hWnd = nullptr;
  HWND m_hParent;
  unsigned m_nTemplateId;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  INT_PTR Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
  HICON m_hSmallIcon = nullptr;
};

// Shows the wait cursor for as long as it lives.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;

 private:
  HCURSOR m_hPrevious;
};

// A numbered text of the language library ("" when it does not exist).
std::string LoadText(unsigned id);
// A numbered text formatted printf-style (at most 2000 characters).
std::string FormatText(unsigned id, ...);
