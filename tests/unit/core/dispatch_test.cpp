// Routing of triplets: the state and message checks, which comes first, DAT_STATUS, the result
// rules and what never crosses the entry point.
#include <gtest/gtest.h>

#include "core_fixture.h"

namespace {

// One row of a routing table: the state forced on the source, the triplet sent, and the return and
// condition codes expected.
struct Route {
  int state;
  TW_UINT32 dg;
  TW_UINT16 dat;
  TW_UINT16 msg;
  TW_UINT16 rc;
  TW_UINT16 cc;
};

class DispatchTest : public CoreTest {};

// The condition code shows which check came first when both would refuse: TWCC_BADPROTOCOL for the
// message, TWCC_SEQERROR for the state. In state 3, DAT_SETUPMEMXFER with MSG_SET gives
// TWCC_BADPROTOCOL although the state is wrong too, so the message was checked first.
// DAT_SETUPFILEXFER with MSG_GETCURRENT gives TWCC_SEQERROR in state 3 and TWCC_BADPROTOCOL in
// state 4, so there the state comes first.
TEST_F(DispatchTest, RoutingTableChecksStateAndMessageInTheRightOrder) {
  const Route routes[] = {
      // DAT_IDENTITY: the message is checked first.
      {4, DG_CONTROL, DAT_IDENTITY, MSG_SET, TWRC_FAILURE, TWCC_BADPROTOCOL},
      {4, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, TWRC_FAILURE, TWCC_SEQERROR},
      {3, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, TWRC_FAILURE, TWCC_SEQERROR},
      {5, DG_CONTROL, DAT_IDENTITY, MSG_GET, TWRC_SUCCESS, TWCC_SUCCESS},
      // DAT_PENDINGXFERS
      {3, DG_CONTROL, DAT_PENDINGXFERS, MSG_SET, TWRC_FAILURE, TWCC_BADPROTOCOL},
      {3, DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, TWRC_SUCCESS, TWCC_SUCCESS},
      {4, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, TWRC_FAILURE, TWCC_SEQERROR},
      {5, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, TWRC_SUCCESS, TWCC_SUCCESS},
      {5, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, TWRC_FAILURE, TWCC_SEQERROR},
      // DAT_SETUPMEMXFER: message first, states 4 to 6.
      {3, DG_CONTROL, DAT_SETUPMEMXFER, MSG_SET, TWRC_FAILURE, TWCC_BADPROTOCOL},
      {3, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, TWRC_FAILURE, TWCC_SEQERROR},
      {7, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, TWRC_FAILURE, TWCC_SEQERROR},
      {4, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, TWRC_SUCCESS, TWCC_SUCCESS},
      // DAT_SETUPFILEXFER: the state is checked first; MSG_RESET only in state 4.
      {3, DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETCURRENT, TWRC_FAILURE, TWCC_SEQERROR},
      {4, DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETCURRENT, TWRC_FAILURE, TWCC_BADPROTOCOL},
      {5, DG_CONTROL, DAT_SETUPFILEXFER, MSG_RESET, TWRC_FAILURE, TWCC_SEQERROR},
      // DAT_STATUS
      {3, DG_CONTROL, DAT_STATUS, MSG_SET, TWRC_FAILURE, TWCC_BADPROTOCOL},
      // DAT_USERINTERFACE: message first.
      {3, DG_CONTROL, DAT_USERINTERFACE, MSG_GET, TWRC_FAILURE, TWCC_BADPROTOCOL},
      {5, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, TWRC_FAILURE, TWCC_SEQERROR},
      {3, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, TWRC_FAILURE, TWCC_SEQERROR},
      {3, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, TWRC_FAILURE, TWCC_SEQERROR},
      {4, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, TWRC_SUCCESS, TWCC_SUCCESS},
      // DAT_XFERGROUP
      {3, DG_CONTROL, DAT_XFERGROUP, MSG_GET, TWRC_SUCCESS, TWCC_SUCCESS},
      {5, DG_CONTROL, DAT_XFERGROUP, MSG_SET, TWRC_FAILURE, TWCC_SEQERROR},
      {3, DG_CONTROL, DAT_XFERGROUP, MSG_RESET, TWRC_FAILURE, TWCC_BADPROTOCOL},
      // DAT_CUSTOMDSDATA: state first, then CAP_CUSTOMDSDATA.
      {5, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, TWRC_FAILURE, TWCC_SEQERROR},
      {4, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, TWRC_FAILURE, TWCC_BADPROTOCOL},
      // Data types the source does not serve.
      {4, DG_CONTROL, DAT_EVENT, MSG_GET, TWRC_FAILURE, TWCC_BADPROTOCOL},
      {4, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, TWRC_FAILURE, TWCC_BADPROTOCOL},
      {4, DG_CONTROL, DAT_TWUNKIDENTITY, MSG_GET, TWRC_FAILURE, TWCC_BADPROTOCOL},
      {4, DG_CONTROL, DAT_DEVICEEVENT, MSG_GET, TWRC_FAILURE, TWCC_BADPROTOCOL},
      // DG_IMAGE: message first.
      {6, DG_IMAGE, DAT_IMAGEINFO, MSG_SET, TWRC_FAILURE, TWCC_BADPROTOCOL},
      {5, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, TWRC_FAILURE, TWCC_SEQERROR},
      {7, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, TWRC_FAILURE, TWCC_SEQERROR},
      {5, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, TWRC_FAILURE, TWCC_SEQERROR},
      {4, DG_IMAGE, DAT_IMAGELAYOUT, MSG_QUERYSUPPORT, TWRC_FAILURE, TWCC_BADPROTOCOL},
      {5, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, TWRC_FAILURE, TWCC_SEQERROR},
      {7, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, TWRC_FAILURE, TWCC_SEQERROR},
      {6, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_SET, TWRC_FAILURE, TWCC_BADPROTOCOL},
      {5, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, TWRC_FAILURE, TWCC_SEQERROR},
      {6, DG_IMAGE, DAT_PALETTE8, MSG_GET, TWRC_FAILURE, TWCC_BADPROTOCOL},
      {6, DG_IMAGE, DAT_EXTIMAGEINFO, MSG_GET, TWRC_FAILURE, TWCC_BADPROTOCOL},
      {6, DG_IMAGE, DAT_JPEGCOMPRESSION, MSG_GET, TWRC_FAILURE, TWCC_BADPROTOCOL},
      // Other data groups.
      {4, DG_AUDIO, DAT_NULL, MSG_GET, TWRC_FAILURE, TWCC_BADPROTOCOL},
      {4, 0x0100, DAT_CAPABILITY, MSG_GET, TWRC_FAILURE, TWCC_BADPROTOCOL},
  };
  for (const Route& r : routes) {
    // The state is set directly instead of being reached by real calls, so a row does not depend
    // on the ones before it.
    ds_->m_nState = r.state;
    // A zeroed buffer, new for each row, stands in for whichever structure the data type takes.
    alignas(8) unsigned char data[512] = {};
    TW_UINT16 rc = Call(r.dg, r.dat, r.msg, data);
    EXPECT_EQ(rc, r.rc) << "state " << r.state << " dg " << r.dg << " dat 0x" << std::hex << r.dat << " msg 0x"
                        << r.msg;
    // The code is read from the object, since asking through DAT_STATUS would send another
    // triplet.
    EXPECT_EQ(ds_->m_nConditionCode, r.cc) << "state " << r.state << " dg " << r.dg << " dat 0x" << std::hex
                                           << r.dat << " msg 0x" << r.msg;
    // Rows that succeed count as well: MSG_ENDXFER in state 5 and MSG_DISABLEDS in state 4 are
    // accepted but must not move the source.
    EXPECT_EQ(ds_->m_nState, r.state) << "a refused or trivial call changed the state";
  }
}

TEST_F(DispatchTest, XferGroupReportsImageAndAcceptsOnlyImageInStateSix) {
  TW_UINT32 group = 0;
  ASSERT_EQ(Control(DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS);
  EXPECT_EQ(group, DG_IMAGE);
  ds_->m_nState = 6;
  // DG_CONTROL is a real data group but not one that can be transferred. The same call succeeds
  // with DG_IMAGE in the same state, so it is the value that was refused.
  group = DG_CONTROL;
  EXPECT_EQ(Control(DAT_XFERGROUP, MSG_SET, &group), TWRC_FAILURE);
  EXPECT_EQ(ds_->m_nConditionCode, TWCC_BADPROTOCOL);
  group = DG_IMAGE;
  EXPECT_EQ(Control(DAT_XFERGROUP, MSG_SET, &group), TWRC_SUCCESS);
}

TEST_F(DispatchTest, ProcessEventIsServedInEveryStateWhateverTheDataGroupAndType) {
  for (int state : {3, 4, 5, 6, 7}) {
    ds_->m_nState = state;
    plat::Msg msg;
    TW_EVENT ev{&msg, 0xbeef};
    // MSG_GET with this group and type is refused with TWCC_BADPROTOCOL, so the message alone must
    // select the event handling. TWRC_NOTDSEVENT tells the application to process the window
    // message itself.
    EXPECT_EQ(Call(DG_IMAGE, DAT_PALETTE8, MSG_PROCESSEVENT, &ev), TWRC_NOTDSEVENT) << state;
    EXPECT_EQ(ev.TWMessage, 0xbeef) << "a notification never travels in TWMessage";
  }
}

TEST_F(DispatchTest, StatusReportsThePreviousCallsCodeUntilAnotherCallClearsIt) {
  TW_UINT32 group = 0;
  TW_SETUPMEMXFER setup{};
  EXPECT_EQ(Control(DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_FAILURE);  // state 3: sequence error
  EXPECT_EQ(Status(), TWCC_SEQERROR);
  // The first Status call succeeded, and a success would normally replace the code; DAT_STATUS is
  // the exception, so an application may ask repeatedly.
  EXPECT_EQ(Status(), TWCC_SEQERROR) << "reading the status must not clear it";
  // An ordinary triplet starts with a cleared result, so its success replaces the earlier sequence
  // error.
  EXPECT_EQ(Control(DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS);
  EXPECT_EQ(Status(), TWCC_SUCCESS);
  // The Reserved field of TW_STATUS is left alone.
  TW_STATUS status{};
  // A recognisable value, so that even writing zero to the field would show.
  status.Reserved = 0x5a5a;
  Control(DAT_STATUS, MSG_GET, &status);
  EXPECT_EQ(status.Reserved, 0x5a5a);
}

// Within one call the innermost failure is usually recorded first and is the most exact, so a
// later, more general one must not replace it. ClearResult starts a new round.
TEST_F(DispatchTest, FirstFailureRecordedInACallWins) {
  ds_->ClearResult();
  EXPECT_FALSE(ds_->SetResult(TWCC_SEQERROR, TWRC_FAILURE));
  // The return value reflects the code passed in, not the one kept: this second failure returns
  // false and the success below returns true, while the first failure stays recorded.
  EXPECT_FALSE(ds_->SetResult(TWCC_BADVALUE, TWRC_FAILURE));
  EXPECT_TRUE(ds_->SetResult(TWCC_SUCCESS, TWRC_SUCCESS));
  EXPECT_EQ(ds_->m_nConditionCode, TWCC_SEQERROR);
  EXPECT_EQ(ds_->m_nReturnCode, TWRC_FAILURE);
  // SetConditionCode bypasses that rule and overwrites the code.
  ds_->SetConditionCode(TWCC_OPERATIONERROR);
  EXPECT_EQ(ds_->m_nConditionCode, TWCC_OPERATIONERROR);
  ds_->ClearResult();
  EXPECT_EQ(ds_->m_nReturnCode, TWRC_SUCCESS);
  EXPECT_EQ(ds_->m_nConditionCode, TWCC_SUCCESS);
}

TEST_F(DispatchTest, CallFromAForeignOriginIsIgnored) {
  ASSERT_EQ(Open(), TWRC_SUCCESS);
  ASSERT_EQ(Enable(true), TWRC_SUCCESS);
  ASSERT_EQ(ds_->m_nState, 5);
  // Everything but the Id is copied, so the Id alone (8 against the 7 that opened the source)
  // makes this origin foreign.
  TW_IDENTITY other = app_;
  other.Id = app_.Id + 1;
  TW_USERINTERFACE ui{};
  // The same triplet from app_ would disable the source and leave state 5. A foreign caller gets a
  // success that does nothing.
  EXPECT_EQ(CallEntrySafely(&other, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  EXPECT_EQ(ds_->m_nState, 5);
  // DG_AUDIO is refused with TWCC_BADPROTOCOL when app_ sends it, so the success here shows that
  // the origin is checked before any routing.
  EXPECT_EQ(CallEntrySafely(&other, DG_AUDIO, DAT_NULL, MSG_GET, nullptr), TWRC_SUCCESS);
}

// Apart from the last two rows, each state and message would be accepted, which leaves the null
// pointer as the one reason to refuse. The last two show that the state check comes before the
// pointer check, and that a message which reads no structure accepts null.
TEST_F(DispatchTest, NullDataWhereAStructureIsNeededFailsWithBadValue) {
  const Route routes[] = {
      {3, DG_CONTROL, DAT_IDENTITY, MSG_GET, TWRC_FAILURE, TWCC_BADVALUE},
      {3, DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, TWRC_FAILURE, TWCC_BADVALUE},
      {4, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, TWRC_FAILURE, TWCC_BADVALUE},
      {3, DG_CONTROL, DAT_STATUS, MSG_GET, TWRC_FAILURE, TWCC_BADVALUE},
      {4, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, TWRC_FAILURE, TWCC_BADVALUE},
      {3, DG_CONTROL, DAT_XFERGROUP, MSG_GET, TWRC_FAILURE, TWCC_BADVALUE},
      {4, DG_CONTROL, DAT_CAPABILITY, MSG_GET, TWRC_FAILURE, TWCC_BADVALUE},
      {6, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, TWRC_FAILURE, TWCC_BADVALUE},
      {6, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, TWRC_FAILURE, TWCC_BADVALUE},
      {3, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, TWRC_FAILURE, TWCC_BADVALUE},
      // Sequence errors are still reported as such; MSG_DISABLEDS reads no structure.
      {3, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, TWRC_FAILURE, TWCC_SEQERROR},
      {4, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, TWRC_SUCCESS, TWCC_SUCCESS},
  };
  for (const Route& r : routes) {
    ds_->m_nState = r.state;
    EXPECT_EQ(Call(r.dg, r.dat, r.msg, nullptr), r.rc) << std::hex << r.dat << " " << r.msg;
    EXPECT_EQ(ds_->m_nConditionCode, r.cc) << std::hex << r.dat << " " << r.msg;
  }
  // The origin is null as well here, and the call must still come back with a failure code.
  EXPECT_EQ(CallEntrySafely(nullptr, DG_CONTROL, DAT_XFERGROUP, MSG_GET, nullptr), TWRC_FAILURE);
}

TEST_F(DispatchTest, UnconfiguredSourceAnswersEveryTripletWithBummerAndRetries) {
  // The fixture's source is destroyed before the new one is built, because the core reaches its
  // source through one global pointer and two must not exist together.
  ds_.reset();
  auto ds = std::make_unique<FakeDS>();
  ds->device.initializeResult = false;
  AfxResetInitialisationForTest();
  // Entering the scope does not load the unit: the count of 2 checked below comes from the two
  // triplets alone.
  CModuleStateScope scope;
  ASSERT_TRUE(scope.ok());
  TW_IDENTITY identity{};
  TW_STATUS status{};
  EXPECT_EQ(Control(DAT_IDENTITY, MSG_GET, &identity), TWRC_FAILURE);
  EXPECT_EQ(ds->m_nConditionCode, TWCC_BUMMER);
  // Even DAT_STATUS fails while the unit is not loaded, so the Status helper cannot be used and
  // the code is read from the object.
  EXPECT_EQ(Control(DAT_STATUS, MSG_GET, &status), TWRC_FAILURE);
  EXPECT_EQ(ds->device.initializeCalls, 2) << "loading the unit is retried on every call";
  // The source recovers without being recreated: the third call loads the unit and fills in the
  // identity, and the fourth leaves the count at 3.
  ds->device.initializeResult = true;
  EXPECT_EQ(Control(DAT_IDENTITY, MSG_GET, &identity), TWRC_SUCCESS);
  EXPECT_EQ(identity.ProtocolMajor, 1);
  EXPECT_EQ(ds->device.initializeCalls, 3);
  EXPECT_EQ(Control(DAT_IDENTITY, MSG_GET, &identity), TWRC_SUCCESS);
  EXPECT_EQ(ds->device.initializeCalls, 3) << "the identity is built once";
  // Destroyed before its replacement is built, for the same reason as at the start of the test.
  ds.reset();
  ds_ = std::make_unique<FakeDS>();  // for TearDown
}

TEST_F(DispatchTest, ExceptionInsideAHandlerBecomesBummer) {
  ASSERT_EQ(Open(), TWRC_SUCCESS);
  // Set after Open, so that opening succeeds and the exception comes from starting the scan.
  ds_->device.throwOnStartScan = true;
  // Without a user interface, enabling starts the scan at once, so the exception is thrown inside
  // this triplet. It must end as a return code, since the application on the other side cannot be
  // expected to catch it.
  EXPECT_EQ(Enable(false), TWRC_FAILURE);
  // The source still answers after the exception, and the code is kept for the application to ask
  // for.
  EXPECT_EQ(Status(), TWCC_BUMMER);
  // The condition code says nothing about the cause; the exception's text is found in the log.
  EXPECT_NE(Log().find("device exploded"), std::string::npos);
}

}  // namespace
