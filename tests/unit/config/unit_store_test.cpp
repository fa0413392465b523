// The unit store over the in-memory registry of the portable build: defaults, sections, the
// delivery record, credentials and the profile functions.
#include <gtest/gtest.h>

#include <clocale>

#include <string>
#include <vector>

#include "config/client_settings.h"
#include "config/credentials.h"
#include "config/dev_settings.h"
#include "config/profile.h"
#include "framework/win_app.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/resource_text.h"

namespace {

// An application object whose language library says "Talvo Document Scan" for text 4.
class StoreApp : public CWinApp {
 public:
  // The module is registered before it is loaded, so that loading finds the name and the language
  // handle is set. Text 4 is not set here: the fixture builds this object before SetUp runs, so
  // the tests ask for the key path only afterwards.
  StoreApp() : CWinApp("pelvor.ds") {
    plat::fake::RegisterModule("lang", "", nullptr);
    m_hLangResourceDLL = plat::LoadModule("lang");
    SetRegistryKey("Talvo Corporation");
  }
  ~StoreApp() override { plat::ReleaseModule(m_hLangResourceDLL); }
};

// The fake registry and texts are shared by all tests in the process, so they are reset on both
// sides of each test. Otherwise a unit key left by one test would break checks such as the exact
// list of subkeys.
class UnitStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::fake::ClearRegistry();
    plat::fake::SetResourceText(4, "Talvo Document Scan");
  }
  void TearDown() override {
    plat::fake::ClearRegistry();
    plat::fake::ClearResourceTexts();
  }
  // The plat functions need the full key path, while the profile functions take the bare section
  // name; this bridges the two.
  static std::string Key(const std::string& section) { return ApplicationKeyPath() + "\\" + section; }
  // Reads the stored string without the decoding that Load applies, so a test can see what Save
  // really wrote.
  static std::string Raw(const std::string& section, const std::string& value) {
    std::string text;
    plat::RegReadString(Key(section), value, text, false);
    return text;
  }
  StoreApp app_;
};

TEST_F(UnitStoreTest, FreshProfileLoadsDefaultsAndLeavesEmptyUnitKeys) {
  EXPECT_EQ(ApplicationKeyPath(), "Software\\Talvo Corporation\\Talvo Document Scan");
  CDevSettings unit1, unit2;
  unit1.SetUnit(1);
  unit2.SetUnit(2);
  EXPECT_EQ(unit1.m_strSection, "Unit1");
  ASSERT_TRUE(unit1.Load());
  ASSERT_TRUE(unit2.Load());
  // Only unit 1 takes the product's name (text 4) as its default; unit 2 starts with an empty one.
  EXPECT_EQ(unit1.m_strName, "Talvo Document Scan");
  EXPECT_EQ(unit2.m_strName, "");
  for (CDevSettings* u : {&unit1, &unit2}) {
    EXPECT_EQ(u->m_strNetAddr, "");
    EXPECT_EQ(u->m_nPort, 80);
    EXPECT_EQ(u->m_strUser, "k-admin");
    EXPECT_EQ(u->m_strPassword, "42424");
    EXPECT_FALSE(u->IsConfigured());
  }
  EXPECT_TRUE(plat::RegKeyExists(Key("Unit1")));
  EXPECT_TRUE(plat::RegKeyExists(Key("Unit2")));
  EXPECT_TRUE(plat::RegSubkeys(Key("Unit1")).empty());

  // Being configured takes both an address and a nonzero port: the default port 80 alone was not
  // enough above, and an address with port 0 is not either.
  unit2.m_strNetAddr = "192.0.2.10";
  EXPECT_TRUE(unit2.IsConfigured());
  unit2.m_nPort = 0;
  EXPECT_FALSE(unit2.IsConfigured());
}

TEST_F(UnitStoreTest, SavedUnitRoundTripsWithCredentialsProtected) {
  CDevSettings unit;
  unit.SetUnit(3);
  unit.Load();
  unit.m_strName = "Front desk";
  unit.m_strNetAddr = "scanner.example";
  unit.m_nPort = 8080;
  unit.m_strUser = "operator";
  unit.m_strPassword = "s3cret!";
  unit.Save();

  EXPECT_EQ(Raw("Unit3", "Name"), "Front desk");
  for (const char* value : {"User", "Password"}) {
    std::string stored = Raw("Unit3", value);
    // A match at position 0 means that the stored text starts with the marker.
    EXPECT_EQ(stored.rfind(kProtectedMarker, 0), 0u) << value << ": " << stored;
    EXPECT_EQ(stored.find("operator"), std::string::npos);
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    // Scrambling is undone by applying it again, so its output must not appear in the registry any
    // more than the plain password.
    EXPECT_EQ(stored.find(ScrambleText("s3cret!")), std::string::npos);
  }
  // A fresh object ensures that the values compared come from the registry and not from the memory
  // of the one that saved them.
  CDevSettings again;
  again.SetUnit(3);
  again.Load();
  EXPECT_EQ(again.m_strName, "Front desk");
  EXPECT_EQ(again.m_strNetAddr, "scanner.example");
  EXPECT_EQ(again.m_nPort, 8080);
  EXPECT_EQ(again.m_strUser, "operator");
  EXPECT_EQ(again.m_strPassword, "s3cret!");

  // A password the user cleared stays empty rather than turning back into the default.
  again.m_strPassword.clear();
  again.Save();
  CDevSettings cleared;
  cleared.SetUnit(3);
  cleared.Load();
  EXPECT_EQ(cleared.m_strPassword, "");
}

TEST_F(UnitStoreTest, OlderScrambledValuesStillLoadAndDamagedProtectedValuesReadEmpty) {
  // Values without the protected marker take the older path, where Load unscrambles them.
  WriteProfileText("Unit4", "User", ScrambleText("legacy-user"));
  WriteProfileText("Unit4", "Password", ScrambleText("legacy-pass"));
  CDevSettings unit;
  unit.SetUnit(4);
  unit.Load();
  EXPECT_EQ(unit.m_strUser, "legacy-user");
  EXPECT_EQ(unit.m_strPassword, "legacy-pass");

  // The marker selects the protected path, and percent signs are outside the base64 alphabet, so
  // decoding fails. The same object still holds "legacy-pass", so the empty result also shows that
  // Load overwrites the old field and does not fall back to the default password.
  WriteProfileText("Unit4", "Password", std::string(kProtectedMarker) + "%%% not base64 %%%");
  unit.Load();
  EXPECT_EQ(unit.m_strPassword, "");
}

TEST_F(UnitStoreTest, DefaultCredentialsAreOneNamedSetting) {
  // Only the user is stored, so the password still comes from the built-in default: each of the
  // two falls back on its own.
  WriteProfileText("Defaults", "WebServiceUser", ProtectCredential("admin2"));
  CDevSettings unit;
  unit.SetUnit(5);
  unit.Load();
  EXPECT_EQ(unit.m_strUser, "admin2");
  EXPECT_EQ(unit.m_strPassword, "42424");
}

// The shared defaults are looked up by every load; only a stored value may make their section.
TEST_F(UnitStoreTest, LoadingUnitsCreatesNoDefaultsSection) {
  for (int n : {1, 2, 7}) {
    CDevSettings unit;
    unit.SetUnit(n);
    ASSERT_TRUE(unit.Load());
    EXPECT_EQ(unit.m_strUser, "k-admin");
  }
  EXPECT_FALSE(plat::RegKeyExists(Key("Defaults")));
  // The exact list shows that loading creates the key of each unit and nothing beside them.
  EXPECT_EQ(plat::RegSubkeys(ApplicationKeyPath()), (std::vector<std::string>{"Unit1", "Unit2", "Unit7"}));
  EXPECT_EQ(PeekProfileText("Defaults", "WebServiceUser", "none"), "none");
  // Checked a second time because the peek just above must not create the section either.
  EXPECT_FALSE(plat::RegKeyExists(Key("Defaults")));
}

TEST_F(UnitStoreTest, ScrambleIsSymmetricKeepsLengthAndRepeatsTheKeyEveryNineCharacters) {
  for (std::string text : {"", "k-admin", "42424", "a much longer secret text with spaces"}) {
    std::string once = ScrambleText(text);
    EXPECT_EQ(once.size(), text.size());
    EXPECT_EQ(ScrambleText(once), text);
  }
  // Equal letters make any difference in the output come from the key alone. With a key of nine,
  // index 9 wraps to 9 % 9 = 0.
  std::string ten = ScrambleText("AAAAAAAAAA");
  EXPECT_EQ(ten[9], ten[0]) << "the tenth character uses key digit 0 again";
  EXPECT_NE(ScrambleText("k-admin"), "k-admin");
  for (size_t i = 0; i < ten.size(); ++i) {
    // XOR with the original letter leaves just the key's bits, and the mask keeps bit 5 and up,
    // which must be zero. 'A' (0x41) can therefore only become something from 0x40 to 0x5f.
    EXPECT_EQ((ten[i] ^ 'A') & ~0x1f, 0) << "only bits 0 to 4 change";
  }
}

TEST_F(UnitStoreTest, ClientSectionDefaultsAndTransferModeNormalisation) {
  CClientSettings client;
  client.Load();
  EXPECT_EQ(client.m_nFileTransferMode, 1);
  EXPECT_EQ(client.m_strPublicFolder, "C:\\Public");
  EXPECT_EQ(client.m_strShareName, "Public");
  EXPECT_EQ(client.m_strUserName, "");
  EXPECT_EQ(client.m_strPassword, "");
  EXPECT_EQ(client.m_nFtpPort, 2157);
  // Modes 0 and 1 are kept; anything else, above or below, loads as the default 1.
  struct Case {
    int stored, loaded;
  } cases[] = {{0, 0}, {1, 1}, {7, 1}, {-1, 1}};
  for (const Case& c : cases) {
    WriteProfileNumber("Client", "FileTransferMode", c.stored);
    client.Load();
    EXPECT_EQ(client.m_nFileTransferMode, c.loaded) << c.stored;
  }
  client.m_strUserName = "scanuser";
  client.m_strPassword = "sharepw";
  client.Save();
  EXPECT_EQ(Raw("Client", "Password").find("sharepw"), std::string::npos);
  CClientSettings again;
  again.Load();
  EXPECT_EQ(again.m_strUserName, "scanuser");
  EXPECT_EQ(again.m_strPassword, "sharepw");
}

TEST_F(UnitStoreTest, DeleteRemovesTheSectionWithItsSubkeysAndHoldsDefaults) {
  CDevSettings unit;
  unit.SetUnit(6);
  unit.m_strNetAddr = "10.0.0.6";
  unit.Save();
  // Two levels below the unit's section, so that Delete has to remove keys recursively.
  WriteProfileText("Unit6\\Prefs\\Deeper", "x", "y");
  WriteProfileNumber("Unit6", "PixelType", 2);
  ASSERT_TRUE(plat::RegKeyExists(Key("Unit6\\Prefs\\Deeper")));
  EXPECT_TRUE(unit.Delete());
  EXPECT_FALSE(plat::RegKeyExists(Key("Unit6\\Prefs")));
  EXPECT_EQ(unit.m_strNetAddr, "");
  // The fallback -1 comes back only if the stored 2 is gone.
  EXPECT_EQ(ReadProfileNumber("Unit6", "PixelType", -1), -1);
}

TEST_F(UnitStoreTest, ProfileFunctions) {
  // Reals are stored with six significant digits, so 0.123456789 comes back as 0.123457 and the
  // rest is lost.
  WriteProfileReal("Unit1", "Scale", 0.123456789);
  EXPECT_EQ(ReadProfileText("Unit1", "Scale", ""), "0.123457");
  EXPECT_DOUBLE_EQ(ReadProfileReal("Unit1", "Scale", 9), 0.123457);
  // The whole text must be a number, apart from spaces around it; otherwise the fallback -7 is
  // returned. A single comma counts as the decimal point, but a second separator makes the text
  // invalid.
  struct Case {
    const char* text;
    double expected;
  } cases[] = {{"1.5", 1.5}, {" 2 ", 2}, {"abc", -7}, {"1.5x", -7}, {"1 2", -7}, {"", -7},
                // Written by an earlier version under a decimal-comma locale.
                {"8,5", 8.5}, {"+3", 3}, {"1,5,2", -7}, {"1.5,2", -7}, {",", -7}};
  for (const Case& c : cases) {
    WriteProfileText("Unit1", "Real", c.text);
    EXPECT_DOUBLE_EQ(ReadProfileReal("Unit1", "Real", -7), c.expected) << c.text;
  }
  {
    // The host application's locale does not reach what is stored.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // This locale has a decimal comma, so formatting that followed it would store "0,5". setlocale
    // returns null when the locale is not installed, and the test then stops here instead of
    // passing without testing anything.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "tools/setup-deps.sh generates this locale";
    WriteProfileReal("Unit1", "Scale", 0.5);
    const std::string stored = ReadProfileText("Unit1", "Scale", "");
    const double read = ReadProfileReal("Unit1", "Scale", 9);
    // Restored before the checks, which use the copies taken above. The old name was copied into a
    // string because later setlocale calls may overwrite the text they returned.
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(stored, "0.5");
    EXPECT_DOUBLE_EQ(read, 0.5);
  }
  EXPECT_TRUE(ReadProfileFlag("Debug", "RetainFiles", true));
  WriteProfileNumber("Debug", "RetainFiles", 0);
  EXPECT_FALSE(ReadProfileFlag("Debug", "RetainFiles", true));

  DeleteProfileEntry("Debug", "RetainFiles");
  EXPECT_EQ(ReadProfileNumber("Debug", "RetainFiles", 5), 5);
  // Deleting a value that does not exist counts as success.
  EXPECT_TRUE(DeleteProfileEntry("Debug", "NoSuchValue"));
  // An empty entry name deletes the whole section.
  DeleteProfileEntry("Debug", "");
  EXPECT_FALSE(plat::RegKeyExists(Key("Debug")));
  WriteProfileText("Unit2\\Sub", "a", "b");
  // With both names empty, everything below the application's key goes, nested sections included,
  // but the key itself stays.
  EXPECT_TRUE(DeleteProfileEntry("", ""));
  EXPECT_TRUE(plat::RegSubkeys(ApplicationKeyPath()).empty());
  EXPECT_TRUE(plat::RegKeyExists(ApplicationKeyPath()));
}

}  // namespace
