// Identity, language library selection and open/close of the source under Wine. The user
// interface language comes from the locale the test runs in; ctest runs this program
// once in English and once in German, each with the matching test filter.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "twain/twain.h"
#include "win/win_test_paths.h"

namespace {

// Each test copies the source into a private folder, loads it and calls DS_Entry directly, with no
// source manager between. What the source did inside is then read from its log.
class IdentityWineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    // GetTempPathA returns a path that ends in a backslash, so none is added. The test name keeps
    // the folders of different tests apart.
    folder_ = std::string(temp) + "talvo-identity-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ::CreateDirectoryA(folder_.c_str(), nullptr);
    // Creates or empties the log, so later searches find only lines written during this test.
    std::ofstream(DesktopLogPath(), std::ios::trunc).close();
    std::memset(&app_, 0, sizeof app_);
    app_.Id = 7;
    std::strcpy(app_.ProductName, "identity test");
  }
  // Clears both pointers, so a second call does nothing: Log unloads the source and TearDown does
  // so again. After it, Call has no entry point until Install runs.
  void Unload() {
    if (module_) ::FreeLibrary(module_);
    module_ = nullptr;
    entry_ = nullptr;
  }
  void TearDown() override {
    // The source goes first because Windows does not delete a loaded library, and the files go
    // before the folder because only an empty folder can be removed.
    Unload();
    for (const std::string& f : files_) ::DeleteFileA(f.c_str());
    ::RemoveDirectoryA(folder_.c_str());
    ::SetEnvironmentVariableA("TALVO_TEST_UNIT_NAME", nullptr);
  }

  // Installs the test source under the given file name with the given language libraries.
  void Install(const std::string& dsName, const std::vector<std::string>& languages) {
    // Only the source takes the requested name; the language libraries keep theirs. All of them
    // are in place before the source is loaded, since it looks for its language library itself.
    Copy("talvo-spine.ds", dsName);
    for (const std::string& lang : languages) Copy("talvo-spine" + lang + ".dll", "talvo-spine" + lang + ".dll");
    module_ = ::LoadLibraryA((folder_ + "\\" + dsName).c_str());
    ASSERT_NE(module_, nullptr);
    entry_ = reinterpret_cast<DSENTRYPROC>(::GetProcAddress(module_, "DS_Entry"));
    ASSERT_NE(entry_, nullptr);
  }
  void Copy(const std::string& from, const std::string& to) {
    std::string target = folder_ + "\\" + to;
    ASSERT_TRUE(::CopyFileA((ExeFolder() + "\\" + from).c_str(), target.c_str(), FALSE)) << from;
    files_.push_back(target);
  }

  TW_UINT16 Call(TW_UINT16 dat, TW_UINT16 msg, void* data) {
    TW_IDENTITY app = app_;  // a fresh copy every call, as source managers do
    return entry_(&app, DG_CONTROL, dat, msg, data);
  }
  // Call it right after the failed operation, as the condition code describes the most recent one.
  TW_UINT16 Status() {
    TW_STATUS status{};
    Call(DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
  }
  // The source's log; unloads the source first so that the log is closed and complete.
  std::string Log() {
    Unload();
    std::ifstream f(DesktopLogPath(), std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(f), {}), out;
    // The file is read in binary, so carriage returns are dropped here to let the tests match
    // lines that end in a plain '\n'.
    for (char c : text) {
      if (c != '\r') out += c;
    }
    return out;
  }
  // Works on the first matching line and returns the file name alone, or an empty string when
  // there is no such line. The 16 is the length of "Loaded langDLL: ": with the text at 100 and
  // the line end at 160, the path is the 44 characters from 116. It goes through Log, so the
  // source is unloaded afterwards and calls to it must come first.
  std::string LoadedLanguageLibrary() {
    std::string log = Log();
    size_t at = log.find("Loaded langDLL: ");
    if (at == std::string::npos) return "";
    std::string path = log.substr(at + 16, log.find('\n', at) - at - 16);
    return path.substr(path.find_last_of('\\') + 1);
  }

  std::string folder_;
  std::vector<std::string> files_;
  HMODULE module_ = nullptr;
  DSENTRYPROC entry_ = nullptr;
  TW_IDENTITY app_{};
};

TEST_F(IdentityWineTest, English_OnlyTheLastResortLibraryPresent) {
  Install("talvo-spine.ds", {"LOC"});
  TW_IDENTITY id{};
  ASSERT_EQ(Call(DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
  // This unloads the source, but the identity was already filled in and can still be checked.
  EXPECT_EQ(LoadedLanguageLibrary(), "talvo-spineLOC.dll");
  EXPECT_STREQ(id.Manufacturer, "Maker LOC");
  EXPECT_STREQ(id.ProductFamily, "Family LOC");
}

TEST_F(IdentityWineTest, English_NumberedCopyUsesTheSameLibrary) {
  // The digit in the source's name must not carry over into the library name, and ENU has to win
  // although LOC is there too.
  Install("talvo-spine3.ds", {"ENU", "LOC"});
  TW_IDENTITY id{};
  ASSERT_EQ(Call(DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
  EXPECT_EQ(LoadedLanguageLibrary(), "talvo-spineENU.dll");
  EXPECT_STREQ(id.Manufacturer, "Maker ENU");
  EXPECT_EQ(id.Version.Language, TWLG_ENGLISH);
  EXPECT_EQ(id.Version.Country, TWCY_USA);
}

TEST_F(IdentityWineTest, German_GermanLibraryIsChosen) {
  // All three libraries are present, so only the locale of the run can lead to DEU.
  Install("talvo-spine.ds", {"ENU", "DEU", "LOC"});
  TW_IDENTITY id{};
  ASSERT_EQ(Call(DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
  EXPECT_EQ(LoadedLanguageLibrary(), "talvo-spineDEU.dll");
  EXPECT_STREQ(id.Manufacturer, "Maker DEU");
  EXPECT_EQ(id.Version.Language, TWLG_GERMAN);
  EXPECT_EQ(id.Version.Country, TWCY_GERMANY);
}

TEST_F(IdentityWineTest, English_GetBeforeOpenAndLongUnitName) {
  ::SetEnvironmentVariableA("TALVO_TEST_UNIT_NAME", "Scanner on the second floor, east wing 12");
  Install("talvo-spine.ds", {"ENU"});
  TW_IDENTITY id;
  // The filler shows up any field the source leaves untouched; Id, for one, has to be written as
  // 0.
  std::memset(&id, 0x55, sizeof id);
  ASSERT_EQ(Call(DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
  EXPECT_EQ(id.Id, 0u);
  EXPECT_STREQ(id.Version.Info, "1.03.29");
  // The name has 41 characters and is cut to 32, giving "Scanner on the second floor, eas".
  EXPECT_EQ(std::string(id.ProductName), std::string("Scanner on the second floor, east wing 12").substr(0, 32));
  // The field holds 34 bytes, so index 33 is its last one and must be zero instead of the 0x55
  // filler.
  EXPECT_EQ(id.ProductName[33], 0);
}

TEST_F(IdentityWineTest, English_OpenTwiceAndCloseFromStateSix) {
  Install("talvo-spine.ds", {"ENU"});
  // The source manager library the source notifies through must be loadable.
  ASSERT_NE(::LoadLibraryA("TWAINDSM.DLL"), nullptr);
  TW_IDENTITY ds{};
  ds.Id = 21;
  ASSERT_EQ(Call(DAT_IDENTITY, MSG_OPENDS, &ds), TWRC_SUCCESS);
  // The source is already open, so a second open is a sequence error and must leave the first one
  // usable for the steps below.
  EXPECT_EQ(Call(DAT_IDENTITY, MSG_OPENDS, &ds), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_SEQERROR);

  TW_USERINTERFACE ui{0, 0, nullptr};
  ASSERT_EQ(Call(DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
  // Any message passed to the source sends the pending notification and moves to state 6.
  MSG msg{};
  msg.message = WM_NULL;
  TW_EVENT ev{&msg, MSG_NULL};
  Call(DAT_EVENT, MSG_PROCESSEVENT, &ev);
  // Closes without MSG_DISABLEDS first, so the source has to step down through the states by
  // itself.
  ASSERT_EQ(Call(DAT_IDENTITY, MSG_CLOSEDS, &ds), TWRC_SUCCESS);
  std::string log = Log();
  size_t sent = log.find("STATE 5 => 6\n");
  // Each search starts at the previous hit, which checks order as well as presence. The two steps
  // down are one string, so no other line may stand between them.
  size_t down = log.find("STATE 6 => 5\nSTATE 5 => 4\n", sent);
  ASSERT_NE(sent, std::string::npos) << log;
  ASSERT_NE(down, std::string::npos) << log;
  EXPECT_NE(log.find("STATE 4 => 3\n", down), std::string::npos) << log;
}

}  // namespace
