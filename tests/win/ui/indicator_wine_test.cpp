// The progress indicator's real window under Wine: template 1002 of the English language library,
// the bar only for a range, Cancel (button, Esc, close box) that keeps the window, the large label
// font, and its owner.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "fakes/fake_device_host.h"
#include "platform/messages.h"
#include "resource_ids.h"
#include "ui/indicator.h"
#include "ui/main_dlg_base.h"
#include "win/config/config_wine_env.h"

namespace {
using namespace cfgtest;

// A main dialog that is only a visible top-level window.
class OwnerWindow : public CMainDlgBase {
 public:
  // The predefined STATIC class needs no registration. The window is visible from the start
  // because the ownership test needs a visible main dialog.
  OwnerWindow() {
    m_hwnd = ::CreateWindowExA(0, "STATIC", "Owner", WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
  }
  ~OwnerWindow() override { DestroyWindow(); }
  bool Create(plat::WindowHandle) override { return true; }
  void OnCapabilitySet(int) override {}
  void EnableForState(int) override {}
  // m_hwnd keeps its old value after the window is destroyed, so the handle is checked on each
  // call and null is returned once it is gone.
  plat::WindowHandle GetSafeHwnd() const override { return ::IsWindow(m_hwnd) ? m_hwnd : nullptr; }
  void ShowWindow() override {}
  void DestroyWindow() override {
    // The check makes a second call harmless: the ownership test destroys the window itself, and
    // the destructor calls this again.
    if (::IsWindow(m_hwnd)) ::DestroyWindow(m_hwnd);
  }
  bool IsWindowVisible() const override { return ::IsWindowVisible(m_hwnd) != 0; }
  bool PreTranslateMessage(plat::Msg*) override { return false; }

 private:
  HWND m_hwnd;
};

std::string WindowText(HWND hwnd) {
  char buffer[512] = {};
  ::GetWindowTextA(hwnd, buffer, sizeof buffer);
  return buffer;
}

LONG FontHeight(HWND control) {
  HFONT font = reinterpret_cast<HFONT>(::SendMessageA(control, WM_GETFONT, 0, 0));
  LOGFONTA lf{};
  // 0 means that no height could be read, for instance when the control was never given a font.
  // Otherwise the sign is kept; it is negative when the font was requested by character height.
  if (!font || ::GetObjectA(font, sizeof lf, &lf) != sizeof lf) return 0;
  return lf.lfHeight;
}

class IndicatorWineTest : public ::testing::Test {
 protected:
  // The indicator's host: the English language library of the test program, and a message pump
  // that offers every message to the indicator first.
  FakeIndicatorHost LanguageHost() {
    FakeIndicatorHost host;
    host.textModule = App().ResourceModule();
    // The lambda captures the fixture, not the local host, so it stays valid when the host is
    // returned. It uses ind_, which is not yet constructed at that point, so it must not run
    // before the fixture is complete.
    host.onPump = [this] {
      plat::Msg msg;
      while (plat::PeekNextMessage(msg)) {
        if (!ind_.PreTranslateMessage(&msg)) plat::DispatchMsg(msg);
      }
    };
    return host;
  }
  // Declared before ind_, which receives its address: members are built in this order and
  // destroyed in reverse.
  FakeIndicatorHost host_ = LanguageHost();
  CIndicator ind_{&host_};
  HWND Hwnd() { return static_cast<HWND>(ind_.GetSafeHwnd()); }
  HWND Item(int id) { return ::GetDlgItem(Hwnd(), id); }
};

TEST_F(IndicatorWineTest, EmptyRangeShowsTheMessageInTheLargeFontWithoutABar) {
  ind_.SetRange(0, 0);
  ind_.SetText("Waiting for the scanner...");
  ind_.Show();
  ASSERT_NE(Hwnd(), nullptr);
  EXPECT_TRUE(::IsWindowVisible(Hwnd()));
  EXPECT_FALSE(::IsWindowVisible(Item(IDC_PROGRESS_BAR)));
  EXPECT_EQ(WindowText(Item(IDC_PROGRESS_TEXT)), "Waiting for the scanner...");
  EXPECT_EQ(WindowText(Hwnd()), Text(IDS_PRODUCT_CAPTION));
  LONG label = FontHeight(Item(IDC_PROGRESS_TEXT)), button = FontHeight(Item(IDCANCEL));
  ASSERT_NE(button, 0);
  // Integer arithmetic that truncates toward zero: a button height of -11 expects a label height
  // of -16.
  EXPECT_EQ(label, button * 3 / 2);
  ind_.SetText("Transferring page 2 (2 received)...");
  EXPECT_EQ(WindowText(Item(IDC_PROGRESS_TEXT)), "Transferring page 2 (2 received)...");
}

TEST_F(IndicatorWineTest, RangeShowsTheBarWithRoundedClampedPositions) {
  ind_.SetRange(10, 20);
  ind_.Show();
  ASSERT_NE(Hwnd(), nullptr);
  EXPECT_TRUE(::IsWindowVisible(Item(IDC_PROGRESS_BAR)));
  PBRANGE range{};
  ::SendMessageA(Item(IDC_PROGRESS_BAR), PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 100);
  // The 10 and 20 only make the range non-empty. The bar itself runs from 0 to 100 and positions
  // are not rescaled: 55.5 rounds to 56, and 500 is clamped to 100.
  ind_.SetPos(55.5);
  EXPECT_EQ(::SendMessageA(Item(IDC_PROGRESS_BAR), PBM_GETPOS, 0, 0), 56);
  ind_.SetPos(500);
  EXPECT_EQ(::SendMessageA(Item(IDC_PROGRESS_BAR), PBM_GETPOS, 0, 0), 100);
  // An empty range afterwards hides the bar again.
  ind_.SetRange(0, 0);
  ind_.Show();
  EXPECT_FALSE(::IsWindowVisible(Item(IDC_PROGRESS_BAR)));
}

// The application object's own indicator: its window's keys reach it through the message pump.
TEST_F(IndicatorWineTest, CancelButtonEscAndCloseBoxClearRunningAndKeepTheWindow) {
  CIndicator& ind = App().m_indicator;
  ind.AllowShow(true);
  ind.SetRange(0, 0);
  ind.Show();
  HWND hwnd = static_cast<HWND>(ind.GetSafeHwnd());
  ASSERT_NE(hwnd, nullptr);
  HWND cancel = ::GetDlgItem(hwnd, IDCANCEL);
  ::PostMessageA(cancel, BM_CLICK, 0, 0);
  // The click was only posted, so it is still queued here. SetPos pumps messages, which delivers
  // it, and then returns false because the run was cancelled.
  EXPECT_FALSE(ind.SetPos(0)) << "Cancel button";
  EXPECT_TRUE(::IsWindowVisible(hwnd));
  // Sets the running flag again; otherwise the next SetPos would return false whether or not Esc
  // worked.
  ind.Start();
  EXPECT_TRUE(ind.m_bRunning);
  ::SetFocus(cancel);
  ::PostMessageA(cancel, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(ind.SetPos(0)) << "Esc";
  EXPECT_TRUE(::IsWindowVisible(hwnd));
  ind.Start();
  ::PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(ind.SetPos(0)) << "close box";
  EXPECT_TRUE(::IsWindow(hwnd));
  EXPECT_TRUE(::IsWindowVisible(hwnd));
  // This indicator belongs to the shared application object, so it is left hidden and running for
  // whatever uses it next.
  ind.Hide();
  ind.Start();
}

TEST_F(IndicatorWineTest, NotAllowedToShowKeepsTheWindowUncreated) {
  ind_.AllowShow(false);
  ind_.SetText("hidden");
  ind_.Show();
  // The window is made by the first Show that is allowed, not by SetText. Once it exists,
  // withdrawing permission hides it but does not destroy it.
  EXPECT_EQ(Hwnd(), nullptr);
  EXPECT_FALSE(ind_.IsVisible());
  ind_.AllowShow(true);
  ind_.Show();
  ASSERT_NE(Hwnd(), nullptr);
  ind_.AllowShow(false);
  EXPECT_FALSE(::IsWindowVisible(Hwnd()));
}

TEST_F(IndicatorWineTest, OwnedByTheVisibleMainDialogAndGoneWithIt) {
  OwnerWindow owner;
  ASSERT_NE(owner.GetSafeHwnd(), nullptr);
  ind_.SetOwner(&owner);
  ind_.Show();
  ASSERT_NE(Hwnd(), nullptr);
  EXPECT_EQ(::GetWindow(Hwnd(), GW_OWNER), owner.GetSafeHwnd());
  // The owner can be changed while the window exists; the same window loses its owner and gets it
  // back.
  ind_.SetOwner(nullptr);
  EXPECT_EQ(::GetWindow(Hwnd(), GW_OWNER), nullptr);
  ind_.SetOwner(&owner);
  EXPECT_EQ(::GetWindow(Hwnd(), GW_OWNER), owner.GetSafeHwnd());

  // The handle is saved because Hwnd() is asked anew each time and can't be relied on for the old
  // window. Windows destroys owned windows together with their owner.
  HWND first = Hwnd();
  owner.DestroyWindow();
  EXPECT_FALSE(::IsWindow(first)) << "destroyed with its owner";
  EXPECT_FALSE(ind_.HasWindow());
  ind_.Show();
  ASSERT_NE(Hwnd(), nullptr) << "made again when needed";
  EXPECT_TRUE(::IsWindowVisible(Hwnd()));
  // The owner object is still set, but its GetSafeHwnd now returns null, so the new window has no
  // owner.
  EXPECT_EQ(::GetWindow(Hwnd(), GW_OWNER), nullptr);
}

}  // namespace
