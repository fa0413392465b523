// Calls into the entry point from inside a call: the application's window procedures run while the
// source pumps messages and may call it again on the same thread.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <stdexcept>

#include "core_fixture.h"

namespace {

// A device whose scan job runs a hook (once) while it would be pumping messages.
class PumpingDevice : public FakeDevice {
 public:
  using FakeDevice::FakeDevice;
  bool StartScan(bool noUI) override {
    std::function<void()> hook;
    hook.swap(duringScan);
    if (hook) hook();
    return FakeDevice::StartScan(noUI);
  }
  std::function<void()> duringScan;
};

// A dialog that runs a hook for each message offered to it (the next one only).
class HookedDialog : public FakeDialog {
 public:
  bool PreTranslateMessage(plat::Msg* msg) override {
    std::function<void()> hook;
    hook.swap(onMessage);
    if (hook) hook();
    return FakeDialog::PreTranslateMessage(msg);
  }
  std::function<void()> onMessage;
};

class NestingDS : public FakeDS {
 public:
  NestingDS() : pumping(this) {}
  CGenDevice* GetDevice() override { return &pumping; }
  CMainDlgBase* GetMainDialog() override { return &hooked; }
  PumpingDevice pumping;
  HookedDialog hooked;
};

class NestedEntryTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ds_.reset();
    auto ds = std::make_unique<NestingDS>();
    nds_ = ds.get();
    ds_ = std::move(ds);
    AfxResetInitialisationForTest();
    CModuleStateScope scope;
    ASSERT_TRUE(scope.ok());
    ASSERT_EQ(Open(), TWRC_SUCCESS);
  }

  // A nested DAT_STATUS: the condition code it reports (0xffff when the call itself failed).
  TW_UINT16 NestedStatus() {
    TW_STATUS status{};
    status.ConditionCode = 0xffff;
    return Control(DAT_STATUS, MSG_GET, &status) == TWRC_SUCCESS ? status.ConditionCode : 0xffff;
  }

  // A nested MSG_PROCESSEVENT; twMessage receives what the source left in TW_EVENT.TWMessage.
  TW_UINT16 NestedEvent(TW_UINT16& twMessage) {
    plat::Msg msg;
    TW_EVENT ev{&msg, 0xbeef};
    TW_UINT16 rc = Control(DAT_EVENT, MSG_PROCESSEVENT, &ev);
    twMessage = ev.TWMessage;
    return rc;
  }

  // The outer call's per-call fields and state, as they must stay across a nested call.
  void ExpectOuterCall(int rc, int cc, int state, const char* after) {
    EXPECT_EQ(ds_->m_nReturnCode, rc) << after;
    EXPECT_EQ(ds_->m_nConditionCode, cc) << after;
    EXPECT_EQ(ds_->m_pOrigin, &app_) << after;
    EXPECT_EQ(ds_->m_nState, state) << after;
  }

  NestingDS* nds_ = nullptr;
};

struct Nested {
  TW_UINT32 dg;
  TW_UINT16 dat;
  TW_UINT16 msg;
};

// Every nested triplet but DAT_STATUS / MSG_GET and MSG_PROCESSEVENT is refused with a sequence
// error, harmless ones included.
const Nested kRefused[] = {
    {DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS},  {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS},
    {DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS},         {DG_CONTROL, DAT_IDENTITY, MSG_GET},
    {DG_CONTROL, DAT_CAPABILITY, MSG_SET},           {DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET},
    {DG_CONTROL, DAT_STATUS, MSG_SET},               {DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET},
    {DG_AUDIO, DAT_NULL, MSG_GET},
};

TEST_F(NestedEntryTest, NestedCallsAreRefusedAndTheOuterFailureSurvives) {
  nds_->pumping.startScanResult = false;
  int nestedCalls = 0;
  nds_->pumping.duringScan = [&] {
    // The job has failed already when the application calls in.
    ds_->SetResult(TWCC_OPERATIONERROR, TWRC_FAILURE);
    EXPECT_EQ(NestedStatus(), TWCC_SUCCESS) << "no nested call has failed yet; the outer code is not shown";
    for (const Nested& n : kRefused) {
      alignas(8) unsigned char data[512] = {};
      EXPECT_EQ(Call(n.dg, n.dat, n.msg, data), TWRC_FAILURE) << std::hex << n.dat << " " << n.msg;
      EXPECT_EQ(NestedStatus(), TWCC_SEQERROR) << std::hex << n.dat << " " << n.msg;
      ExpectOuterCall(TWRC_FAILURE, TWCC_OPERATIONERROR, 4, "after a refused nested call");
      ++nestedCalls;
    }
    EXPECT_TRUE(nds_->hooked.hasWindow) << "the nested MSG_DISABLEDS destroyed the dialog";

    // A message routed to the dialog whose handler clears the result, as the dialog does before a
    // scan: the dialog still gets the message, the outer result stays.
    nds_->hooked.consumeMessages = true;
    nds_->hooked.onMessage = [&] { ds_->ClearResult(); };
    int offered = nds_->hooked.preTranslateCalls;
    TW_UINT16 twMessage = 0;
    EXPECT_EQ(NestedEvent(twMessage), TWRC_DSEVENT);
    EXPECT_EQ(twMessage, MSG_NULL);
    EXPECT_EQ(nds_->hooked.preTranslateCalls, offered + 1);
    EXPECT_EQ(NestedStatus(), TWCC_SUCCESS);
    ExpectOuterCall(TWRC_FAILURE, TWCC_OPERATIONERROR, 4, "after a nested event");

    // A handler that throws: the nested call fails with TWCC_BUMMER, the outer call does not.
    nds_->hooked.onMessage = [] { throw std::runtime_error("handler exploded"); };
    EXPECT_EQ(NestedEvent(twMessage), TWRC_FAILURE);
    EXPECT_EQ(NestedStatus(), TWCC_BUMMER);
    ExpectOuterCall(TWRC_FAILURE, TWCC_OPERATIONERROR, 4, "after a nested call threw");
  };

  EXPECT_EQ(Enable(false), TWRC_FAILURE);
  EXPECT_EQ(nestedCalls, static_cast<int>(std::size(kRefused)));
  EXPECT_EQ(Status(), TWCC_OPERATIONERROR) << "a nested call's code became the outer call's";
  EXPECT_EQ(ds_->m_nState, 4);
  EXPECT_EQ(nds_->pumping.closeCalls, 0);
  EXPECT_FALSE(ds_->InEntry());
  EXPECT_NE(Log().find("Nested call CONTROL/USERINTERFACE/DISABLEDS refused"), std::string::npos);
}

TEST_F(NestedEntryTest, SuccessfulOuterCallStaysSuccessfulAfterRefusedNestedCalls) {
  nds_->pumping.duringScan = [&] {
    TW_USERINTERFACE ui{};
    EXPECT_EQ(Control(DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_FAILURE);
    ExpectOuterCall(TWRC_SUCCESS, TWCC_SUCCESS, 4, "after a refused nested call");
  };
  EXPECT_EQ(Enable(false), TWRC_SUCCESS);
  EXPECT_EQ(Status(), TWCC_SUCCESS);
  EXPECT_EQ(ds_->m_nState, 5);
  // Top-level calls are served again: the next event sends the pending notification.
  EXPECT_EQ(ProcessEvent(), TWRC_NOTDSEVENT);
  EXPECT_EQ(ds_->m_nState, 6);
}

// A scan started from the dialog runs inside the MSG_PROCESSEVENT that delivered the click; the
// application's loop, run by the scan's message pump, sends MSG_PROCESSEVENT again.
TEST_F(NestedEntryTest, NestedEventDuringADialogScanLeavesTheTransferReadyToTheNextMessage) {
  TW_USERINTERFACE ui{1, 0, nullptr};
  ASSERT_EQ(Control(DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
  TW_UINT16 nestedRc = 0, nestedTwMessage = 0;
  nds_->hooked.onMessage = [&] {
    nds_->pumping.Announce();
    nestedRc = NestedEvent(nestedTwMessage);
    EXPECT_TRUE(SentNotifications().empty()) << "MSG_XFERREADY sent from inside a nested call";
    EXPECT_TRUE(ds_->m_bXferReadyPending);
    EXPECT_EQ(ds_->m_nState, 5);
    EXPECT_EQ(ds_->m_pOrigin, &app_);
  };
  EXPECT_EQ(ProcessEvent(), TWRC_NOTDSEVENT);
  EXPECT_EQ(nestedRc, TWRC_NOTDSEVENT);
  EXPECT_EQ(nestedTwMessage, 0xbeef);
  EXPECT_EQ(ProcessEvent(), TWRC_NOTDSEVENT);
  ASSERT_EQ(SentNotifications().size(), 1u);
  EXPECT_EQ(SentNotifications()[0].msg, MSG_XFERREADY);
  EXPECT_EQ(ds_->m_nState, 6);
}

}  // namespace
