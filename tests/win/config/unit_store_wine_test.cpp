// The unit store against the real (Wine) registry, in a fresh prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "config/client_settings.h"
#include "config/credentials.h"
#include "config/dev_settings.h"
#include "config/profile.h"
#include "framework/win_app.h"
#include "win/win_test_paths.h"

namespace {

// The application object with the stand-in English language library (text 4 "Caption ENU").
class StoreApp : public CWinApp {
 public:
  StoreApp() : CWinApp("pelvor.ds") {
    m_hLangResourceDLL = ::LoadLibraryA((ExeFolder() + "\\talvo-spineENU.dll").c_str());
    SetRegistryKey("Talvo Corporation");
  }
};

const char kAppKey[] = "Software\\Talvo Corporation\\Talvo Document Scan";

// Reads past the profile functions, to see what the registry itself holds. The key is opened for
// reading only, so looking does not create it. A value that is missing, not REG_SZ or longer than
// the 2048 bytes of the buffer comes back as "<no value>".
std::string RawText(const std::string& section, const char* value) {
  HKEY key;
  std::string path = std::string(kAppKey) + "\\" + section;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char buf[2048];
  DWORD size = sizeof buf, type = 0;
  LONG rc = ::RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  ::RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return "<no value>";
  return std::string(buf);
}

bool KeyExists(const std::string& section) {
  HKEY key;
  std::string path = std::string(kAppKey) + "\\" + section;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

class UnitStoreWineTest : public ::testing::Test {
 protected:
  // One application object serves the whole suite, and the registry is not cleared between tests;
  // they keep apart by using units 1, 4, 2 and 3.
  static StoreApp* app_;
  static void SetUpTestSuite() { app_ = new StoreApp; }
  static void TearDownTestSuite() { delete app_; }
};
StoreApp* UnitStoreWineTest::app_ = nullptr;

TEST_F(UnitStoreWineTest, FreshProfileLoadsUnitOneWithDefaultsAndLeavesEmptyKeys) {
  // Load leaves the Unit1 key behind, so this needs a prefix in which no earlier run or test has
  // loaded unit 1.
  ASSERT_FALSE(KeyExists("Unit1")) << "the prefix is fresh";
  CDevSettings unit;
  unit.SetUnit(1);
  ASSERT_TRUE(unit.Load());
  EXPECT_EQ(unit.m_strName, "Caption ENU");
  EXPECT_EQ(unit.m_strNetAddr, "");
  EXPECT_EQ(unit.m_nPort, 80);
  EXPECT_EQ(unit.m_strUser, "k-admin");
  EXPECT_EQ(unit.m_strPassword, "42424");
  EXPECT_FALSE(unit.IsConfigured());
  EXPECT_TRUE(KeyExists("Unit1"));
  // The name above is a default taken from the language library; loading it does not write it
  // back.
  EXPECT_EQ(RawText("Unit1", "Name"), "<no value>");
}

TEST_F(UnitStoreWineTest, LoadingAUnitCreatesNoDefaultsKey) {
  CDevSettings unit;
  unit.SetUnit(4);
  ASSERT_TRUE(unit.Load());
  EXPECT_EQ(unit.m_strUser, "k-admin");
  EXPECT_TRUE(KeyExists("Unit4"));
  EXPECT_FALSE(KeyExists("Defaults"));
}

TEST_F(UnitStoreWineTest, TransferModeSevenReadsAsFtp) {
  // Written past CClientSettings, so it is Load that has to turn the 7 into 1.
  WriteProfileNumber("Client", "FileTransferMode", 7);
  CClientSettings client;
  client.Load();
  EXPECT_EQ(client.m_nFileTransferMode, 1);
}

TEST_F(UnitStoreWineTest, StoredCredentialIsProtectedAndOldScrambledFormStillLoads) {
  CDevSettings unit;
  unit.SetUnit(2);
  unit.Load();
  unit.m_strNetAddr = "192.0.2.2";
  unit.m_strUser = "operator";
  unit.m_strPassword = "Tr0ub4dor";
  unit.Save();
  std::string stored = RawText("Unit2", "Password");
  EXPECT_EQ(stored.rfind(kProtectedMarker, 0), 0u) << stored;
  EXPECT_EQ(stored.find("Tr0ub4dor"), std::string::npos);
  // Ruled out as well as the plain text, because the scrambled form can still be loaded but must
  // not be what Save writes.
  EXPECT_EQ(stored.find(ScrambleText("Tr0ub4dor")), std::string::npos);
  EXPECT_GT(stored.size(), 40u) << "a DPAPI blob, not a transformed copy of the text";
  CDevSettings again;
  again.SetUnit(2);
  again.Load();
  EXPECT_EQ(again.m_strPassword, "Tr0ub4dor");
  EXPECT_EQ(again.m_strUser, "operator");

  // Replaces the protected value in the store; Load must then read the scrambled form into the
  // same object, over the password it already holds.
  WriteProfileText("Unit2", "Password", ScrambleText("old-build-password"));
  again.Load();
  EXPECT_EQ(again.m_strPassword, "old-build-password");
}

TEST_F(UnitStoreWineTest, DeleteRemovesSubkeys) {
  CDevSettings unit;
  unit.SetUnit(3);
  unit.m_strNetAddr = "192.0.2.3";
  unit.Save();
  // Nested two levels because RegDeleteKey refuses a key that still has subkeys: Deeper has to go
  // before Sub, and Sub before Unit3.
  WriteProfileText("Unit3\\Sub\\Deeper", "v", "x");
  ASSERT_TRUE(KeyExists("Unit3\\Sub\\Deeper"));
  EXPECT_TRUE(unit.Delete());
  EXPECT_FALSE(KeyExists("Unit3\\Sub"));
  EXPECT_EQ(unit.m_strNetAddr, "");
}

}  // namespace
