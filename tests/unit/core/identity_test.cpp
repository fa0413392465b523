// Identity, MSG_OPENDS and MSG_CLOSEDS.
#include <gtest/gtest.h>

#include "core_fixture.h"

namespace {

class IdentityTest : public CoreTest {};

TEST_F(IdentityTest, GetBeforeOpenReportsIdZeroAndVersion) {
  TW_IDENTITY id;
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
  ds_.reset();
  auto ds = std::make_unique<FakeDS>();
  ds->device.unitName = std::string(40, 'N');
  AfxResetInitialisationForTest();
  CModuleStateScope scope;
  TW_IDENTITY id{};
  ASSERT_EQ(Control(DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
  EXPECT_EQ(std::string(id.ProductName), std::string(32, 'N'));
  ds.reset();
  ds_ = std::make_unique<FakeDS>();
}

TEST_F(IdentityTest, UnavailableDeviceCopiesIdentityAndFailsWithNoDs) {
  ds_->device.available = false;
  TW_IDENTITY id{};
  EXPECT_EQ(Control(DAT_IDENTITY, MSG_GET, &id), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_NODS);
  EXPECT_STREQ(id.Version.Info, "1.03.29");
}

TEST_F(IdentityTest, OpenTakesTheIdAndCopiesTheApplication) {
  ASSERT_EQ(Open(), TWRC_SUCCESS);
  EXPECT_EQ(ds_->m_nState, 4);
  EXPECT_EQ(ds_->m_identity.Id, dsId_.Id);
  EXPECT_EQ(ds_->m_appIdentity.Id, app_.Id);
  EXPECT_STREQ(ds_->m_appIdentity.ProductName, "Test App");
  EXPECT_EQ(ds_->device.openCalls, 1);
  EXPECT_EQ(Open(), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_SEQERROR);
  EXPECT_NE(Log().find("    App IDENTITY{0,0 () //Test App}\n"), std::string::npos);
}

TEST_F(IdentityTest, OpenFailsWithoutSourceManagerOrDevice) {
  plat::fake::ClearModules();
  EXPECT_EQ(Open(), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_BUMMER);
  EXPECT_EQ(ds_->m_nState, 3);
  EXPECT_EQ(ds_->m_appIdentity.Id, 0u);

  plat::fake::RegisterModule(kSourceManagerLibrary, "DSM_Entry", reinterpret_cast<void*>(&FakeDsmEntry));
  ds_->device.openResult = false;
  EXPECT_EQ(Open(), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_BUMMER);
  EXPECT_EQ(ds_->m_nState, 3);
}

TEST_F(IdentityTest, CloseFromStateSixDisablesFirst) {
  ASSERT_EQ(Open(), TWRC_SUCCESS);
  ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  ProcessEvent();
  ASSERT_EQ(ds_->m_nState, 6);
  Log();
  TW_IDENTITY id = dsId_;
  ASSERT_EQ(Control(DAT_IDENTITY, MSG_CLOSEDS, &id), TWRC_SUCCESS);
  EXPECT_EQ(ds_->m_nState, 3);
  EXPECT_EQ(ds_->m_appIdentity.Id, 0u);
  EXPECT_EQ(ds_->device.closeCalls, 1);
  EXPECT_NE(Log().find("STATE 6 => 5\nSTATE 5 => 4\n"), std::string::npos);
  // After the close another application may open the source.
  app_.Id = 99;
  EXPECT_EQ(Open(), TWRC_SUCCESS);
}

}  // namespace
