// The core as the scan dialog's host: the scan it runs for the dialog returns the call's codes
// (a fresh result, first failure wins, silence and exceptions counted as failures), a failure the
// user was shown is recorded as such, and the dialog's notifications reach the application.
#include "unit/core/core_fixture.h"

namespace {

// Tests start with the source open and enabled with its user interface, in state 5. They then act
// as the dialog and call the host interface directly instead of sending triplets.
class ScanDialogHostTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(Open(), TWRC_SUCCESS);
    ASSERT_EQ(Enable(true), TWRC_SUCCESS);
    ASSERT_EQ(ds_->GetState(), 5);
  }
  // The host is the data source itself seen through the narrower interface, so a test can call it
  // here and read the effect in the fields of ds_.
  IScanDialogHost& Host() { return *ds_; }
};

TEST_F(ScanDialogHostTest, ScanNowReturnsTheCodesOfTheScan) {
  struct Case {
    const char* name;
    bool result;
    int recorded;  // the device's own condition code, 0: none
    bool throws;
    ScanOutcome expected;
  };
  // The throwing row has result set to true, so its failure can only come from the exception. A
  // silent failure and an exception both end as TWCC_BUMMER, while a code the device recorded is
  // kept.
  const Case cases[] = {
      {"scanned", true, 0, false, {TWRC_SUCCESS, TWCC_SUCCESS}},
      {"failed without a word", false, 0, false, {TWRC_FAILURE, TWCC_BUMMER}},
      {"failed with its own code", false, TWCC_LOWMEMORY, false, {TWRC_FAILURE, TWCC_LOWMEMORY}},
      {"threw", true, 0, true, {TWRC_FAILURE, TWCC_BUMMER}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failure left from an earlier call does not belong to this scan.
    ds_->SetResult(TWCC_SEQERROR, TWRC_FAILURE);
    // With no image to announce, the successful case leaves no transfer waiting for the cases that
    // follow on the same source.
    ds_->device.imagesToAnnounce = 0;
    ds_->device.startScanResult = c.result;
    ds_->device.startScanConditionCode = c.recorded;
    ds_->device.throwOnStartScan = c.throws;
    // The source is shared by all four cases, so the count is compared with its value before the
    // scan. It must rise by one even when the device throws.
    int calls = ds_->device.startScanCalls;
    ScanOutcome outcome = Host().ScanNow();
    EXPECT_EQ(ds_->device.startScanCalls, calls + 1);
    EXPECT_EQ(outcome.returnCode, c.expected.returnCode);
    EXPECT_EQ(outcome.conditionCode, c.expected.conditionCode);
    EXPECT_EQ(ds_->m_nReturnCode, c.expected.returnCode) << "the call's result holds the same";
    EXPECT_EQ(ds_->m_nConditionCode, c.expected.conditionCode);
  }
}

TEST_F(ScanDialogHostTest, AScannedPageIsAnnouncedOnTheNextMessage) {
  ScanOutcome outcome = Host().ScanNow();
  EXPECT_EQ(outcome.returnCode, TWRC_SUCCESS);
  EXPECT_TRUE(SentNotifications().empty()) << "nothing is sent inside the scan";
  // The scan leaves the page pending, and this message is what sends MSG_XFERREADY and moves the
  // source from state 5 to 6. The dialog is told the new state as well.
  ProcessEvent();
  ASSERT_EQ(SentNotifications().size(), 1u);
  EXPECT_EQ(SentNotifications()[0].msg, MSG_XFERREADY);
  EXPECT_EQ(ds_->GetState(), 6);
  EXPECT_EQ(ds_->dialog.lastEnabledState, 6);
}

TEST_F(ScanDialogHostTest, AFailureShownToTheUserIsRecordedAsSeen) {
  // Once the user has seen the failure, the general TWCC_BUMMER becomes TWCC_OPERATIONERROR, but a
  // specific code such as TWCC_LOWMEMORY stays. The return code remains TWRC_FAILURE in both
  // cases.
  const struct {
    int recorded, after;
  } cases[] = {{TWCC_BUMMER, TWCC_OPERATIONERROR}, {TWCC_LOWMEMORY, TWCC_LOWMEMORY}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recorded);
    ds_->device.startScanResult = false;
    ds_->device.startScanConditionCode = c.recorded;
    Host().ScanNow();
    // This must follow ScanNow, because it rewrites the condition code that the scan left in the
    // call's result.
    Host().ScanFailureShown();
    EXPECT_EQ(ds_->m_nConditionCode, c.after);
    EXPECT_EQ(ds_->m_nReturnCode, TWRC_FAILURE);
  }
}

TEST_F(ScanDialogHostTest, NotificationsAndTextsOfTheDialog) {
  Host().SettingsConfirmed();
  Host().CloseRequested();
  // Both notifications go out without a ProcessEvent in between, unlike MSG_XFERREADY, and in the
  // order of the calls. The state is still 5 afterwards.
  ASSERT_EQ(SentNotifications().size(), 2u);
  EXPECT_EQ(SentNotifications()[0].msg, MSG_CLOSEDSOK);
  EXPECT_EQ(SentNotifications()[1].msg, MSG_CLOSEDSREQ);
  EXPECT_EQ(Host().TwainState(), 5);
  EXPECT_EQ(Host().DialogSettings(), ds_->GetSettings());
  EXPECT_EQ(Host().VersionText(), std::string(ds_->m_identity.Version.Info));
  EXPECT_FALSE(Host().VersionText().empty());

  // The three texts cover an integer, a floating-point and a string argument of the printf-style
  // formatting.
  plat::fake::SetResourceText(28, "%d dpi");
  plat::fake::SetResourceText(54, "at least %.2f");
  plat::fake::SetResourceText(215, "Details: %s");
  EXPECT_EQ(Host().FormatDialogText(28, 300), "300 dpi");
  EXPECT_EQ(Host().FormatDialogText(54, 1.5), "at least 1.50");
  EXPECT_EQ(Host().FormatDialogText(215, "-"), "Details: -");
  EXPECT_EQ(Host().FormatDialogText(9999, 1), "") << "no such text";
  std::string text;
  EXPECT_TRUE(Host().LoadDialogText(28, text));
  // Loading returns the raw text with its placeholder. A missing text gives false here, but an
  // empty string from FormatDialogText.
  EXPECT_EQ(text, "%d dpi");
  EXPECT_FALSE(Host().LoadDialogText(9999, text));
}

}  // namespace
