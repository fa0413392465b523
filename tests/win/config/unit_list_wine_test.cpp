// The unit list (CUnitDlg) under Wine: units counted from the data source copies beside it, Add,
// Properties, Remove and the delivery choice, each checked in the registry afterwards; the notice when
// no TWAIN source manager is installed.
#include <gtest/gtest.h>

#include "config/client_settings.h"
#include "config/dev_settings.h"
#include "config/win32/unit_dlg.h"
#include "resource_ids.h"
#include "win/config/config_wine_env.h"
#include "win/config/dialog_driver.h"

namespace {
using namespace cfgtest;

// Opens the unit list on folders of made-up data source files and checks what it shows and what it
// leaves in the registry. The number of units follows from the numbered copies beside pelvor.ds,
// counted from 2 up to the first gap, while names and addresses come from the sections Unit1,
// Unit2 and so on. A line reads tab, name, tab, address, so a free slot is just two tabs. Scripts
// run on a second thread and wait for a nested dialog to go before they use the list again.
const char kListTitle[] = "Scanner Configuration";
const char kUnitTitle[] = "Scanner Settings";

// The recorder answers IDOK unless told otherwise, so a test that expects a question installs its
// own answers before it opens the list.
class UnitListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStore();
    boxes_.Install();
  }
  void TearDown() override { boxes_.Uninstall(); }

  // A folder holding the data source file and empty copies for the given unit numbers.
  std::string DataSourceWithCopies(std::initializer_list<int> copies, int upTo = 0) {
    // The folder is emptied on each call, so copies made by an earlier test cannot be counted.
    std::string folder = FreshFolder("units");
    WriteFile(folder + "\\pelvor.ds", "");
    // The two ways of asking for copies can be combined: {99} with upTo 98 makes copy 99 here and
    // copies 2 to 98 in the next loop. With the default of 0 that loop makes none.
    for (int n : copies) WriteFile(folder + "\\pelvor" + std::to_string(n) + ".ds", "");
    for (int n = 2; n <= upTo; ++n) WriteFile(folder + "\\pelvor" + std::to_string(n) + ".ds", "");
    return folder + "\\pelvor.ds";
  }

  // Constructs a new dialog for each run on the thread that shows it, and hands the script the
  // list window once it is visible and enabled.
  drv::ModalRun Run(const std::string& dataSource, const std::function<void(HWND)>& script) {
    return drv::RunModal([&] { return CUnitDlg(nullptr, dataSource).DoModal(); },
                         [&](DWORD thread) { script(drv::WaitDialog(thread, kListTitle)); });
  }

  static std::string Caption() { return Text(IDS_PRODUCT_CAPTION); }

  drv::MessageBoxes boxes_;
};

TEST_F(UnitListTest, OnlyTheDataSourceFileIsOneUnitUnderTheCaption) {
  std::string ds = DataSourceWithCopies({});
  std::vector<std::string> lines;
  // The flags start as the opposite of what is expected, so a script that fails before reading
  // them cannot pass by accident.
  bool add = true, properties = false, remove = false;
  drv::ModalRun run = Run(ds, [&](HWND list) {
    lines = drv::ListLines(list, IDC_UNITS_LIST);
    add = drv::IsEnabled(list, IDC_UNITS_ADD);
    properties = drv::IsEnabled(list, IDC_UNITS_PROPERTIES);
    remove = drv::IsEnabled(list, IDC_UNITS_REMOVE);
    drv::Click(list, IDOK);
  });
  EXPECT_EQ(run.result, IDOK) << run.Problems();
  // Unit 1 without a stored name is shown under the product caption, and its address is empty. The
  // caption is only a default for display, as the missing Name value below confirms.
  EXPECT_EQ(lines, std::vector<std::string>{"\t" + Caption() + "\t"});
  EXPECT_FALSE(add) << "unit 1 has its default name: no free slot";
  EXPECT_TRUE(properties);
  EXPECT_TRUE(remove);
  EXPECT_TRUE(KeyExists("Unit1")) << "listing reads the unit";
  EXPECT_EQ(RawText("Unit1", "Name"), "<none>") << "listing stores nothing";
}

// Copy 4 is missing, so counting stops at 3 and copy 5 is ignored. Units 2 and 3 have no name and
// are therefore free slots, which enables Add.
TEST_F(UnitListTest, CopiesTwoAndThreeButNotFourMakeThreeUnits) {
  std::string ds = DataSourceWithCopies({2, 3, 5});
  std::vector<std::string> lines;
  bool add = false;
  drv::ModalRun run = Run(ds, [&](HWND list) {
    lines = drv::ListLines(list, IDC_UNITS_LIST);
    add = drv::IsEnabled(list, IDC_UNITS_ADD);
    drv::Click(list, IDCANCEL);
  });
  EXPECT_EQ(run.result, IDCANCEL) << run.Problems();
  EXPECT_EQ(lines, (std::vector<std::string>{"\t" + Caption() + "\t", "\t\t", "\t\t"}));
  EXPECT_TRUE(add);
  // Listing a unit creates its key, so a missing key shows that unit 4 was not even read.
  EXPECT_FALSE(KeyExists("Unit4"));
}

// Copies 2 to 99 exist without a gap, yet the list ends at 98: the upper limit stops the count
// here, not a missing file.
TEST_F(UnitListTest, NinetyEightCopiesAreNinetyEightUnits) {
  std::string ds = DataSourceWithCopies({99}, 98);
  size_t count = 0;
  std::string last;
  drv::ModalRun run = Run(ds, [&](HWND list) {
    std::vector<std::string> lines = drv::ListLines(list, IDC_UNITS_LIST);
    count = lines.size();
    // Calling back() on an empty vector is undefined, so an empty list is left to fail on the
    // count instead.
    if (!lines.empty()) last = lines.back();
    drv::Click(list, IDCANCEL);
  });
  EXPECT_EQ(run.result, IDCANCEL) << run.Problems();
  EXPECT_EQ(count, 98u);
  EXPECT_EQ(last, "\t\t");
  EXPECT_TRUE(KeyExists("Unit98"));
  EXPECT_FALSE(KeyExists("Unit99"));
}

// Add stores the new unit under its offered name before the settings dialog is answered.
// Cancelling therefore has to delete that section again, and not just close the window.
TEST_F(UnitListTest, CancelAfterAddLeavesNothingBehind) {
  std::string ds = DataSourceWithCopies({2, 3});
  std::string offeredName;
  bool keyDuring = false;
  int valuesAfter = -1;
  drv::ModalRun run = Run(ds, [&](HWND list) {
    drv::Click(list, IDC_UNITS_ADD);
    // The settings dialog runs on the list's own thread, so it is looked for there by its title.
    HWND unit = drv::WaitDialog(::GetWindowThreadProcessId(list, nullptr), kUnitTitle);
    offeredName = drv::ItemText(unit, IDC_UNIT_NAME);
    keyDuring = KeyExists("Unit2");
    drv::Click(unit, IDCANCEL);
    drv::WaitGone(unit);
    // The handler deletes the section once the settings dialog has returned.
    drv::WaitUntil([&] { return ValueCount("Unit2") == 0; }, "Unit2 without values", 5000);
    valuesAfter = ValueCount("Unit2");
    drv::Click(list, IDOK);
  });
  EXPECT_EQ(run.result, IDOK) << run.Problems();
  // Unit 2 is the first slot without a name, and the offered name is the caption followed by the
  // slot's number.
  EXPECT_EQ(offeredName, Caption() + " 2");
  EXPECT_TRUE(keyDuring) << "the new unit is stored with its name while it is edited";
  // 0 means a key without values, whereas ValueCount gives -1 for a missing key.
  EXPECT_EQ(valuesAfter, 0) << "a cancelled addition deletes the unit's section (reading defaults makes it again, empty)";
}

// Fills the first free slot with the address, port and credentials of a running simulator, then
// checks the line, the selection and the stored values.
TEST_F(UnitListTest, AddAndSaveAgainstTheScanner) {
  int port = SimPort("PLAIN_LOW");
  // Stops before a dialog opens, because without a simulator there is no port to enter.
  ASSERT_NE(port, 0) << "run under with_simulators.py";
  std::string ds = DataSourceWithCopies({2, 3});
  std::vector<std::string> lines;
  int selected = -1;
  drv::ModalRun run = Run(ds, [&](HWND list) {
    drv::Click(list, IDC_UNITS_ADD);
    HWND unit = drv::WaitDialog(::GetWindowThreadProcessId(list, nullptr), kUnitTitle);
    drv::SetText(unit, IDC_UNIT_ADDRESS, "127.0.0.1");
    drv::SetText(unit, IDC_UNIT_PORT, std::to_string(port));
    drv::SetText(unit, IDC_UNIT_USER, SimUser());
    drv::SetText(unit, IDC_UNIT_PASSWORD, SimPassword());
    drv::Click(unit, IDOK);
    // Allows 30 seconds instead of the default 15, as these settings point at a live simulator.
    drv::WaitGone(unit, 30000);
    // A modal dialog keeps its owner disabled while it runs, so an enabled list means that the
    // settings dialog has ended.
    drv::WaitUntil([&] { return ::IsWindowEnabled(list) != 0; }, "the list to be enabled again");
    lines = drv::ListLines(list, IDC_UNITS_LIST);
    selected = static_cast<int>(::SendDlgItemMessageA(list, IDC_UNITS_LIST, LB_GETCURSEL, 0, 0));
    drv::Click(list, IDOK);
  });
  EXPECT_EQ(run.result, IDOK) << run.Problems();
  // Reports the text of each box, which tells more about a failed save than a count would.
  for (const drv::Box& box : boxes_.Boxes()) ADD_FAILURE() << "unexpected message: " << box.text;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "\t" + Caption() + " 2\t127.0.0.1");
  // List positions start at 0, so entry 1 is the newly added unit 2.
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(RawText("Unit2", "NetAddr"), "127.0.0.1");
  EXPECT_EQ(RawNumber("Unit2", "Port"), port);
  EXPECT_EQ(RawText("Unit2", "Password").rfind("dpapi:", 0), 0u);
}

// Unlike a cancelled Add, cancelling Properties keeps the section: the name offered for an unnamed
// unit has been stored and stays.
TEST_F(UnitListTest, PropertiesOfAnUnnamedUnitKeepTheGivenNameWhenCancelled) {
  std::string ds = DataSourceWithCopies({2, 3});
  std::string offeredName;
  std::vector<std::string> lines;
  drv::ModalRun run = Run(ds, [&](HWND list) {
    drv::SelectListLine(list, IDC_UNITS_LIST, 2);
    // Properties must be enabled before the click, which depends on the selection having been
    // handled.
    drv::WaitUntil([&] { return drv::IsEnabled(list, IDC_UNITS_PROPERTIES); }, "Properties");
    drv::Click(list, IDC_UNITS_PROPERTIES);
    HWND unit = drv::WaitDialog(::GetWindowThreadProcessId(list, nullptr), kUnitTitle);
    offeredName = drv::ItemText(unit, IDC_UNIT_NAME);
    drv::Click(unit, IDCANCEL);
    drv::WaitGone(unit);
    drv::Click(list, IDCANCEL);
  });
  EXPECT_EQ(run.result, IDCANCEL) << run.Problems();
  EXPECT_EQ(offeredName, Caption() + " 3");
  EXPECT_EQ(RawText("Unit3", "Name"), Caption() + " 3");
}

// Removing a unit frees its slot, and the line loses its name and address, but the port and user
// stay stored and reappear with the next Add. Cancelling that Add then deletes the section, so the
// leftovers last only until then.
TEST_F(UnitListTest, RemoveAsksAndKeepsPortAndCredentialsForTheNextAdd) {
  std::string ds = DataSourceWithCopies({2, 3});
  CDevSettings front;
  front.SetUnit(2);
  // Loading first gives the fields that are not set below the values of unit 2 before Save writes
  // them.
  front.Load();
  front.m_strName = "Front desk";
  front.m_strNetAddr = "192.0.2.7";
  front.m_nPort = 8080;
  front.m_strUser = "frontuser";
  front.m_strPassword = "frontpass";
  front.Save();

  // The first Remove is answered with No and the second with Yes, so one run shows both the
  // unchanged and the emptied line.
  boxes_.Install({IDNO, IDYES});
  std::vector<std::string> afterNo, afterYes;
  std::string offeredPort, offeredUser;
  drv::ModalRun run = Run(ds, [&](HWND list) {
    DWORD thread = ::GetWindowThreadProcessId(list, nullptr);
    drv::SelectListLine(list, IDC_UNITS_LIST, 1);
    drv::WaitUntil([&] { return drv::IsEnabled(list, IDC_UNITS_REMOVE); }, "Remove");
    drv::Click(list, IDC_UNITS_REMOVE);
    boxes_.WaitFor(1);
    afterNo = drv::ListLines(list, IDC_UNITS_LIST);
    drv::Click(list, IDC_UNITS_REMOVE);
    boxes_.WaitFor(2);
    // The box is recorded before the handler goes on to remove the unit, so the line itself is
    // polled rather than read straight away.
    drv::WaitUntil([&] { return drv::ListLines(list, IDC_UNITS_LIST)[1] == "\t\t"; }, "the removed line");
    afterYes = drv::ListLines(list, IDC_UNITS_LIST);
    // The freed slot is offered again, with what it still has stored.
    drv::Click(list, IDC_UNITS_ADD);
    HWND unit = drv::WaitDialog(thread, kUnitTitle);
    offeredPort = drv::ItemText(unit, IDC_UNIT_PORT);
    offeredUser = drv::ItemText(unit, IDC_UNIT_USER);
    drv::Click(unit, IDCANCEL);
    drv::WaitGone(unit);
    drv::Click(list, IDCANCEL);
  });
  EXPECT_EQ(run.result, IDCANCEL) << run.Problems();
  std::vector<drv::Box> boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, App().FormatResourceString(IDS_ASK_REMOVE_UNIT, "Front desk"));
  EXPECT_EQ(boxes[0].caption, kListTitle);
  EXPECT_EQ(boxes[0].type, static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION));
  // Guards the access to entry 1 that follows.
  ASSERT_EQ(afterNo.size(), 3u);
  EXPECT_EQ(afterNo[1], "\tFront desk\t192.0.2.7");
  EXPECT_EQ(afterYes[1], "\t\t");
  EXPECT_EQ(offeredPort, "8080");
  EXPECT_EQ(offeredUser, "frontuser");
  // Cancelling that addition deleted the section, stored port and all.
  EXPECT_EQ(ValueCount("Unit2"), 0);
}

// The position in the list is the stored mode: 0 for the shared folder, 1 for FTP. The settings
// button opens the dialog of the current choice, so it is pressed once before and once after the
// change.
TEST_F(UnitListTest, DeliveryChoiceIsStoredAtOnceAndOpensItsSettings) {
  std::string ds = DataSourceWithCopies({});
  // Starts at -2 because RawNumber already uses -1 for a missing value.
  long long storedAfterChoice = -2;
  std::vector<std::string> kinds;
  int initial = -1;
  std::string smbTitle, ftpTitle;
  drv::ModalRun run = Run(ds, [&](HWND list) {
    DWORD thread = ::GetWindowThreadProcessId(list, nullptr);
    kinds = drv::ComboItems(list, IDC_UNITS_DELIVERY);
    initial = drv::ComboSelection(list, IDC_UNITS_DELIVERY);
    drv::Click(list, IDC_UNITS_DELIVERY_SETTINGS);
    // WaitDialog matches part of a title, so "FTP" is enough here and the full title is checked
    // after the run.
    HWND ftp = drv::WaitDialog(thread, "FTP");
    ftpTitle = drv::Text(ftp);
    drv::Click(ftp, IDCANCEL);
    drv::WaitGone(ftp);
    drv::SelectCombo(list, IDC_UNITS_DELIVERY, 0);
    // Waits for the value while the list is still open, which shows that the choice is stored
    // without OK.
    drv::WaitUntil([&] { return RawNumber("Client", "FileTransferMode") == 0; }, "FileTransferMode 0");
    storedAfterChoice = RawNumber("Client", "FileTransferMode");
    drv::Click(list, IDC_UNITS_DELIVERY_SETTINGS);
    HWND smb = drv::WaitDialog(thread, "Shared");
    smbTitle = drv::Text(smb);
    drv::Click(smb, IDCANCEL);
    drv::WaitGone(smb);
    drv::Click(list, IDCANCEL);
  });
  EXPECT_EQ(run.result, IDCANCEL) << run.Problems();
  EXPECT_EQ(kinds, (std::vector<std::string>{Text(IDS_DELIVERY_SHARED_FOLDER), Text(IDS_DELIVERY_FTP)}));
  EXPECT_EQ(initial, 1) << "FTP by default";
  EXPECT_EQ(ftpTitle, "FTP Transfer");
  EXPECT_EQ(smbTitle, "Shared Folder");
  EXPECT_EQ(storedAfterChoice, 0);
  EXPECT_EQ(RawNumber("Client", "FileTransferMode"), 0) << "kept although the list was cancelled";
}

// The notice names the missing source manager exactly when none of the files that applications of this
// architecture load exists; the test source manager stands in for an installed one.
TEST_F(UnitListTest, NoticeSaysWhenNoSourceManagerIsInstalled) {
#ifdef _WIN64
  const unsigned missingText = IDS_NO_SOURCE_MANAGER_64;
#else
  const unsigned missingText = IDS_NO_SOURCE_MANAGER_32;
#endif
  std::string ds = DataSourceWithCopies({});
  std::string system = FreshFolder("system"), windows = FreshFolder("windows");
  std::string testDsm = ExeDir() + "\\TWAINDSM.DLL";
  // These folders stand in for the system and Windows folders, so the result does not depend on
  // what the prefix has installed. A failed copy ends the test, since the cases without a notice
  // need both files.
  ASSERT_TRUE(::CopyFileA(testDsm.c_str(), (system + "\\TWAINDSM.DLL").c_str(), FALSE)) << testDsm;
  ASSERT_TRUE(::CopyFileA(testDsm.c_str(), (windows + "\\TWAIN_32.DLL").c_str(), FALSE)) << testDsm;

  struct Case {
    const char* what;
    std::vector<std::string> files;
    bool notice;
  };
  // One existing file is enough to suppress the notice, whatever its position. An empty list
  // counts as nothing installed, and so does a folder, even though the path exists.
  const Case cases[] = {
      {"none of the files exists", {system + "\\NONE.DLL", windows + "\\NONE.DLL"}, true},
      {"no file to look for", {}, true},
      {"TWAINDSM.DLL exists", {system + "\\TWAINDSM.DLL", windows + "\\NONE.DLL"}, false},
      {"the second file exists", {system + "\\NONE.DLL", windows + "\\TWAIN_32.DLL"}, false},
      {"a folder of the name", {windows}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A notice that was never read stays "unread" and cannot be taken for the empty text expected
    // when a source manager is found.
    std::string notice = "unread";
    drv::ModalRun run = drv::RunModal(
        [&] {
          // Run() is not used here because the file list has to be replaced between construction
          // and DoModal.
          CUnitDlg dlg(nullptr, ds);
          dlg.m_sourceManagerFiles = c.files;
          return dlg.DoModal();
        },
        [&](DWORD thread) {
          HWND list = drv::WaitDialog(thread, kListTitle);
          notice = drv::ItemText(list, IDC_UNITS_DSM_NOTICE);
          drv::Click(list, IDCANCEL);
        });
    EXPECT_EQ(run.result, IDCANCEL) << run.Problems();
    EXPECT_EQ(notice, c.notice ? Text(missingText) : std::string());
  }

  // By default the list looks where the source manager's own installer puts it.
  char folder[MAX_PATH];
  UINT n = ::GetSystemDirectoryA(folder, MAX_PATH);
  // This dialog is never shown, so the paths checked below are those set by its construction.
  CUnitDlg dlg(nullptr, ds);
  ASSERT_FALSE(dlg.m_sourceManagerFiles.empty());
  EXPECT_EQ(dlg.m_sourceManagerFiles[0], std::string(folder, n) + "\\TWAINDSM.DLL");
#ifndef _WIN64
  n = ::GetWindowsDirectoryA(folder, MAX_PATH);
  // The first entry has been checked above and is reused, so this comparison settles the second
  // path and that there are exactly two.
  EXPECT_EQ(dlg.m_sourceManagerFiles, (std::vector<std::string>{dlg.m_sourceManagerFiles[0],
                                                                std::string(folder, n) + "\\TWAIN_32.DLL"}));
#else
  // A 64-bit build looks for TWAINDSM.DLL alone.
  EXPECT_EQ(dlg.m_sourceManagerFiles.size(), 1u);
#endif
}

}  // namespace
