// The delivery settings dialogs under Wine: the FTP port, and the shared folder with the PC's share
// list (from the stand-in net.exe), folder creation and the limits of the listing.
#include <gtest/gtest.h>

#include "config/credentials.h"
#include "config/profile.h"
#include "config/win32/ftp_config_dlg.h"
#include "config/win32/smb_config_dlg.h"
#include "platform/paths.h"
#include "resource_ids.h"
#include "unit/log_sandbox.h"
#include "win/config/config_wine_env.h"
#include "win/config/dialog_driver.h"

namespace {
using namespace cfgtest;

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStore();
    boxes_.Install();
    // A null value removes the variable. A mode or listing left by an earlier test in the same
    // process would otherwise steer the next net.exe.
    for (const char* name : {"TALVO_NET_LISTING", "TALVO_NET_MODE", "TALVO_NET_RECORD"}) {
      ::SetEnvironmentVariableA(name, nullptr);
    }
  }
  void TearDown() override {
    boxes_.Uninstall();
    SetCredentialProtectorForTest(nullptr);
  }

  static void Listing(const std::string& fixture) {
    ::SetEnvironmentVariableA("TALVO_NET_LISTING", ShareFixture(fixture).c_str());
  }

  // The script receives the window once it is visible and enabled under its title. If that never
  // happens, the Failure becomes a problem of the returned run, which is why the tests print
  // Problems() beside the result.
  drv::ModalRun RunFtp(const std::function<void(HWND)>& script, HWND owner = nullptr) {
    return drv::RunModal([&] { return CFtpConfigDlg(owner).DoModal(); },
                         [&](DWORD thread) { script(drv::WaitDialog(thread, "FTP Transfer")); });
  }
  drv::ModalRun RunSmb(const std::function<void(HWND)>& script, HWND owner = nullptr) {
    // Waits 30 seconds instead of the default 15, because the share listing is read before the
    // dialog shows and may use up its own 10-second time-out.
    return drv::RunModal([&] { return CSmbConfigDlg(owner).DoModal(); },
                         [&](DWORD thread) { script(drv::WaitDialog(thread, "Shared Folder", 30000)); });
  }

  drv::MessageBoxes boxes_;
};

// The field is read up to its first character that is not a digit, and the number must be a
// possible port. "abc" and an empty field give no number, and 0 and 65536 lie just outside the
// range. A refusal keeps the dialog open and the stored 2160 untouched, while "2158abc" is saved
// as 2158.
TEST_F(DeliveryTest, FtpPortIsTakenByItsLeadingDigitsAndCheckedForItsRange) {
  // Differs from the 2157 named in the hint, so a field showing 2160 must have been filled from
  // the store.
  WriteProfileNumber("Client", "FtpPort", 2160);
  std::string shown, hint;
  std::vector<long long> storedWhileRefused;
  drv::ModalRun run = RunFtp([&](HWND dlg) {
    shown = drv::ItemText(dlg, IDC_FTP_PORT);
    hint = drv::ItemText(dlg, IDC_FTP_HINT);
    size_t n = 0;
    for (const char* refused : {"abc", "0", "65536", "-21", ""}) {
      drv::SetText(dlg, IDC_FTP_PORT, refused);
      drv::Click(dlg, IDOK);
      // Click only posts the command and returns at once. Without waiting for the n-th box the
      // script could read the registry too early, or type the next text before the dialog has
      // looked at this one.
      boxes_.WaitFor(++n);
      storedWhileRefused.push_back(RawNumber("Client", "FtpPort"));
    }
    drv::SetText(dlg, IDC_FTP_PORT, "2158abc");
    drv::Click(dlg, IDOK);
  });
  EXPECT_EQ(run.result, IDOK) << run.Problems();
  EXPECT_EQ(shown, "2160");
  EXPECT_EQ(hint, App().FormatResourceString(IDS_FTP_PORT_HINT, 2157));
  std::vector<drv::Box> boxes = boxes_.Boxes();
  // Exactly five, so the accepted sixth entry raised no message.
  ASSERT_EQ(boxes.size(), 5u);
  for (const drv::Box& box : boxes) {
    EXPECT_EQ(box.text, Text(IDS_ERR_FTP_PORT_RANGE));
    EXPECT_EQ(box.type, static_cast<unsigned>(MB_ICONINFORMATION));
  }
  // The parentheses make five elements of 2160; braces would make the two elements 5 and 2160.
  EXPECT_EQ(storedWhileRefused, std::vector<long long>(5, 2160));
  EXPECT_EQ(RawNumber("Client", "FtpPort"), 2158);
}

// Both dialogs open over the window that owns them, wherever that window is.
TEST_F(DeliveryTest, DialogsOpenCentredOverTheirOwner) {
  Listing("drive_ipc_public_crlf.txt");
  HWND owner = ::CreateWindowExA(0, "STATIC", "Owner", WS_POPUP | WS_CAPTION | WS_VISIBLE, 420, 260, 640, 480,
                                 nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  // The rectangle is read back because the window system may place the window differently from
  // what was asked for.
  RECT ownerRect{};
  ::GetWindowRect(owner, &ownerRect);
  for (bool ftp : {true, false}) {
    SCOPED_TRACE(ftp ? "FTP" : "shared folder");
    RECT dialog{};
    // The rectangle has to be taken before Cancel, since the window no longer exists once the run
    // has returned.
    auto script = [&](HWND dlg) {
      ::GetWindowRect(dlg, &dialog);
      drv::Click(dlg, IDCANCEL);
    };
    drv::ModalRun run = ftp ? RunFtp(script, owner) : RunSmb(script, owner);
    EXPECT_EQ(run.result, IDCANCEL) << run.Problems();
    // Integer halving drops half a pixel: edges 421 and 722 add up to 1143 and give 571. One pixel
    // of difference is therefore allowed.
    EXPECT_NEAR((dialog.left + dialog.right) / 2, (ownerRect.left + ownerRect.right) / 2, 1);
    EXPECT_NEAR((dialog.top + dialog.bottom) / 2, (ownerRect.top + ownerRect.bottom) / 2, 1);
  }
  ::DestroyWindow(owner);
}

// Only a folder from a drive's root or on a network share is taken; anything else would be made
// below the program's current folder. The user is told and the focus goes back to the folder.
TEST_F(DeliveryTest, RelativeFoldersAreRefusedAndNothingIsCreatedOrSaved) {
  Listing("drive_ipc_public_crlf.txt");
  // The first six depend on the current drive or folder: "\Scans" has no drive, and "C:Scans"
  // means the current folder of drive C. The last three are network paths that lack a share name
  // or a server name.
  const char* refused[] = {"Scans", "sub\\Scans", ".\\Scans", "..\\Scans", "\\Scans", "C:Scans",
                           "\\\\server", "\\\\server\\", "\\\\\\share"};
  const size_t n = sizeof refused / sizeof refused[0];
  boxes_.Install(std::vector<int>(n, IDOK));
  std::vector<int> focus;
  std::vector<std::string> stored;
  drv::ModalRun run = RunSmb([&](HWND dlg) {
    for (size_t i = 0; i < n; ++i) {
      drv::SetText(dlg, IDC_SMB_FOLDER, refused[i]);
      drv::Click(dlg, IDOK);
      // Boxes are counted over the whole run, so refusal i is awaited as box i + 1. The focus and
      // the store are sampled per entry, which shows which path went wrong.
      boxes_.WaitFor(i + 1);
      focus.push_back(drv::FocusedControlId(dlg));
      stored.push_back(RawText("Client", "PublicFolder"));
    }
    // A refusal leaves the dialog open, so it has to be cancelled for the run to end.
    drv::Click(dlg, IDCANCEL);
  });
  EXPECT_EQ(run.result, IDCANCEL) << run.Problems();
  std::vector<drv::Box> boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), n);
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(refused[i]);
    EXPECT_EQ(boxes[i].text, App().FormatResourceString(IDS_ERR_FOLDER_NOT_FULL_PATH, refused[i]));
    EXPECT_EQ(boxes[i].type, static_cast<unsigned>(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(focus[i], IDC_SMB_FOLDER);
    EXPECT_EQ(stored[i], "<none>");
  }
  EXPECT_EQ(::GetFileAttributesA("Scans"), INVALID_FILE_ATTRIBUTES) << "nothing made in the current folder";
  // The literal stands for C:\Scans with a single backslash. A resource text escaped once too
  // often would show two and not match.
  EXPECT_NE(Text(IDS_ERR_FOLDER_NOT_FULL_PATH).find("C:\\Scans"), std::string::npos) << "one backslash in the text";
}

// Drive paths (either separator) and network paths are taken as they are typed.
TEST_F(DeliveryTest, DriveAndNetworkPathsAreFullPaths) {
  for (const char* full : {"C:\\", "C:\\Scans", "d:/Scans/In", "\\\\server\\share", "\\\\server\\share\\Scans",
                           "//server/share/Scans"}) {
    EXPECT_TRUE(IsFullFolderPath(full)) << full;
  }
  // A drive path needs a letter, a colon and a separator, so "C:" and "1:\Scans" fail. A network
  // path needs a server and a share that are not empty; in "\\server\\share" the share name
  // between the two separators is empty.
  for (const char* relative : {"", "C:", "C:Scans", "1:\\Scans", "Scans\\In", "\\Scans", "\\\\server",
                               "\\\\server\\", "\\\\\\share", "\\\\server\\\\share"}) {
    EXPECT_FALSE(IsFullFolderPath(relative)) << relative;
  }
  // A network path reaches the dialog's folder check (a share that does not exist: creating it is asked).
  Listing("drive_ipc_public_crlf.txt");
  // The question proves that the path passed the full-path check. Answering No keeps the dialog
  // from trying to create a folder on that server.
  boxes_.Install({IDNO});
  drv::ModalRun run = RunSmb([&](HWND dlg) {
    drv::SetText(dlg, IDC_SMB_FOLDER, "\\\\nosuchserver\\scans");
    drv::Click(dlg, IDOK);
    boxes_.WaitFor(1);
    drv::Click(dlg, IDCANCEL);
  });
  EXPECT_EQ(run.result, IDCANCEL) << run.Problems();
  std::vector<drv::Box> boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, App().FormatResourceString(IDS_ASK_CREATE_FOLDER, "\\\\nosuchserver\\scans"));
}

// Follows one share choice from listing to registry. The stored "scans" selects "Scans", entry 3,
// and fills in D:\Scans; choosing entry 2 replaces that with Public's path. The folder is then
// overtyped, which shows that the share name and the folder are saved independently.
TEST_F(DeliveryTest, ShareListPreselectsTheStoredShareAndFillsTheFolder) {
  Listing("english_crlf.txt");
  std::string record = FreshFolder("netrecord") + "\\args.txt";
  ::SetEnvironmentVariableA("TALVO_NET_RECORD", record.c_str());
  WriteProfileText("Client", "ShareName", "scans");  // found case-insensitively
  std::vector<std::string> items;
  int selected = -1;
  bool enabled = false;
  std::string folderFirst, folderAfterChoice;
  std::string target = FreshFolder("smb-existing");
  drv::ModalRun run = RunSmb([&](HWND dlg) {
    items = drv::ComboItems(dlg, IDC_SMB_SHARES);
    selected = drv::ComboSelection(dlg, IDC_SMB_SHARES);
    enabled = drv::IsEnabled(dlg, IDC_SMB_SHARES);
    folderFirst = drv::ItemText(dlg, IDC_SMB_FOLDER);
    drv::SelectCombo(dlg, IDC_SMB_SHARES, 2);
    // The choice must have filled the field before another folder is typed, because filling it
    // replaces whatever it holds.
    drv::WaitUntil([&] { return drv::ItemText(dlg, IDC_SMB_FOLDER) == "C:\\Users\\Public"; }, "Public's path");
    folderAfterChoice = drv::ItemText(dlg, IDC_SMB_FOLDER);
    drv::SetText(dlg, IDC_SMB_FOLDER, target);
    drv::SetText(dlg, IDC_SMB_USER, "scanuser");
    drv::SetText(dlg, IDC_SMB_PASSWORD, "scanpass");
    drv::Click(dlg, IDOK);
  });
  EXPECT_EQ(run.result, IDOK) << run.Problems();
  EXPECT_EQ(items, (std::vector<std::string>{"C$", "ADMIN$", "Public", "Scans", "ABCDEFGHIJKL", "ABCDEFGHIJKLM",
                                              "ScannedDocuments2024"}));
  EXPECT_EQ(selected, 3);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(folderFirst, "D:\\Scans");
  EXPECT_EQ(folderAfterChoice, "C:\\Users\\Public");
  EXPECT_TRUE(boxes_.Boxes().empty()) << "an existing folder is saved without asking";
  // The share last chosen is stored even though the typed folder is not that share's path.
  EXPECT_EQ(RawText("Client", "ShareName"), "Public");
  EXPECT_EQ(RawText("Client", "PublicFolder"), target);
  // rfind with position 0 can match only at the start, so a result of 0 means that the value
  // begins with the marker.
  EXPECT_EQ(RawText("Client", "UserName").rfind(kProtectedMarker, 0), 0u);
  EXPECT_EQ(RawText("Client", "Password").find("scanpass"), std::string::npos);
  EXPECT_EQ(RawText("Client", "Password").rfind(kProtectedMarker, 0), 0u);
  // The system's own net.exe, by its full path, asked for the share listing.
  char system[MAX_PATH];
  UINT n = ::GetSystemDirectoryA(system, MAX_PATH);
  EXPECT_EQ(ReadFile(record), "\"" + std::string(system, n) + "\\net.exe\" share /n");
}

// Two levels are missing below the base, so creating the folder has to create its parent as well.
TEST_F(DeliveryTest, MissingFolderIsCreatedWithItsParentsOnlyAfterYes) {
  Listing("drive_ipc_public_crlf.txt");
  std::string base = FreshFolder("smb-create");
  std::string folder = base + "\\level1\\level2";
  // The first OK is answered with No and the second with Yes, so one run covers both outcomes.
  boxes_.Install({IDNO, IDYES});
  int focusAfterNo = 0;
  bool createdAfterNo = true;
  drv::ModalRun run = RunSmb([&](HWND dlg) {
    drv::SetText(dlg, IDC_SMB_FOLDER, folder);
    drv::Click(dlg, IDOK);
    boxes_.WaitFor(1);
    focusAfterNo = drv::FocusedControlId(dlg);
    // Sampled between the two clicks, because the folder exists once the run is over.
    createdAfterNo = ::GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES;
    drv::Click(dlg, IDOK);
  });
  EXPECT_EQ(run.result, IDOK) << run.Problems();
  std::vector<drv::Box> boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, App().FormatResourceString(IDS_ASK_CREATE_FOLDER, folder.c_str()));
  EXPECT_EQ(boxes[0].type, static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(focusAfterNo, IDC_SMB_FOLDER);
  EXPECT_FALSE(createdAfterNo);
  DWORD attributes = ::GetFileAttributesA(folder.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so testing the directory bit alone would also
  // succeed for a missing folder.
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(RawText("Client", "PublicFolder"), folder);
}

TEST_F(DeliveryTest, FolderThatCannotBeCreatedIsReportedAndNothingIsSaved) {
  Listing("drive_ipc_public_crlf.txt");
  std::string base = FreshFolder("smb-fail");
  // A plain file in the parent's place makes creating the folder below it fail.
  WriteFile(base + "\\afile", "not a folder");
  std::string folder = base + "\\afile\\sub";
  // The answers follow the order of the boxes: the empty-folder message, the question whether to
  // create, and the report that it failed.
  boxes_.Install({IDOK, IDYES, IDOK});
  drv::ModalRun run = RunSmb([&](HWND dlg) {
    drv::SetText(dlg, IDC_SMB_FOLDER, "");
    drv::Click(dlg, IDOK);
    boxes_.WaitFor(1);
    drv::SetText(dlg, IDC_SMB_FOLDER, folder);
    drv::Click(dlg, IDOK);
    // This one click raises two boxes, the question and then the failure, so the count goes from 1
    // to 3.
    boxes_.WaitFor(3);
    drv::Click(dlg, IDCANCEL);
  });
  EXPECT_EQ(run.result, IDCANCEL) << run.Problems();
  std::vector<drv::Box> boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, Text(IDS_ERR_FOLDER_EMPTY));
  EXPECT_EQ(boxes[2].text, App().FormatResourceString(IDS_ERR_CREATE_FOLDER, folder.c_str()));
  EXPECT_EQ(boxes[2].type, static_cast<unsigned>(MB_ICONEXCLAMATION));
  EXPECT_EQ(RawText("Client", "PublicFolder"), "<none>");
}

TEST_F(DeliveryTest, WithoutSharedFoldersTheUserStillTypesAFolderAndSaves) {
  CLogSandbox log;
  log.Enter("smb-none");
  // Unparsable output goes to the log as it is: a format in it is never interpreted.
  std::string listingDir = FreshFolder("listing");
  WriteFile(listingDir + "\\odd.txt", "System error 5 %s%n%d has occurred");
  ::SetEnvironmentVariableA("TALVO_NET_LISTING", (listingDir + "\\odd.txt").c_str());
  std::vector<std::string> items;
  bool enabled = true;
  std::string target = FreshFolder("smb-typed");
  drv::ModalRun run = RunSmb([&](HWND dlg) {
    items = drv::ComboItems(dlg, IDC_SMB_SHARES);
    enabled = drv::IsEnabled(dlg, IDC_SMB_SHARES);
    drv::SetText(dlg, IDC_SMB_FOLDER, target);
    drv::Click(dlg, IDOK);
  });
  EXPECT_EQ(run.result, IDOK) << run.Problems();
  // The notice is the list's single entry, and the list is disabled so that it cannot be chosen as
  // a share.
  EXPECT_EQ(items, std::vector<std::string>{Text(IDS_NO_SHARED_FOLDERS)});
  EXPECT_FALSE(enabled);
  EXPECT_EQ(RawText("Client", "PublicFolder"), target);
  // The store was cleared and this test writes no share name, so this also shows that the notice
  // text is not saved as one.
  EXPECT_EQ(RawText("Client", "ShareName"), "Public") << "the stored share stays";
  std::string text = log.Text();
  // The search for the raw output starts at the heading, so it has to follow it in the log.
  size_t heading = text.find("GetSharedFolders returned:");
  ASSERT_NE(heading, std::string::npos) << text;
  EXPECT_NE(text.find("System error 5 %s%n%d has occurred", heading), std::string::npos) << text;
  log.Leave();
}

// The listing is read within limits: a flood of output or a tool that hangs gives an empty list
// (logged) within the time-out, and the dialog carries on.
TEST_F(DeliveryTest, ListingThatFloodsOrHangsIsAnEmptyListWithinTheTimeout) {
  CLogSandbox log;
  log.Enter("smb-limits");
  // The flood is 48 blocks of 64 KiB, 3145728 bytes against a limit of 1048576. The hang sleeps 60
  // seconds against a limit of 10.
  for (const char* mode : {"flood", "hang"}) {
    ::SetEnvironmentVariableA("TALVO_NET_MODE", mode);
    std::vector<std::string> items;
    ULONGLONG start = ::GetTickCount64();
    ULONGLONG shownAfter = 0;
    drv::ModalRun run = RunSmb([&](HWND dlg) {
      // Measured from before the dialog is constructed until it is seen, so it includes the time
      // spent on the listing.
      shownAfter = ::GetTickCount64() - start;
      items = drv::ComboItems(dlg, IDC_SMB_SHARES);
      drv::Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(run.result, IDCANCEL) << mode << ": " << run.Problems();
    EXPECT_EQ(items, std::vector<std::string>{Text(IDS_NO_SHARED_FOLDERS)}) << mode;
    EXPECT_LT(shownAfter, 20000u) << mode;
    if (std::string(mode) == "hang") {
      EXPECT_GE(shownAfter, 9000u) << "waited for the time-out";
    }
  }
  // One log covers both modes, so both reasons are looked for after the loop.
  std::string text = log.Text();
  EXPECT_NE(text.find("wrote more than 1048576 bytes"), std::string::npos) << text;
  EXPECT_NE(text.find("did not finish within 10000 ms"), std::string::npos) << text;
  log.Leave();
}

}  // namespace
