// TalvoTwainConfig.exe under Wine, beside a copy of the data source with its language libraries, two
// unit copies and the request template: it shows the unit list of the data source and exits with 1
// after OK, 0 after Cancel or the close box.
#include <gtest/gtest.h>

#include "config/credentials.h"
#include "resource_ids.h"
#include "win/config/config_wine_env.h"
#include "win/config/dialog_driver.h"

namespace {
using namespace cfgtest;

// Each test starts the real program as a separate process, with a cleared store and a fresh
// folder, and drives its windows from the test's own thread.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStore();
    dir_ = FreshFolder("launcher");
    for (const char* file : {"TalvoTwainConfig.exe", "pelvor.ds", "pelvorENU.dll", "pelvorDEU.dll", "pelvorLOC.dll",
                             "getattr.xml"}) {
      // A failed copy ends SetUp, and the test body is then not run.
      ASSERT_TRUE(::CopyFileA((ExeDir() + "\\" + file).c_str(), (dir_ + "\\" + file).c_str(), FALSE)) << file;
    }
    // Empty files are enough here, as the extra units are counted by file name.
    WriteFile(dir_ + "\\pelvor2.ds", "");
    WriteFile(dir_ + "\\pelvor3.ds", "");
  }
  void TearDown() override {
    // The handle is null when the program was never started. A wait of 0 only asks whether it has
    // ended, so one still running after a failed test is stopped before the next test.
    if (process_.hProcess) {
      if (::WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) ::TerminateProcess(process_.hProcess, 99);
      ::CloseHandle(process_.hProcess);
      ::CloseHandle(process_.hThread);
    }
  }

  // Starts the program and returns its unit list.
  HWND Launch() {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    std::string exe = dir_ + "\\TalvoTwainConfig.exe";
    // Quoted, so that a folder name with spaces stays part of the program's path.
    std::string line = "\"" + exe + "\"";
    if (!::CreateProcessA(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, dir_.c_str(), &si, &process_)) {
      throw drv::Failure("TalvoTwainConfig.exe did not start");
    }
    return drv::WaitDialog(process_.dwProcessId, "Scanner Configuration", 30000, true);
  }

  DWORD ExitCode() {
    // 0xDEAD stands for a program that did not end in time and cannot be confused with the
    // expected 0 or 1.
    if (::WaitForSingleObject(process_.hProcess, 30000) != WAIT_OBJECT_0) return 0xDEAD;
    DWORD code = 0xDEAD;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  std::string dir_;
  PROCESS_INFORMATION process_{};
};

TEST_F(LauncherTest, ExitsWithOneAfterOk) {
  HWND list = Launch();
  // Read before OK is posted, because the list is gone once the program exits.
  std::vector<std::string> lines = drv::ListLines(list, IDC_UNITS_LIST);
  drv::Click(list, IDOK);
  EXPECT_EQ(ExitCode(), 1u);
  EXPECT_EQ(lines.size(), 3u) << "pelvor.ds, pelvor2.ds and pelvor3.ds";
  ASSERT_FALSE(lines.empty());
  // A line is a tab, the name, a tab and the address; the first unit shows the product caption and
  // has no address yet.
  EXPECT_EQ(lines[0], "\t" + Text(IDS_PRODUCT_CAPTION) + "\t");
}

TEST_F(LauncherTest, ExitsWithZeroAfterCancel) {
  HWND list = Launch();
  drv::Click(list, IDCANCEL);
  EXPECT_EQ(ExitCode(), 0u);
}

TEST_F(LauncherTest, ExitsWithZeroAfterTheCloseBox) {
  HWND list = Launch();
  ::PostMessageA(list, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(ExitCode(), 0u);
}

// A unit added through the program is stored with its credentials protected for the user.
TEST_F(LauncherTest, AddedUnitIsStoredWithProtectedCredentials) {
  int port = SimPort("PLAIN_LOW");
  ASSERT_NE(port, 0) << "run under with_simulators.py";
  HWND list = Launch();
  drv::Click(list, IDC_UNITS_ADD);
  HWND unit = drv::WaitDialog(process_.dwProcessId, "Scanner Settings", 30000, true);
  drv::SetText(unit, IDC_UNIT_ADDRESS, "127.0.0.1");
  drv::SetText(unit, IDC_UNIT_PORT, std::to_string(port));
  drv::SetText(unit, IDC_UNIT_USER, SimUser());
  drv::SetText(unit, IDC_UNIT_PASSWORD, SimPassword());
  drv::Click(unit, IDOK);
  drv::WaitGone(unit, 30000);
  // Index 1 is the second unit. The settings window can be gone before the list shows the new
  // address, so the line is polled.
  drv::WaitUntil([&] { return drv::ListLines(list, IDC_UNITS_LIST).at(1).find("127.0.0.1") != std::string::npos; },
                 "the new unit in the list");
  drv::Click(list, IDOK);
  EXPECT_EQ(ExitCode(), 1u);
  EXPECT_EQ(RawText("Unit2", "NetAddr"), "127.0.0.1");
  EXPECT_EQ(RawText("Unit2", "Name"), Text(IDS_PRODUCT_CAPTION) + " 2");
  for (const char* value : {"User", "Password"}) {
    std::string stored = RawText("Unit2", value);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(stored.rfind(kProtectedMarker, 0), 0u) << value << ": " << stored;
  }
  EXPECT_EQ(RawText("Unit2", "Password").find(SimPassword()), std::string::npos);
  EXPECT_EQ(RawText("Unit2", "User").find(SimUser()), std::string::npos);
}

}  // namespace
