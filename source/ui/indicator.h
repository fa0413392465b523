// Progress indicator state as the source core drives it: its owner dialog, whether it may show
// itself, and hiding it. The window itself belongs to the progress indicator's own module.
#pragma once
#include <string>

class CGenDS;
class CMainDlgBase;

class CIndicator {
 public:
  explicit CIndicator(CGenDS* pDS) : m_pDS(pDS) {}
  virtual ~CIndicator() = default;

  void SetOwner(CMainDlgBase* owner) { m_pOwner = owner; }
  CMainDlgBase* GetOwner() const { return m_pOwner; }
  // Whether the indicator may show itself during the next scan.
  void AllowShow(bool allow) { m_bAllowShow = allow; }
  bool IsShowAllowed() const { return m_bAllowShow; }
  virtual void Hide() { m_bVisible = false; }
  // The line of text under the progress bar.
  virtual void SetText(const std::string& text) { m_strText = text; }
  const std::string& GetText() const { return m_strText; }
  bool IsVisible() const { return m_bVisible; }

 protected:
  CGenDS* m_pDS;
  CMainDlgBase* m_pOwner = nullptr;
  bool m_bAllowShow = false;
  bool m_bVisible = false;
  std::string m_strText;
};
