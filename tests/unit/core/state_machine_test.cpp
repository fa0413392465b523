// The TWAIN state machine, the transfer-ready notification and the user-interface triplets.
#include <gtest/gtest.h>

#include "core_fixture.h"

namespace {

// Drives a data source through TWAIN calls and message-loop events, and checks the state number,
// the pending transfer-ready flag, the poll timer, the dialog and the log after each step. Opening
// gives state 4 and enabling gives state 5. The next event sends the pending notification and
// moves to state 6, and MSG_DISABLEDS leads back to 4. Some tests write m_nState directly to reach
// a state without a real transfer. Log() is read once before a step where only the text of that
// step should be searched.
class StateMachineTest : public CoreTest {
 protected:
  // A failed ASSERT in a helper returns from the helper only, so the calling test still runs on
  // after it.
  void OpenAndEnableWithoutUi() {
    ASSERT_EQ(Open(), TWRC_SUCCESS);
    ASSERT_EQ(Enable(false), TWRC_SUCCESS);
    ASSERT_EQ(ds_->m_nState, 5);
  }
};

TEST_F(StateMachineTest, EnableWithoutUiReturnsWithImagePendingAndNextEventSendsXferReady) {
  OpenAndEnableWithoutUi();
  EXPECT_EQ(ds_->device.startScanCalls, 1);
  EXPECT_TRUE(ds_->m_bXferReadyPending);
  EXPECT_TRUE(SentNotifications().empty()) << "nothing is sent inside MSG_ENABLEDS";
  EXPECT_NE(ds_->m_nTimerId, 0u);
  EXPECT_TRUE(plat::fake::TimerActive(ds_->m_nTimerId));

  // The return code speaks about the message passed in, not about the notification: the event is
  // not the source's, yet the pending notification goes out during this call.
  EXPECT_EQ(ProcessEvent(), TWRC_NOTDSEVENT);
  ASSERT_EQ(SentNotifications().size(), 1u);
  EXPECT_EQ(SentNotifications()[0].msg, MSG_XFERREADY);
  EXPECT_EQ(SentNotifications()[0].stateWhenSent, 6) << "the state changes before the notification";
  EXPECT_EQ(SentNotifications()[0].destId, app_.Id);
  EXPECT_EQ(ds_->m_nState, 6);

  // A second event shows that sending cleared the pending flag; otherwise the same image would be
  // announced again.
  ProcessEvent();
  EXPECT_EQ(SentNotifications().size(), 1u) << "one image, one notification";

  std::string log = Log();
  size_t pending = At(log, "pending XferReady...\n");
  size_t enabled = At(log, "STATE 4 => 5\n");
  // Both positions must be checked before they are compared: npos is the largest size_t, so a
  // missing "STATE 4 => 5" would let the order test below pass.
  ASSERT_NE(pending, std::string::npos);
  ASSERT_NE(enabled, std::string::npos);
  // The request is logged before the state change, so the device announces its image while the
  // source is still in state 4, and a request at that point must be accepted.
  EXPECT_LT(pending, enabled);
  size_t sending = At(log, "sending XferReady\nSTATE 5 => 6\nSending: XFERREADY\n");
  EXPECT_NE(sending, std::string::npos) << log;
}

TEST_F(StateMachineTest, EnableWithUiShowsTheDialogAndSendsNothingUntilAScan) {
  ASSERT_EQ(Open(), TWRC_SUCCESS);
  TW_USERINTERFACE ui{1, 1, reinterpret_cast<TW_HANDLE>(0x4321)};  // ModalUI is not consulted
  ASSERT_EQ(Control(DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
  EXPECT_EQ(ds_->m_nState, 5);
  EXPECT_TRUE(ds_->dialog.visible);
  EXPECT_FALSE(ds_->dialog.m_bUiOnly);
  EXPECT_EQ(ds_->dialog.createdWithParent, reinterpret_cast<plat::WindowHandle>(0x4321));
  EXPECT_EQ(ds_->dialog.lastEnabledState, 5);
  EXPECT_EQ(ds_->m_indicator.GetOwner(), &ds_->dialog);
  // With the dialog shown, enabling starts no scan; the user does that later.
  EXPECT_EQ(ds_->device.startScanCalls, 0);
  EXPECT_EQ(ds_->device.clearBufferCalls, 1) << "automatic clearing at enable";
  ProcessEvent();
  EXPECT_TRUE(SentNotifications().empty());

  // A scan started from the dialog announces its image; the next message sends it.
  ds_->device.Announce();
  // Makes the fake dialog claim the message, which turns the result into TWRC_DSEVENT. The pending
  // notification must go out in that case as well.
  ds_->dialog.consumeMessages = true;
  TW_UINT16 twMessage = 0;
  EXPECT_EQ(ProcessEvent(&twMessage), TWRC_DSEVENT);
  // The transfer-ready message travels as a notification only; the event's own message field stays
  // MSG_NULL.
  EXPECT_EQ(twMessage, MSG_NULL);
  ASSERT_EQ(SentNotifications().size(), 1u);
  EXPECT_EQ(SentNotifications()[0].msg, MSG_XFERREADY);
}

TEST_F(StateMachineTest, EnableUiOnlyOpensTheDialogInSettingsMode) {
  ASSERT_EQ(Open(), TWRC_SUCCESS);
  TW_USERINTERFACE ui{1, 0, nullptr};
  ASSERT_EQ(Control(DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &ui), TWRC_SUCCESS);
  EXPECT_EQ(ds_->m_nState, 5);
  EXPECT_TRUE(ds_->dialog.m_bUiOnly);
  EXPECT_TRUE(ds_->dialog.visible);
  EXPECT_TRUE(plat::fake::TimerActive(ds_->m_nTimerId));
  // Unlike the transfer-ready request, a close request is sent at once: no event is processed
  // before the check.
  ds_->RequestClose();
  ASSERT_EQ(SentNotifications().size(), 1u);
  EXPECT_EQ(SentNotifications()[0].msg, MSG_CLOSEDSREQ);
}

TEST_F(StateMachineTest, SecondPendingRequestIsDroppedAndRequestsAfterStateFiveAreIgnored) {
  // The device announces twice during one start. The first request sets the pending flag, the
  // second finds it set and is dropped with a log line, so two events still yield one
  // notification.
  ds_->device.imagesToAnnounce = 2;
  OpenAndEnableWithoutUi();
  ProcessEvent();
  ProcessEvent();
  EXPECT_EQ(SentNotifications().size(), 1u);
  ds_->RequestXferReady();  // state 6
  ds_->m_nState = 7;
  ds_->RequestXferReady();
  // An ignored request must not leave the flag set, or a later event could announce an image that
  // was not asked for.
  EXPECT_FALSE(ds_->m_bXferReadyPending);
  std::string log = Log();
  EXPECT_NE(At(log, "Error! More than one pending XferReady!\n"), std::string::npos);
  EXPECT_NE(At(log, "XferReady in State 6 ignored.\n"), std::string::npos);
  EXPECT_NE(At(log, "XferReady in State 7 ignored.\n"), std::string::npos);
}

TEST_F(StateMachineTest, DisableFromEachStateStepsDownAndKillsTheTimer) {
  struct Case {
    int from;
    // Searched as one unbroken piece of log, so a jump such as 7 to 4, or other text between the
    // steps, fails the test.
    const char* lines;
  } cases[] = {
      {5, "STATE 5 => 4\n"},
      {6, "STATE 6 => 5\nSTATE 5 => 4\n"},
      {7, "STATE 7 => 6\nSTATE 6 => 5\nSTATE 5 => 4\n"},
  };
  for (const Case& c : cases) {
    OpenAndEnableWithoutUi();
    ProcessEvent();  // state 6
    // The event above has moved the source to 6; this sets the state under test, back to 5 or on
    // to 7.
    ds_->m_nState = c.from;
    Log();  // start a fresh block
    // Disabling sets m_nTimerId to 0, so the id is kept here to ask whether that very timer has
    // stopped.
    uintptr_t timer = ds_->m_nTimerId;
    TW_USERINTERFACE ui{};
    EXPECT_EQ(Control(DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(ds_->m_nState, 4);
    EXPECT_EQ(ds_->m_nTimerId, 0u);
    EXPECT_FALSE(plat::fake::TimerActive(timer));
    EXPECT_FALSE(ds_->m_bXferReadyPending);
    EXPECT_EQ(ds_->m_indicator.GetOwner(), nullptr);
    std::string log = Log();
    EXPECT_NE(At(log, c.lines), std::string::npos) << "from " << c.from << ":\n" << log;
    // Closing ends the round, because the helper opens the source again for the next case.
    TW_IDENTITY id = dsId_;
    ASSERT_EQ(Control(DAT_IDENTITY, MSG_CLOSEDS, &id), TWRC_SUCCESS);
  }
}

TEST_F(StateMachineTest, DisableInStateFourSucceedsWithoutStateChange) {
  ASSERT_EQ(Open(), TWRC_SUCCESS);
  Log();
  TW_USERINTERFACE ui{};
  EXPECT_EQ(Control(DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  EXPECT_EQ(ds_->m_nState, 4);
  EXPECT_EQ(At(Log(), "STATE"), std::string::npos);
}

// All failures run on one open source, so each block puts the fake back in order before the next,
// and each failure must leave the source fit for another enable.
TEST_F(StateMachineTest, EnableFailures) {
  ASSERT_EQ(Open(), TWRC_SUCCESS);

  // The dialog cannot be created: low memory, state stays 4, indicator untouched.
  ds_->dialog.createResult = false;
  EXPECT_EQ(Enable(true), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_LOWMEMORY);
  EXPECT_EQ(ds_->m_nState, 4);
  EXPECT_EQ(ds_->m_indicator.GetOwner(), nullptr);
  EXPECT_EQ(plat::fake::ActiveTimerCount(), 0);
  ds_->dialog.createResult = true;

  // The scanner cannot be used: operation error, an information box, no dialog.
  plat::fake::SetResourceText(4, "Talvo Document Scan");
  // The box text is this string with %s replaced by text 4, which also serves as the caption.
  plat::fake::SetResourceText(210, "%s cannot reach the scanner.");
  ds_->device.online = false;
  // The failed creation above was already counted, so the check compares with this value instead
  // of 0.
  int creates = ds_->dialog.createCalls;
  EXPECT_EQ(Enable(true), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
  EXPECT_EQ(ds_->dialog.createCalls, creates);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Talvo Document Scan cannot reach the scanner.");
  EXPECT_EQ(boxes_[0].caption, "Talvo Document Scan");
  EXPECT_EQ(boxes_[0].type, plat::kMbIconInformation);
  ds_->device.online = true;

  // A scan without dialog that fails: everything undone, the device's own code reported.
  ds_->device.startScanResult = false;
  ds_->device.startScanConditionCode = TWCC_PAPERJAM;
  EXPECT_EQ(Enable(false), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_PAPERJAM);
  EXPECT_EQ(ds_->m_nState, 4);
  EXPECT_EQ(ds_->m_nTimerId, 0u);
  EXPECT_FALSE(ds_->dialog.hasWindow);

  // ... or TWCC_BUMMER when the device recorded none.
  ds_->device.startScanConditionCode = 0;
  EXPECT_EQ(Enable(false), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_BUMMER);
  ds_->device.startScanResult = true;

  // A scan job that throws is undone the same way: no poll timer keeps running in state 4 (nor
  // after the library is gone), no dialog is left up, and the next enable starts cleanly.
  ds_->device.throwOnStartScan = true;
  EXPECT_EQ(Enable(false), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_BUMMER);
  EXPECT_EQ(ds_->m_nState, 4);
  EXPECT_EQ(ds_->m_nTimerId, 0u);
  EXPECT_EQ(plat::fake::ActiveTimerCount(), 0);
  EXPECT_FALSE(ds_->dialog.hasWindow);
  EXPECT_EQ(ds_->m_indicator.GetOwner(), nullptr);
  ds_->device.throwOnStartScan = false;
  EXPECT_EQ(Enable(false), TWRC_SUCCESS);
  // Exactly one timer, so none of the failed enables above left a second one running.
  EXPECT_EQ(plat::fake::ActiveTimerCount(), 1);
  TW_USERINTERFACE ui{};
  EXPECT_EQ(Control(DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  EXPECT_EQ(plat::fake::ActiveTimerCount(), 0);
}

TEST_F(StateMachineTest, EndXferMovesBetweenSixAndFiveByWhatIsPending) {
  // One page remains after the first: the first MSG_ENDXFER finds it and goes to state 6, the
  // second finds nothing and goes to state 5.
  ds_->device.pagesLeft = 1;
  OpenAndEnableWithoutUi();
  ProcessEvent();
  ASSERT_EQ(ds_->m_nState, 6);
  ds_->m_nState = 7;  // as after a transfer
  TW_PENDINGXFERS p{};
  // A value the source would not write, so the 0 read later proves that the call filled the field.
  p.EOJ = 99;
  ASSERT_EQ(Control(DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
  // 0xFFFF is TWAIN's way of saying that more images may follow but their number is not known.
  EXPECT_EQ(p.Count, 0xFFFF);
  TW_UINT32 eoj = p.EOJ;  // packed field: compare a copy
  EXPECT_EQ(eoj, 0u);
  EXPECT_EQ(ds_->m_nState, 6);
  EXPECT_EQ(SentNotifications().size(), 1u) << "the next image is announced without MSG_XFERREADY";
  ds_->m_nState = 7;
  ASSERT_EQ(Control(DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
  EXPECT_EQ(p.Count, 0);
  EXPECT_EQ(ds_->m_nState, 5);

  // MSG_ENDXFER in state 5 leaves Count as the application passed it.
  p.Count = 42;
  ASSERT_EQ(Control(DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
  EXPECT_EQ(p.Count, 42);
  // MSG_RESET outside state 6 fails but reports Count 0.
  EXPECT_EQ(Control(DAT_PENDINGXFERS, MSG_RESET, &p), TWRC_FAILURE);
  // Count still held 42 before this call, so the 0 was written by the failing call itself.
  EXPECT_EQ(p.Count, 0);
}

TEST_F(StateMachineTest, PumpMessagesDispatchesSendsPendingAndLeavesQuitForTheApplication) {
  OpenAndEnableWithoutUi();
  // The pending notification asked the application's loop to run at once.
  plat::Msg wake;
  // Takes the wake-up message out of the queue, so that the dispatch count below covers only the
  // messages posted here.
  ASSERT_TRUE(plat::PeekNextMessage(wake));
  EXPECT_EQ(wake.message, plat::kWmNull);
  EXPECT_EQ(plat::fake::PendingCount(), 0);
  plat::Msg m;
  m.message = 0x0200;
  plat::fake::PostMsg(m);
  plat::Msg quit;
  quit.message = plat::kWmQuit;
  quit.wParam = 3;
  plat::fake::PostMsg(quit);
  // Queued behind the quit message. The pump dispatches the first message, stops at quit and posts
  // it again, which turns the queue from message, quit, message into message, quit.
  plat::fake::PostMsg(m);
  ds_->PumpMessages();
  EXPECT_EQ(plat::fake::DispatchedCount(), 1);
  EXPECT_EQ(SentNotifications().size(), 1u) << "a pending notification goes out from the pump too";
  EXPECT_EQ(ds_->m_nState, 6);
  // WM_QUIT is posted again for the application's own loop, after what was still queued.
  plat::Msg next;
  ASSERT_TRUE(plat::PeekNextMessage(next));
  EXPECT_EQ(next.message, 0x0200u);
  ASSERT_TRUE(plat::PeekNextMessage(next));
  EXPECT_EQ(next.message, plat::kWmQuit);
  // The exit code in wParam must survive the reposting.
  EXPECT_EQ(next.wParam, 3u);
}

TEST_F(StateMachineTest, PollTimerForwardsTicksToTheDevice) {
  OpenAndEnableWithoutUi();
  EXPECT_EQ(plat::fake::ActiveTimerCount(), 1);
  plat::fake::FireTimers(1234);
  plat::fake::FireTimers(1334);
  EXPECT_EQ(ds_->device.timerTicks, (std::vector<uint32_t>{1234, 1334})) << "ticks reach the device";
  TW_USERINTERFACE ui{};
  Control(DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  EXPECT_EQ(plat::fake::ActiveTimerCount(), 0);
  // A timer that was still alive would add a third tick here.
  plat::fake::FireTimers(1434);
  EXPECT_EQ(ds_->device.timerTicks.size(), 2u) << "no tick after the source was disabled";
}

}  // namespace
