// Identity, MSG_OPENDS and MSG_CLOSEDS.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "platform/locale.h"

namespace {

// Checks what the source reports about itself and how opening and closing move it between states,
// driving it through the fixture's Control and Open helpers. A failing call is followed by
// Status(), which gives the condition code behind the plain failure. The language tests rebuild
// the source under chosen interface languages, because the language library is picked during
// initialisation. Log() hands over the text written since its last call, so tests call it once to
// discard old text before they look for new lines.
class IdentityTest : public CoreTest {};

TEST_F(IdentityTest, GetBeforeOpenReportsIdZeroAndVersion) {
  TW_IDENTITY id;
  // Filling with 0xee instead of zero makes the checks below prove that the source wrote the
  // fields: Id and ProductName[33] could not be zero by accident.
  std::memset(&id, 0xee, sizeof id);
  ASSERT_EQ(Control(DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
  EXPECT_EQ(id.Id, 0u);
  EXPECT_STREQ(id.Version.Info, "1.03.29");
  EXPECT_EQ(id.Version.MajorNum, 1);
  EXPECT_EQ(id.Version.MinorNum, 3);
  EXPECT_EQ(id.ProtocolMajor, 1);
  EXPECT_EQ(id.ProtocolMinor, 9);
  TW_UINT32 groups = id.SupportedGroups;  // packed field: compare a copy
  EXPECT_EQ(groups, DG_CONTROL | DG_IMAGE);
  EXPECT_STREQ(id.ProductName, "Test Unit");
  EXPECT_EQ(id.ProductName[33], 0) << "the rest of each field stays zero";
}

TEST_F(IdentityTest, UnitNameIsCutToThirtyTwoCharacters) {
  // The fixture's source goes first, so that two sources never exist together, and the long unit
  // name is in place before the scope runs the initialisation again.
  ds_.reset();
  auto ds = std::make_unique<FakeDS>();
  ds->device.unitName = std::string(40, 'N');
  AfxResetInitialisationForTest();
  CModuleStateScope scope;
  TW_IDENTITY id{};
  ASSERT_EQ(Control(DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
  // A 40-character name loses its last 8. The field has 34 bytes, so 32 characters still leave
  // room for the terminator.
  EXPECT_EQ(std::string(id.ProductName), std::string(32, 'N'));
  // Same order as above: the local source is destroyed before the fixture gets a working one back.
  ds.reset();
  ds_ = std::make_unique<FakeDS>();
}

TEST_F(IdentityTest, UnavailableDeviceCopiesIdentityAndFailsWithNoDs) {
  ds_->device.available = false;
  TW_IDENTITY id{};
  EXPECT_EQ(Control(DAT_IDENTITY, MSG_GET, &id), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_NODS);
  // The version text is checked after a failed call on purpose: the application gets a filled
  // identity even when the device is unavailable.
  EXPECT_STREQ(id.Version.Info, "1.03.29");
}

TEST_F(IdentityTest, OpenTakesTheIdAndCopiesTheApplication) {
  ASSERT_EQ(Open(), TWRC_SUCCESS);
  EXPECT_EQ(ds_->m_nState, 4);
  EXPECT_EQ(ds_->m_identity.Id, dsId_.Id);
  EXPECT_EQ(ds_->m_appIdentity.Id, app_.Id);
  EXPECT_STREQ(ds_->m_appIdentity.ProductName, "Test App");
  EXPECT_EQ(ds_->device.openCalls, 1);
  // A second open in state 4 is a sequence error; it does not count as another successful open.
  EXPECT_EQ(Open(), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_SEQERROR);
  EXPECT_NE(Log().find("    App IDENTITY{0,0 () //Test App}\n"), std::string::npos);
}

TEST_F(IdentityTest, OpenFailsWithoutSourceManagerOrDevice) {
  // Removes the registered source manager too, so Open has nothing to bind. The failure must leave
  // state 3 and no application identity behind, or a later open would be taken for a second one.
  plat::fake::ClearModules();
  EXPECT_EQ(Open(), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_BUMMER);
  EXPECT_EQ(ds_->m_nState, 3);
  EXPECT_EQ(ds_->m_appIdentity.Id, 0u);

  // With the source manager back, only the device can cause the next failure.
  plat::fake::RegisterModule(kSourceManagerLibrary, "DSM_Entry", reinterpret_cast<void*>(&FakeDsmEntry));
  ds_->device.openResult = false;
  EXPECT_EQ(Open(), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_BUMMER);
  EXPECT_EQ(ds_->m_nState, 3);
}

TEST_F(IdentityTest, CloseFromStateSixDisablesFirst) {
  ASSERT_EQ(Open(), TWRC_SUCCESS);
  ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  // Enabling leaves the source in state 5 with a notification pending; this event sends it, which
  // gives state 6.
  ProcessEvent();
  ASSERT_EQ(ds_->m_nState, 6);
  // Drops the log of the open and enable steps, so the STATE lines found below come from the
  // close.
  Log();
  TW_IDENTITY id = dsId_;
  ASSERT_EQ(Control(DAT_IDENTITY, MSG_CLOSEDS, &id), TWRC_SUCCESS);
  EXPECT_EQ(ds_->m_nState, 3);
  EXPECT_EQ(ds_->m_appIdentity.Id, 0u);
  EXPECT_EQ(ds_->device.closeCalls, 1);
  // One MSG_CLOSEDS walks down through the states: 6 to 5, 5 to 4, and then the close itself to 3.
  EXPECT_NE(Log().find("STATE 6 => 5\nSTATE 5 => 4\n"), std::string::npos);
  // After the close another application may open the source.
  app_.Id = 99;
  EXPECT_EQ(Open(), TWRC_SUCCESS);
}

}  // namespace

namespace {

class LanguageTest : public CoreTest {
 protected:
  void TearDown() override {
    // The fake's languages outlive the test object, so they go back to US English (0x0409) for the
    // tests that follow.
    plat::fake::SetUILanguages(0x0409, 0x0409);
    CoreTest::TearDown();
  }
  // Builds a fresh application object under the given UI languages and returns the language
  // library it loaded (the registered module's name), or "" for none.
  std::string LoadedLibrary(uint16_t user, uint16_t system, const std::vector<std::string>& present) {
    plat::fake::ClearModules();
    // ClearModules removed the source manager along with the language libraries, so it has to be
    // registered again.
    plat::fake::RegisterModule(kSourceManagerLibrary, "DSM_Entry", reinterpret_cast<void*>(&FakeDsmEntry));
    for (const std::string& name : present) plat::fake::RegisterModule(name, "", nullptr);
    // Must come before the scope below, whose initialisation reads the languages to choose a
    // library.
    plat::fake::SetUILanguages(user, system);
    ds_.reset();
    Log();  // skip what earlier objects wrote
    ds_ = std::make_unique<FakeDS>();
    AfxResetInitialisationForTest();
    CModuleStateScope scope;
    std::string log = Log();
    size_t at = log.find("Loaded langDLL: ");
    if (at == std::string::npos) return "";
    // 16 is the length of "Loaded langDLL: "; the name runs from there to the end of the line.
    return log.substr(at + 16, log.find('\n', at) - at - 16);
  }
};

// The order is the user's language, the same language with a neutral sublanguage, the system's
// language, then LOC. For 0x0807 the low ten bits are 0x007, the same primary language as 0x0407,
// so the Swiss German user gets the DEU library.
TEST_F(LanguageTest, FallBackChainPicksTheFirstLibraryThatLoads) {
  const std::string enu = "/opt/talvo/pelvorENU.dll", deu = "/opt/talvo/pelvorDEU.dll",
                    loc = "/opt/talvo/pelvorLOC.dll";
  struct Case {
    uint16_t user, system;
    std::vector<std::string> present;
    std::string expected;
  } cases[] = {
      {0x0407, 0x0409, {enu, deu, loc}, deu},  // German user interface
      {0x0807, 0x0409, {enu, deu, loc}, deu},  // Swiss German: the neutral sublanguage is tried second
      {0x0407, 0x0409, {enu, loc}, enu},       // no German library: the system's language
      {0x0407, 0x0407, {loc}, loc},            // only the last resort
      {0x0410, 0x040c, {}, ""},                // nothing at all: no library, no failure
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadedLibrary(c.user, c.system, c.present), c.expected) << std::hex << c.user;
  }
}

TEST_F(LanguageTest, IdentityLanguageAndCountryFollowTheUserInterfaceLanguage) {
  // 0x0411 (Japanese) stands for languages without a mapping of their own; it is reported as
  // English and USA.
  struct Case {
    uint16_t user;
    TW_UINT16 language, country;
  } cases[] = {
      {0x0407, TWLG_GERMAN, TWCY_GERMANY},       {0x040a, TWLG_SPANISH, TWCY_SPAIN},
      {0x040c, TWLG_FRENCH, TWCY_FRANCE},        {0x0410, TWLG_ITALIAN, TWCY_ITALY},
      {0x0413, TWLG_DUTCH, TWCY_NETHERLANDS},    {0x0416, TWLG_PORTUGUESE_BRAZIL, TWCY_BRAZIL},
      {0x0409, TWLG_ENGLISH, TWCY_USA},          {0x0411, TWLG_ENGLISH, TWCY_USA},
  };
  for (const Case& c : cases) {
    // Called only to rebuild the source; the returned name is dropped. With no library present,
    // the result shows that language and country come from the interface language and not from the
    // library that was loaded.
    LoadedLibrary(c.user, 0x0409, {});
    TW_IDENTITY id{};
    ASSERT_EQ(Control(DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
    EXPECT_EQ(id.Version.Language, c.language) << std::hex << c.user;
    EXPECT_EQ(id.Version.Country, c.country) << std::hex << c.user;
    double language = 0;
    ASSERT_TRUE(ds_->settings.GetCurrent(CAP_LANGUAGE, language));
    EXPECT_EQ(language, c.language) << "the settings learn the language as CAP_LANGUAGE";
  }
}

TEST_F(LanguageTest, ResourceTextsFillIdentityAndFormatWithinLimits) {
  plat::fake::SetResourceText(2, "Talvo Corporation");
  plat::fake::SetResourceText(3, "Document Scanners");
  plat::fake::SetResourceText(211, "Unit %d: %s");
  plat::fake::SetResourceText(212, "%s");
  LoadedLibrary(0x0409, 0x0409, {"/opt/talvo/pelvorENU.dll"});
  TW_IDENTITY id{};
  ASSERT_EQ(Control(DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
  EXPECT_STREQ(id.Manufacturer, "Talvo Corporation");
  EXPECT_STREQ(id.ProductFamily, "Document Scanners");
  EXPECT_EQ(ds_->FormatResourceString(211, 3, "Front desk"), "Unit 3: Front desk");
  std::string longText(1000, 'x');
  // 1000 characters come back as 399: formatted text is cut at a fixed limit without failing, so
  // callers cannot count on getting long text whole.
  EXPECT_EQ(ds_->FormatResourceString(212, longText.c_str()).size(), 399u);
  EXPECT_EQ(ds_->FormatResourceString(999, 1), "") << "a missing text formats as empty";

  ds_->ShowWarning("careful");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].type, plat::kMbIconExclamation);
  EXPECT_EQ(boxes_[0].text, "careful");
}

}  // namespace
