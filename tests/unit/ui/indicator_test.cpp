// The progress indicator's logic over the portable window, which keeps what it would show.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/progress_window.h"
#include "ui/indicator.h"
#include "unit/core/core_fixture.h"

namespace {

// Runs the indicator inside a full source. The fake windows outlive a single test, so they are
// reset before and after it.
class IndicatorTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    plat::fake::ResetProgressWindows();
    // Text 4 becomes the window title, and 11 is a message the tests ask for by number.
    plat::fake::SetResourceText(4, "Talvo Document Scan");
    plat::fake::SetResourceText(11, "Waiting for the scanner...");
  }
  void TearDown() override {
    plat::fake::ResetProgressWindows();
    CoreTest::TearDown();
  }
  CIndicator& Indicator() { return ds_->m_indicator; }
  // Null until a window has been created, so tests assert on it before looking inside.
  static const plat::fake::ProgressWindowView* View() { return plat::fake::CurrentProgressWindow(); }
};

TEST_F(IndicatorTest, EmptyRangeShowsTheTextWithoutABar) {
  CIndicator& ind = Indicator();
  // A range without extent means that progress is unknown, and the window then shows text alone.
  ind.SetRange(0, 0);
  ind.SetTextId(11);
  ind.Show();
  ASSERT_NE(View(), nullptr);
  EXPECT_TRUE(View()->visible);
  EXPECT_FALSE(View()->barShown);
  EXPECT_EQ(View()->text, "Waiting for the scanner...");
  EXPECT_EQ(View()->title, "Talvo Document Scan");
  EXPECT_TRUE(ind.IsVisible());
}

TEST_F(IndicatorTest, RangeOfMaxBelowMinBecomesZeroToHundred) {
  CIndicator& ind = Indicator();
  // SetRange takes the maximum first. Here 10 is below the minimum of 20, so the range is replaced
  // by 0 to 100.
  ind.SetRange(10, 20);
  ind.Show();
  ASSERT_NE(View(), nullptr);
  EXPECT_TRUE(View()->barShown);
  EXPECT_EQ(View()->barMin, 0);
  EXPECT_EQ(View()->barMax, 100);
  // A range given while the window exists goes to the bar at once.
  ind.SetRange(40, 20);
  EXPECT_EQ(View()->barMin, 20);
  EXPECT_EQ(View()->barMax, 40);
  // A new range puts the bar at its minimum.
  EXPECT_EQ(View()->barPos, 20);
}

TEST_F(IndicatorTest, PositionsAreRoundedAndClampedIntoTheRange) {
  CIndicator& ind = Indicator();
  ind.SetRange(100, 0);
  ind.Show();
  // Halves round up, so 55.5 shows as 56. 1e300, NaN and minus infinity have no integer value and
  // must be dealt with before the conversion: the first ends at the maximum, the other two at 0.
  struct Case {
    double pos;
    int bar;
  } cases[] = {{55.5, 56}, {55.4, 55}, {0.49, 0}, {-3, 0}, {150, 100}, {1e300, 100},
               {std::numeric_limits<double>::quiet_NaN(), 0}, {-std::numeric_limits<double>::infinity(), 0}};
  for (const Case& c : cases) {
    EXPECT_TRUE(ind.SetPos(c.pos));
    EXPECT_EQ(View()->barPos, c.bar) << c.pos;
  }
}

TEST_F(IndicatorTest, SetPosLetsPendingMessagesRunAndReportsCancel) {
  CIndicator& ind = Indicator();
  ind.SetRange(0, 0);
  ind.Show();
  plat::Msg msg;
  msg.message = 0x0400;
  plat::fake::PostMsg(msg);
  int before = plat::fake::DispatchedCount();
  // SetPos dispatches waiting messages while a scan keeps the thread busy; a press of Cancel could
  // not arrive otherwise.
  EXPECT_TRUE(ind.SetPos(1));
  EXPECT_EQ(plat::fake::PendingCount(), 0);
  EXPECT_EQ(plat::fake::DispatchedCount(), before + 1);

  // Cancel clears m_bRunning; the window stays up for the waiting code to decide.
  plat::fake::PressProgressCancel();
  EXPECT_FALSE(ind.m_bRunning);
  // The result is how a scan loop learns of the cancel, so callers have to check it.
  EXPECT_FALSE(ind.SetPos(2));
  ASSERT_NE(View(), nullptr);
  EXPECT_TRUE(View()->visible);
  // A new run starts running again.
  ind.Start();
  EXPECT_TRUE(ind.m_bRunning);
}

TEST_F(IndicatorTest, ACancelBeforeTheWindowExistsDoesNotStopALaterScan) {
  CIndicator& ind = Indicator();
  ind.OnCancel();
  EXPECT_FALSE(ind.m_bRunning);
  // Showing a newly created window sets m_bRunning again, which discards the earlier cancel.
  ind.Show();
  EXPECT_TRUE(ind.m_bRunning);
}

TEST_F(IndicatorTest, NotAllowedToShowStaysUncreatedAndHidesAVisibleWindow) {
  CIndicator& ind = Indicator();
  ind.AllowShow(false);
  ind.Show();
  // No window may be created at all, not even a hidden one.
  EXPECT_EQ(plat::fake::ProgressWindowsCreated(), 0);
  EXPECT_FALSE(ind.HasWindow());

  ind.AllowShow(true);
  ind.Show();
  ASSERT_NE(View(), nullptr);
  // Withdrawing permission hides the window at once but keeps it for later use.
  ind.AllowShow(false);
  EXPECT_FALSE(View()->visible);
  EXPECT_TRUE(ind.HasWindow());
}

TEST_F(IndicatorTest, TextGivenBeforeTheWindowIsShownWithItAndLaterTextAtOnce) {
  CIndicator& ind = Indicator();
  ind.SetText("Sending the scan job...");
  EXPECT_EQ(View(), nullptr);
  ind.Show();
  EXPECT_EQ(View()->text, "Sending the scan job...");
  int repaints = View()->repaints;
  ind.SetText("Transferring page 1 (1 received)...");
  EXPECT_EQ(View()->text, "Transferring page 1 (1 received)...");
  // The text has to be repainted at once, since a busy scan may not return to the message loop
  // soon.
  EXPECT_GT(View()->repaints, repaints);
  // An unknown id clears the text, so an outdated message does not stay on screen.
  ind.SetTextId(999);  // no such text
  EXPECT_EQ(View()->text, "");
  EXPECT_EQ(ind.GetText(), "");
}

TEST_F(IndicatorTest, OwnedByTheMainDialogOnlyWhileThatIsVisible) {
  CIndicator& ind = Indicator();
  FakeDialog& dlg = ds_->dialog;
  dlg.hasWindow = true;
  // The dialog has a window but is hidden. An owned window is hidden along with its owner, so Show
  // leaves the owner out.
  dlg.visible = false;
  ind.SetOwner(&dlg);
  ind.Show();
  ASSERT_NE(View(), nullptr);
  EXPECT_EQ(View()->owner, nullptr);
  // Re-owned at once while the window exists; no owner clears it.
  ind.SetOwner(&dlg);
  EXPECT_EQ(View()->owner, dlg.GetSafeHwnd());
  ind.SetOwner(nullptr);
  EXPECT_EQ(View()->owner, nullptr);
  EXPECT_EQ(ind.GetOwner(), nullptr);

  // The owner is chosen when the window is created, so the visible case needs a new window.
  plat::fake::DestroyProgressWindow();
  dlg.visible = true;
  ind.SetOwner(&dlg);
  ind.Show();
  ASSERT_NE(View(), nullptr);
  EXPECT_EQ(View()->owner, dlg.GetSafeHwnd());
}

TEST_F(IndicatorTest, AWindowDestroyedWithItsOwnerIsMadeAgainWhenNeeded) {
  CIndicator& ind = Indicator();
  ind.Show();
  // The window goes away without a call to the indicator, which must notice this itself and not
  // use the old one.
  plat::fake::DestroyProgressWindow();
  EXPECT_FALSE(ind.HasWindow());
  EXPECT_FALSE(ind.IsVisible());
  ind.Hide();                 // no window: nothing to do
  ind.SetText("still safe");  // stored for later
  ind.Show();
  EXPECT_EQ(plat::fake::ProgressWindowsCreated(), 2);
  EXPECT_EQ(View()->text, "still safe");
}

TEST_F(IndicatorTest, AFailedCreationIsLoggedAndTriedAgain) {
  CIndicator& ind = Indicator();
  plat::fake::SetProgressWindowCreationFails(true);
  ind.Show();
  // A failure leaves no half-made state behind, so the next Show simply tries again.
  EXPECT_FALSE(ind.HasWindow());
  EXPECT_NE(log_.Text().find("progress window could not be created"), std::string::npos);
  plat::fake::SetProgressWindowCreationFails(false);
  ind.Show();
  EXPECT_TRUE(ind.IsVisible());
}

// The core hides the indicator and clears its owner when the source is disabled.
TEST_F(IndicatorTest, DisablingTheSourceHidesItAndDropsTheOwner) {
  ASSERT_EQ(Open(), TWRC_SUCCESS);
  ASSERT_EQ(Enable(true), TWRC_SUCCESS);
  CIndicator& ind = Indicator();
  ind.Show();
  ASSERT_NE(View(), nullptr);
  // Nobody called SetOwner here: enabling the source with its dialog visible had already done it.
  EXPECT_EQ(View()->owner, ds_->dialog.GetSafeHwnd());
  TW_USERINTERFACE ui{};
  ASSERT_EQ(Control(DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  // The window is hidden but still exists. Clearing its owner keeps it from being destroyed along
  // with the dialog.
  EXPECT_FALSE(View()->visible);
  EXPECT_EQ(View()->owner, nullptr);
}

}  // namespace
