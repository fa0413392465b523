// The unit settings dialog (CConfigDlg2) under Wine: validation, the connection test against the
// scanner simulators, saving after a failed test, the diagnostic switches and the hidden panel.
#include <gtest/gtest.h>

#include "config/credentials.h"
#include "config/profile.h"
#include "config/win32/config_dlg2.h"
#include "resource_ids.h"
#include "win/config/config_wine_env.h"
#include "win/config/dialog_driver.h"

namespace {
using namespace cfgtest;

// Drives the real modal dialog from a script and judges it by its message boxes, focus, window
// geometry and the values left in the store. Each test hands a script to Run, which opens the
// dialog for one unit and passes on its window once the title is found. The script copies what it
// sees into locals, because the window is gone when Run returns, and the expectations then compare
// them. boxes_ records the message boxes, so a script can wait for a count before it reads the
// effect of a click. Each script ends with a click that closes the dialog, which lets DoModal
// return.
const char kTitle[] = "Talvo Document Scan - Scanner Settings";
// An address of a documentation network (TEST-NET-2): nothing answers there.
const char kUnreachable[] = "198.51.100.1";

class UnitSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStore();
    boxes_.Install();
  }
  void TearDown() override {
    boxes_.Uninstall();
    // One test installs a protector that fails; null takes it out again, so later tests do not
    // inherit the failure.
    SetCredentialProtectorForTest(nullptr);
  }

  // Returns only when the modal dialog has ended, so scripts may hold references to the caller's
  // locals. The first lambda owns the dialog object for the length of DoModal; the second finds
  // the window by its title before it starts the script.
  drv::ModalRun Run(int unit, const std::function<void(HWND)>& script, const std::string& notice = "") {
    return drv::RunModal(
        [&] {
          CConfigDlg2 dialog(unit, nullptr);
          dialog.m_strNotice = notice;
          return dialog.DoModal();
        },
        [&](DWORD thread) { script(drv::WaitDialog(thread, kTitle)); });
  }

  // Replaces all four connection fields, so nothing from an earlier attempt in the same dialog is
  // left; the unit name is not touched.
  static void Fill(HWND dlg, const std::string& address, int port, const std::string& user,
                   const std::string& password) {
    drv::SetText(dlg, IDC_UNIT_ADDRESS, address);
    drv::SetText(dlg, IDC_UNIT_PORT, std::to_string(port));
    drv::SetText(dlg, IDC_UNIT_USER, user);
    drv::SetText(dlg, IDC_UNIT_PASSWORD, password);
  }

  // Presses Test and returns the message box it shows.
  drv::Box Test(HWND dlg) {
    // Counted before the click: if the new box were already in the count, the wait would be for
    // one more that never comes. With 2 boxes so far, it waits for 3.
    size_t before = boxes_.Count();
    drv::Click(dlg, IDC_UNIT_TEST);
    return boxes_.WaitFor(before + 1);
  }

  drv::MessageBoxes boxes_;
};

TEST_F(UnitSettingsTest, EmptyAddressAndPortOutOfRangeAreRefusedWithTheFocusOnTheField) {
  std::string title;
  int focusAfterAddress = 0, focusAfterPort = 0;
  // Answers in the order of the boxes: OK for the empty address, OK for the port, then No and Yes
  // for the two questions about saving.
  boxes_.Install({IDOK, IDOK, IDNO, IDYES});
  drv::ModalRun run = Run(2, [&](HWND dlg) {
    title = drv::Text(dlg);
    drv::SetText(dlg, IDC_UNIT_ADDRESS, "");
    drv::Click(dlg, IDOK);
    boxes_.WaitFor(1);
    focusAfterAddress = drv::FocusedControlId(dlg);
    drv::SetText(dlg, IDC_UNIT_ADDRESS, kUnreachable);
    // One above the highest accepted port, 9999, which is tried below.
    drv::SetText(dlg, IDC_UNIT_PORT, "10000");
    drv::Click(dlg, IDOK);
    boxes_.WaitFor(2);
    focusAfterPort = drv::FocusedControlId(dlg);
    // 9999 passes; the test fails; No keeps the dialog, Yes saves all the same.
    drv::SetText(dlg, IDC_UNIT_PORT, "9999");
    drv::Click(dlg, IDOK);
    boxes_.WaitFor(3);
    // Checked between the two clicks, because the second one saves and would hide a value written
    // after No.
    if (RawText("Unit2", "NetAddr") != "<none>") throw drv::Failure("saved after No");
    drv::Click(dlg, IDOK);
  });
  EXPECT_EQ(run.result, IDOK) << run.Problems();
  EXPECT_EQ(title, kTitle);
  std::vector<drv::Box> boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text, Text(IDS_ERR_ADDRESS_EMPTY));
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<unsigned>(MB_ICONQUESTION));
  EXPECT_EQ(focusAfterAddress, IDC_UNIT_ADDRESS);
  EXPECT_EQ(boxes[1].text, Text(IDS_ERR_PORT_RANGE));
  EXPECT_EQ(focusAfterPort, IDC_UNIT_PORT);
  std::string failed = App().FormatResourceString(IDS_ERR_NO_PING_REPLY, kUnreachable) + Text(IDS_ASK_SAVE_ANYWAY);
  for (int i : {2, 3}) {
    EXPECT_EQ(boxes[i].text, failed);
    EXPECT_EQ(boxes[i].type, static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION));
  }
  EXPECT_EQ(RawText("Unit2", "NetAddr"), kUnreachable);
  EXPECT_EQ(RawNumber("Unit2", "Port"), 9999);
}

TEST_F(UnitSettingsTest, ConnectionTestAgainstTheScanner) {
  int plain = SimPort("PLAIN"), oneObject = SimPort("ONE_OBJECT");
  ASSERT_NE(plain, 0) << "run under with_simulators.py";
  ASSERT_NE(oneObject, 0);
  drv::Box success, wrongPassword, single, unreachable;
  drv::ModalRun run = Run(1, [&](HWND dlg) {
    Fill(dlg, "127.0.0.1", plain, SimUser(), SimPassword());
    success = Test(dlg);
    Fill(dlg, "127.0.0.1", plain, SimUser(), "wrong");
    wrongPassword = Test(dlg);
    Fill(dlg, "127.0.0.1", oneObject, SimUser(), SimPassword());
    single = Test(dlg);
    Fill(dlg, kUnreachable, plain, SimUser(), SimPassword());
    unreachable = Test(dlg);
    drv::Click(dlg, IDCANCEL);
  });
  EXPECT_EQ(run.result, IDCANCEL) << run.Problems();
  EXPECT_EQ(success.text, App().FormatResourceString(IDS_TEST_SUCCEEDED, "Kelvandra", "SSM Simulated Scanner",
                                                     "127.0.0.1", plain));
  EXPECT_EQ(success.caption, kTitle);
  EXPECT_EQ(success.type, static_cast<unsigned>(MB_ICONINFORMATION));
  // Formatted with an empty detail, this is the fixed start of the message. rfind(prefix, 0) == 0
  // means that a text begins with it; a text equal to it has no detail.
  std::string servicePrefix = App().FormatResourceString(IDS_ERR_WEB_SERVICE, "");
  EXPECT_EQ(wrongPassword.text.rfind(servicePrefix, 0), 0u) << wrongPassword.text;
  EXPECT_NE(wrongPassword.text.find("401"), std::string::npos) << wrongPassword.text;
  EXPECT_EQ(single.text, servicePrefix) << "one Object only: the failure has no text of its own";
  EXPECT_EQ(unreachable.text, App().FormatResourceString(IDS_ERR_NO_PING_REPLY, kUnreachable));
  EXPECT_EQ(RawText("Unit1", "NetAddr"), "<none>") << "testing stores nothing";
}

TEST_F(UnitSettingsTest, SavedCredentialsAreProtectedForTheUser) {
  int plain = SimPort("PLAIN_LOW");
  ASSERT_NE(plain, 0);
  drv::ModalRun run = Run(3, [&](HWND dlg) {
    drv::SetText(dlg, IDC_UNIT_NAME, "Back office");
    Fill(dlg, "127.0.0.1", plain, SimUser(), SimPassword());
    drv::Click(dlg, IDOK);
  });
  EXPECT_EQ(run.result, IDOK) << run.Problems();
  // OK tests the connection first; when the scanner answers there is nothing to ask, and the
  // dialog saves without a box.
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(RawText("Unit3", "Name"), "Back office");
  for (const char* value : {"User", "Password"}) {
    std::string stored = RawText("Unit3", value);
    EXPECT_EQ(stored.rfind(kProtectedMarker, 0), 0u) << value << ": " << stored;
    EXPECT_EQ(stored.find(value == std::string("User") ? SimUser() : SimPassword()), std::string::npos);
  }
  // A fresh object, so the password can only have come from the store, through the decoding in
  // Load.
  CDevSettings again;
  again.SetUnit(3);
  again.Load();
  EXPECT_EQ(again.m_strPassword, SimPassword());
}

TEST_F(UnitSettingsTest, ACredentialThatCannotBeProtectedIsNotSavedAndTheUserIsTold) {
  SetCredentialProtectorForTest([](const std::string&, std::string&) { return false; });
  bool stillOpen = false;
  drv::ModalRun run = Run(2, [&](HWND dlg) {
    Fill(dlg, kUnreachable, 80, "operator", "secret");
    drv::Click(dlg, IDOK);
    boxes_.WaitFor(1);
    stillOpen = ::IsWindowVisible(dlg) != 0;
    drv::Click(dlg, IDCANCEL);
  });
  EXPECT_EQ(run.result, IDCANCEL) << run.Problems();
  // Exactly one box: the unreachable address would have brought the question about saving anyway,
  // so the failed protection ends the save before the connection test.
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, Text(IDS_ERR_CREDENTIAL_PROTECT));
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(RawText("Unit2", "NetAddr"), "<none>");
  EXPECT_EQ(RawText("Unit2", "Password"), "<none>");
}

TEST_F(UnitSettingsTest, DiagnosticSwitchesAreWrittenWhenClickedEvenIfCancelled) {
  WriteProfileNumber("Debug", "DetailedLogging", 1);
  // Each start value differs from the expected one, and -2 is neither 0 nor 1, so a script that
  // stops early cannot pass by chance.
  bool retainAtStart = true, detailedAtStart = false;
  long long retainOn = -2, retainOff = -2, detailedOff = -2;
  drv::ModalRun run = Run(1, [&](HWND dlg) {
    retainAtStart = drv::IsChecked(dlg, IDC_UNIT_RETAIN_FILES);
    detailedAtStart = drv::IsChecked(dlg, IDC_UNIT_DETAILED_LOG);
    drv::ClickControl(dlg, IDC_UNIT_RETAIN_FILES);
    // Waits for the store itself before the next click, so that each write is seen on its own:
    // RetainFiles goes 1, 0, 1 and DetailedLogging from 1 to 0.
    drv::WaitUntil([&] { return RawNumber("Debug", "RetainFiles") == 1; }, "RetainFiles 1");
    retainOn = RawNumber("Debug", "RetainFiles");
    drv::ClickControl(dlg, IDC_UNIT_RETAIN_FILES);
    drv::WaitUntil([&] { return RawNumber("Debug", "RetainFiles") == 0; }, "RetainFiles 0");
    retainOff = RawNumber("Debug", "RetainFiles");
    drv::ClickControl(dlg, IDC_UNIT_DETAILED_LOG);
    drv::WaitUntil([&] { return RawNumber("Debug", "DetailedLogging") == 0; }, "DetailedLogging 0");
    detailedOff = RawNumber("Debug", "DetailedLogging");
    // Leaves the switch on before Cancel, so a cancel that put back the starting state would show
    // in the final check.
    drv::ClickControl(dlg, IDC_UNIT_RETAIN_FILES);
    drv::WaitUntil([&] { return RawNumber("Debug", "RetainFiles") == 1; }, "RetainFiles 1 again");
    drv::Click(dlg, IDCANCEL);
  });
  EXPECT_EQ(run.result, IDCANCEL) << run.Problems();
  EXPECT_FALSE(retainAtStart);
  EXPECT_TRUE(detailedAtStart);
  EXPECT_EQ(retainOn, 1);
  EXPECT_EQ(retainOff, 0);
  EXPECT_EQ(detailedOff, 0);
  EXPECT_EQ(RawNumber("Debug", "RetainFiles"), 1);
  EXPECT_EQ(RawText("Unit1", "NetAddr"), "<none>");
}

// Holding Shift for a second does nothing; for about two seconds it shows the panel once, however
// long it is held; releasing and holding again hides it.
TEST_F(UnitSettingsTest, HoldingShiftForAboutTwoSecondsSwitchesTheHiddenPanel) {
  int normal = 0, afterOneSecond = 0, afterLongHold = 0, afterAgain = 0, expanded = 0;
  bool hiddenAtStart = false;
  drv::ModalRun run = Run(1, [&](HWND dlg) {
    normal = drv::WindowWidth(dlg);
    RECT window{}, panel{};
    ::GetWindowRect(dlg, &window);
    ::GetWindowRect(::GetDlgItem(dlg, IDC_UNIT_DIAG_PANEL), &panel);
    // The panel exists from the start but lies beyond the right edge of the window.
    hiddenAtStart = window.right < panel.left;
    // Both edges are screen coordinates, read before the window grows. With the window's left at
    // 100 and the panel's right at 880, the expected width is 880 + 20 - 100 = 800.
    expanded = panel.right + 20 - window.left;
    drv::HoldKey(dlg, VK_SHIFT, 1000);
    ::Sleep(700);
    afterOneSecond = drv::WindowWidth(dlg);
    drv::HoldKey(dlg, VK_SHIFT, 6000);
    afterLongHold = drv::WindowWidth(dlg);
    ::Sleep(700);
    drv::HoldKey(dlg, VK_SHIFT, 2600);
    afterAgain = drv::WindowWidth(dlg);
    drv::Click(dlg, IDCANCEL);
  });
  EXPECT_EQ(run.result, IDCANCEL) << run.Problems();
  EXPECT_TRUE(hiddenAtStart);
  EXPECT_EQ(afterOneSecond, normal);
  EXPECT_EQ(afterLongHold, expanded) << "shown once, however long the key is held";
  EXPECT_EQ(afterAgain, normal);
}

// A notice is shown in its band above the fields; without one the band is left out: the fields,
// the buttons and the panels' bottoms move up by its height, and the dialog is that much shorter.
TEST_F(UnitSettingsTest, WithoutANoticeItsBandIsLeftOut) {
  struct Layout {
    bool noticeVisible = false;
    std::string noticeText;
    RECT notice{}, name{}, ok{}, panel{}, diagPanel{};
    int height = 0;
  };
  auto measure = [](HWND dlg, Layout& out) {
    // Client coordinates, because the two dialogs need not open at the same place on the screen;
    // the RECT is mapped as its two corner points.
    auto at = [dlg](int id) {
      RECT r{};
      ::GetWindowRect(::GetDlgItem(dlg, id), &r);
      ::MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
      return r;
    };
    out.noticeVisible = ::IsWindowVisible(::GetDlgItem(dlg, IDC_UNIT_NOTICE)) != FALSE;
    out.noticeText = drv::ItemText(dlg, IDC_UNIT_NOTICE);
    out.notice = at(IDC_UNIT_NOTICE);
    out.name = at(IDC_UNIT_NAME);
    out.ok = at(IDOK);
    out.panel = at(IDC_UNIT_PANEL);
    out.diagPanel = at(IDC_UNIT_DIAG_PANEL);
    RECT window{};
    ::GetWindowRect(dlg, &window);
    out.height = window.bottom - window.top;
  };
  Layout with, without;
  const std::string notice = "Please enter the address of the scanner.";
  drv::ModalRun first = Run(1, [&](HWND dlg) {
    measure(dlg, with);
    drv::Click(dlg, IDCANCEL);
  }, notice);
  drv::ModalRun second = Run(1, [&](HWND dlg) {
    measure(dlg, without);
    drv::Click(dlg, IDCANCEL);
  });
  EXPECT_EQ(first.result, IDCANCEL) << first.Problems();
  EXPECT_EQ(second.result, IDCANCEL) << second.Problems();
  EXPECT_TRUE(with.noticeVisible);
  EXPECT_EQ(with.noticeText, notice);
  EXPECT_FALSE(without.noticeVisible);
  // Measured from top to top, so it includes the gap under the notice. With tops at 10 and 40 the
  // band is 30, and an OK button at 300 must move to 270.
  const LONG band = with.name.top - with.notice.top;
  // With a band of 0 the shifts below would hold without anything having moved.
  ASSERT_GT(band, 0);
  EXPECT_EQ(without.name.top, with.notice.top) << "the first field takes the band's place";
  EXPECT_EQ(without.ok.top, with.ok.top - band);
  EXPECT_EQ(without.panel.top, with.panel.top);
  EXPECT_EQ(without.panel.bottom, with.panel.bottom - band);
  EXPECT_EQ(without.diagPanel.bottom, with.diagPanel.bottom - band);
  EXPECT_EQ(without.height, with.height - band);
  EXPECT_GT(without.ok.top, without.panel.bottom) << "the buttons stay below the panel";
}

}  // namespace
