// DAT_CAPABILITY through the source's entry point: the codes per state and message, what each
// message answers, validation, snapping and CHECKSTATUS, and the application's handles.
#include "unit/settings/settings_fixture.h"

#include <vector>

namespace {

// The handle of a capability as a value: the packed field cannot be bound to a reference.
void* HandleIn(const TW_CAPABILITY& cap) { return cap.hContainer; }

// One row of the table: state, capability and message go in, return code and condition code are
// expected out. The condition code is compared for successes too, so a success has to leave
// TWCC_SUCCESS behind.
struct Triplet {
  int state;
  TW_UINT16 cap;
  TW_UINT16 msg;
  TW_UINT16 rc;
  TW_UINT16 cc;
};

// States are assigned directly instead of walking the source through opening and enabling, so a
// row can ask for any state in any order. The settings object is shared by all rows, so a
// successful set stays in force for the rows after it.
TEST_F(ScannerSettingsTest, ConditionCodesPerStateAndMessage) {
  const TW_UINT16 kUnsupported = 0x4242;
  const Triplet triplets[] = {
      // Queries work in every state; MSG_QUERYSUPPORT from state 4 on.
      {3, ICAP_XRESOLUTION, MSG_GET, TWRC_SUCCESS, TWCC_SUCCESS},
      {6, ICAP_XRESOLUTION, MSG_GET, TWRC_SUCCESS, TWCC_SUCCESS},
      {7, ICAP_PIXELTYPE, MSG_GETCURRENT, TWRC_SUCCESS, TWCC_SUCCESS},
      {5, ICAP_PIXELTYPE, MSG_GETDEFAULT, TWRC_SUCCESS, TWCC_SUCCESS},
      {3, ICAP_PIXELTYPE, MSG_QUERYSUPPORT, TWRC_FAILURE, TWCC_SEQERROR},
      {5, ICAP_PIXELTYPE, MSG_QUERYSUPPORT, TWRC_SUCCESS, TWCC_SUCCESS},
      // Changes only in state 4.
      {3, ICAP_PIXELTYPE, MSG_SET, TWRC_FAILURE, TWCC_SEQERROR},
      {5, ICAP_PIXELTYPE, MSG_SET, TWRC_FAILURE, TWCC_SEQERROR},
      {6, ICAP_PIXELTYPE, MSG_RESET, TWRC_FAILURE, TWCC_SEQERROR},
      {4, ICAP_PIXELTYPE, MSG_SET, TWRC_SUCCESS, TWCC_SUCCESS},
      {4, ICAP_PIXELTYPE, MSG_RESET, TWRC_SUCCESS, TWCC_SUCCESS},
      // An unsupported capability is refused before the state or the message is looked at.
      {4, kUnsupported, MSG_GET, TWRC_FAILURE, TWCC_BADCAP},
      {5, kUnsupported, MSG_SET, TWRC_FAILURE, TWCC_BADCAP},
      {4, kUnsupported, MSG_GETFIRST, TWRC_FAILURE, TWCC_BADCAP},
      {4, ICAP_PIXELTYPE, MSG_GETFIRST, TWRC_FAILURE, TWCC_BADPROTOCOL},
      {4, ICAP_PIXELTYPE, 0x0099, TWRC_FAILURE, TWCC_BADPROTOCOL},
      // Cap 0 is answered with nothing, whatever the message.
      {4, 0, MSG_GET, TWRC_SUCCESS, TWCC_SUCCESS},
      {3, 0, MSG_SET, TWRC_SUCCESS, TWCC_SUCCESS},
      {4, 0, 0x0099, TWRC_SUCCESS, TWCC_SUCCESS},
      // Read-only capabilities.
      {4, CAP_DEVICEONLINE, MSG_SET, TWRC_FAILURE, TWCC_CAPBADOPERATION},
      {4, ICAP_PHYSICALWIDTH, MSG_SET, TWRC_FAILURE, TWCC_CAPBADOPERATION},
      {4, CAP_SUPPORTEDCAPS, MSG_RESET, TWRC_FAILURE, TWCC_CAPBADOPERATION},
      {4, CAP_UICONTROLLABLE, MSG_RESET, TWRC_FAILURE, TWCC_CAPBADOPERATION},
  };
  for (const Triplet& t : triplets) {
    ds_->m_nState = t.state;
    TW_CAPABILITY cap{t.cap, TWON_ONEVALUE, nullptr};
    plat::MemHandle given = nullptr;
    // Every MSG_SET row gets a readable one-value container, including the rows that must fail.
    // For ICAP_PIXELTYPE the gray value is one that state 4 accepts, so the same set refused in
    // state 3 or 5 is refused for the state and not for its container.
    if (t.msg == MSG_SET) {
      CCapContainer::MakeOneValue(TWTY_UINT16, TWPT_GRAY).CopyToCapability(cap);
      given = cap.hContainer;
    }
    EXPECT_EQ(Cap(t.msg, cap), t.rc) << "state " << t.state << " cap 0x" << std::hex << t.cap << " msg " << t.msg;
    EXPECT_EQ(Cc(), t.cc) << "state " << t.state << " cap 0x" << std::hex << t.cap << " msg " << t.msg;
    // A new container is due after a successful query or MSG_RESET of a real capability. {4,
    // ICAP_PIXELTYPE, MSG_RESET} must bring one, {4, 0, MSG_GET} succeeds without one, and a set
    // answers with codes alone.
    bool answered = t.rc == TWRC_SUCCESS && t.cap != 0 && t.msg != MSG_SET;
    // The comparison with given matters for MSG_SET, where the handle is non-null simply because
    // the test put it there.
    EXPECT_EQ(cap.hContainer != nullptr && cap.hContainer != given, answered) << std::hex << t.cap << " " << t.msg;
    // Whichever block the row ended up with is freed here, because TearDown compares the number of
    // live blocks with the count taken in SetUp.
    if (given) {
      EXPECT_EQ(HandleIn(cap), given) << "MSG_SET leaves the application's handle in place";
      plat::MemFree(given);
    } else if (cap.hContainer) {
      plat::MemFree(cap.hContainer);
    }
    EXPECT_EQ(ds_->m_nState, t.state);
  }
}

TEST_F(ScannerSettingsTest, AQueryNeverReadsOrFreesTheHandleItCameWith) {
  for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_QUERYSUPPORT, MSG_RESET}) {
    plat::MemHandle appHandle = plat::MemAlloc(6);  // garbage the application left in the structure
    // The structure claims a RANGE, but the six bytes behind the handle were never filled in, so a
    // source that tried to read them as a container would be working on garbage.
    TW_CAPABILITY cap{ICAP_BRIGHTNESS, TWON_RANGE, appHandle};
    EXPECT_EQ(Cap(msg, cap), TWRC_SUCCESS) << msg;
    ASSERT_NE(HandleIn(cap), nullptr);
    // The old block is still allocated at this point, so the answer cannot have received the same
    // handle through reuse.
    EXPECT_NE(HandleIn(cap), appHandle);
    plat::MemFree(cap.hContainer);
    plat::MemFree(appHandle);  // still ours: the fixture would see a double free or a leak
  }
  plat::MemHandle appHandle = plat::MemAlloc(6);
  TW_CAPABILITY zero{0, TWON_ONEVALUE, appHandle};
  EXPECT_EQ(Cap(MSG_GET, zero), TWRC_SUCCESS);
  // Cap 0 succeeds but overwrites the handle with null. The block itself is untouched, so the
  // application can free it only through its own copy of the handle.
  EXPECT_EQ(HandleIn(zero), nullptr);
  plat::MemFree(appHandle);
}

TEST_F(ScannerSettingsTest, GetOfTheResolutionMarksCurrentAndDefault) {
  CCapContainer x = Query(MSG_GET, ICAP_XRESOLUTION);
  ASSERT_TRUE(x.IsEnumeration());
  EXPECT_EQ(x.GetItemType(), TWTY_FIX32);
  ASSERT_EQ(x.GetCount(), 4);
  EXPECT_EQ(x.GetValue(0), 200);
  EXPECT_EQ(x.GetValue(3), 600);
  // Index 1 is 300 in the list 200, 300, 400, 600 that ScannerLikeSettings configures.
  EXPECT_EQ(x.GetCurrentIndex(), 1);
  EXPECT_EQ(x.GetDefaultIndex(), 1);
  // Both resolutions follow one set, in the current units.
  EXPECT_EQ(SetOne(ICAP_XRESOLUTION, TWTY_FIX32, 400), TWRC_SUCCESS);
  EXPECT_EQ(S().GetXResolution(TWUN_INCHES), 400);
  EXPECT_EQ(S().GetYResolution(TWUN_INCHES), 400);
  EXPECT_EQ(ds_->dialog.lastCapSet, ICAP_XRESOLUTION) << "the dialog learns what the application chose";
  x = Query(MSG_GET, ICAP_YRESOLUTION);
  // The set on the X capability shows up in the Y list: current moved to index 2, which is 400,
  // while the default stays at 300.
  EXPECT_EQ(x.GetCurrentIndex(), 2);
  EXPECT_EQ(x.GetDefaultIndex(), 1);
  // Validation needs a listed value; snapping comes after it.
  EXPECT_EQ(SetOne(ICAP_XRESOLUTION, TWTY_FIX32, 310), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);
  // 310 is not rounded to the nearby 300; a refused value leaves the earlier 400 in place.
  EXPECT_EQ(S().GetXResolution(TWUN_INCHES), 400);
  // In centimetres the offered values are the resolutions as they read there (300 dpi: 118.11),
  // and each can be set back exactly.
  ASSERT_EQ(SetOne(ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), TWRC_SUCCESS);
  x = Query(MSG_GET, ICAP_XRESOLUTION);
  // Changing the units keeps the chosen resolution: 400 dpi is still the current entry, although
  // the numbers in the list are now per centimetre.
  EXPECT_EQ(x.GetCurrentIndex(), 2);
  // The tolerance is one FIX32 step, about 0.000015. The plain quotient 300 / 2.54 = 118.11024
  // would miss 118.11 by 0.00024, so the offered value has to be the rounded one.
  EXPECT_NEAR(x.GetValue(1), 118.11, 1.0 / 65536);
  // The last pass leaves 600 dpi current, so the 300 read after the loop can come only from the
  // set of 118.11.
  for (int i = 0; i < x.GetCount(); ++i) {
    EXPECT_EQ(SetOne(ICAP_XRESOLUTION, TWTY_FIX32, x.GetValue(i)), TWRC_SUCCESS) << x.GetValue(i);
    EXPECT_TRUE(EqualAtFix32Precision(Current(ICAP_XRESOLUTION), x.GetValue(i)));
  }
  EXPECT_EQ(SetOne(ICAP_XRESOLUTION, TWTY_FIX32, 118.11), TWRC_SUCCESS);
  EXPECT_EQ(S().GetXResolution(TWUN_INCHES), 300);
  // 118.2 per centimetre is about 300.2 dpi. That is close to a listed value, but it is not the
  // value as offered, so it is refused.
  EXPECT_EQ(SetOne(ICAP_XRESOLUTION, TWTY_FIX32, 118.2), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);
}

// Brightness runs from -1000 to 1000 in steps of 250. 120 is 0.48 of a step and falls back to 0,
// 130 is 0.52 of a step and goes up to 250. 1001 is outside the range and is refused, not pulled
// in to 1000.
TEST_F(ScannerSettingsTest, SnappedSetReturnsCheckStatus) {
  const struct {
    double requested, stored;
    TW_UINT16 rc;
  } cases[] = {{120, 0, TWRC_CHECKSTATUS}, {130, 250, TWRC_CHECKSTATUS}, {250, 250, TWRC_SUCCESS},
               {-1000, -1000, TWRC_SUCCESS}, {1001, 0, TWRC_FAILURE}};
  for (const auto& c : cases) {
    // Starting each case from 0 keeps them independent. Without it the refused 1001 would read
    // back the -1000 stored by the case before.
    S().m_brightness = 0;
    EXPECT_EQ(SetOne(ICAP_BRIGHTNESS, TWTY_FIX32, c.requested), c.rc) << c.requested;
    // CHECKSTATUS is a return code of its own and not a failure, so it comes with TWCC_SUCCESS;
    // the application finds out what was stored by asking for the current value.
    EXPECT_EQ(Cc(), c.rc == TWRC_FAILURE ? TWCC_BADVALUE : TWCC_SUCCESS) << c.requested;
    CCapContainer current = Query(MSG_GETCURRENT, ICAP_BRIGHTNESS);
    ASSERT_TRUE(current.IsOneValue());
    EXPECT_EQ(current.GetItemType(), TWTY_FIX32);
    EXPECT_EQ(current.GetValue(0), c.stored) << c.requested;
  }
  // Values taken as given.
  EXPECT_EQ(SetOne(CAP_XFERCOUNT, TWTY_INT16, 7), TWRC_SUCCESS);
  // Zero transfers is refused while -1 is accepted, which in TWAIN means that the application
  // takes as many images as there are.
  EXPECT_EQ(SetOne(CAP_XFERCOUNT, TWTY_INT16, 0), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);
  EXPECT_EQ(SetOne(CAP_XFERCOUNT, TWTY_INT16, -1), TWRC_SUCCESS);
  EXPECT_EQ(S().m_nXferCount, -1);
  // A boolean given as 5 reads back as 1.
  EXPECT_EQ(SetOne(CAP_INDICATORS, TWTY_BOOL, 5), TWRC_CHECKSTATUS);
  EXPECT_TRUE(S().m_bIndicators);
}

TEST_F(ScannerSettingsTest, ContainerKindsAndItemTypesAccepted) {
  // Sends a container of any kind through MSG_SET and frees the application's handle afterwards.
  // The condition code stays in the source, so it can still be read with Cc() after the call.
  auto setWith = [&](TW_UINT16 capId, CCapContainer container) {
    TW_CAPABILITY cap{capId, 0, nullptr};
    container.CopyToCapability(cap);
    TW_UINT16 rc = Cap(MSG_SET, cap);
    plat::MemFree(cap.hContainer);
    return rc;
  };
  // RANGE and ARRAY are never taken, whatever the set mask says.
  EXPECT_EQ(setWith(ICAP_XRESOLUTION, CCapContainer::MakeRange(TWTY_FIX32, 200, 600, 100)), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);
  CCapContainer array = CCapContainer::MakeArray(TWTY_FIX32, 1);
  // 300 is a listed resolution, so the array is refused for its kind and not for its content.
  array.SetValue(0, 300);
  EXPECT_EQ(setWith(ICAP_XRESOLUTION, array), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);
  // An ENUMERATION sets its current item, which must be allowed.
  CCapContainer e = CCapContainer::MakeEnumeration(TWTY_FIX32, 600, 999);
  // Only the current item counts. A new enumeration points at its first item, 600, and the
  // unlisted 999 beside it does no harm.
  EXPECT_EQ(setWith(ICAP_XRESOLUTION, e), TWRC_SUCCESS);
  EXPECT_EQ(S().GetXResolution(TWUN_INCHES), 600);
  // Now 999 is the current item, and the allowed 600 in the same list does not rescue the set.
  e.SetCurrentIndex(1);
  EXPECT_EQ(setWith(ICAP_XRESOLUTION, e), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);
  CCapContainer none = CCapContainer::MakeEnumeration(TWTY_FIX32, 123, 999);
  EXPECT_EQ(setWith(ICAP_XRESOLUTION, none), TWRC_FAILURE) << "no allowed item at all";
  // A current index past the list names no value: refused, nothing changes.
  std::vector<uint8_t> bytes(16 + 2 * 4, 0);
  TW_UINT16 fix32 = TWTY_FIX32;
  uint32_t two = 2, seven = 7;
  // The bytes follow the packed TW_ENUMERATION: item type at 0, item count at 2, current index at
  // 6, default index at 10, items from 14. Both items are a valid 200 and the block is large
  // enough for them, which leaves index 7 of a two-item list as the sole reason to refuse.
  std::memcpy(&bytes[0], &fix32, 2);
  std::memcpy(&bytes[2], &two, 4);
  std::memcpy(&bytes[6], &seven, 4);
  TW_FIX32 v = Fix32FromDouble(200);
  std::memcpy(&bytes[14], &v, 4);
  std::memcpy(&bytes[18], &v, 4);
  plat::MemHandle h = plat::MemAlloc(bytes.size());
  std::memcpy(plat::MemLock(h), bytes.data(), bytes.size());
  plat::MemUnlock(h);
  TW_CAPABILITY past{ICAP_XRESOLUTION, TWON_ENUMERATION, h};
  EXPECT_EQ(Cap(MSG_SET, past), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);
  // The value is still the 600 set earlier. Had the source fallen back to an item of the list, 200
  // would show here.
  EXPECT_EQ(S().GetXResolution(TWUN_INCHES), 600);
  plat::MemFree(h);
  // INT16 is taken for a UINT16 capability, UINT32 is not.
  EXPECT_EQ(SetOne(ICAP_PIXELTYPE, TWTY_INT16, TWPT_GRAY), TWRC_SUCCESS);
  EXPECT_EQ(S().m_nPixelType, TWPT_GRAY);
  // TWPT_BW is an allowed value, so this refusal is about the item type alone.
  EXPECT_EQ(SetOne(ICAP_PIXELTYPE, TWTY_UINT32, TWPT_BW), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);
  // Here the item type is acceptable and the value is not: -1 is none of the listed pixel types.
  EXPECT_EQ(SetOne(ICAP_PIXELTYPE, TWTY_INT16, -1), TWRC_FAILURE);
  EXPECT_EQ(S().m_nPixelType, TWPT_GRAY);
  EXPECT_EQ(SetOne(ICAP_PIXELTYPE, TWTY_FIX32, TWPT_BW), TWRC_FAILURE);
  // ENUMERATION for the pixel type.
  CCapContainer types = CCapContainer::MakeEnumeration(TWTY_UINT16, TWPT_BW, TWPT_RGB);
  types.SetCurrentIndex(1);
  EXPECT_EQ(setWith(ICAP_PIXELTYPE, types), TWRC_SUCCESS);
  EXPECT_EQ(S().m_nPixelType, TWPT_RGB);
}

TEST_F(ScannerSettingsTest, UnusableContainersAreBadValues) {
  // Remembered at the start so that the check at the end holds whatever pixel type the settings
  // begin with.
  const int before = S().m_nPixelType;
  TW_CAPABILITY null{ICAP_PIXELTYPE, TWON_ONEVALUE, nullptr};
  EXPECT_EQ(Cap(MSG_SET, null), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);
  EXPECT_NE(Log().find("Internal TWAIN Error: bad Container handle.\n"), std::string::npos);
  // An enumeration claiming more items than its handle holds.
  std::vector<uint8_t> bytes(14 + 2, 0);
  TW_UINT16 u16 = TWTY_UINT16;
  uint32_t many = 1000;
  // The 14 header bytes are followed by room for one UINT16, while the count claims 1000 items, or
  // 2000 bytes. The source has to compare the count with the size of the block before it reads the
  // items.
  std::memcpy(&bytes[0], &u16, 2);
  std::memcpy(&bytes[2], &many, 4);
  plat::MemHandle h = plat::MemAlloc(bytes.size());
  std::memcpy(plat::MemLock(h), bytes.data(), bytes.size());
  plat::MemUnlock(h);
  TW_CAPABILITY cap{ICAP_PIXELTYPE, TWON_ENUMERATION, h};
  EXPECT_EQ(Cap(MSG_SET, cap), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);
  EXPECT_EQ(HandleIn(cap), h);
  // The block is read back through the same handle and compared byte for byte: a refused set may
  // neither free nor rewrite what belongs to the application.
  std::vector<uint8_t> after(bytes.size());
  std::memcpy(after.data(), plat::MemLock(h), after.size());
  plat::MemUnlock(h);
  EXPECT_EQ(after, bytes);
  plat::MemFree(h);
  EXPECT_EQ(S().m_nPixelType, before);
}

TEST_F(ScannerSettingsTest, DefaultsQuerySupportAndReset) {
  // CAP_SUPPORTEDCAPS has no default: the current array answers.
  CCapContainer caps = Query(MSG_GETDEFAULT, CAP_SUPPORTEDCAPS);
  ASSERT_TRUE(caps.IsArray());
  EXPECT_EQ(caps.GetCount(), static_cast<int>(S().m_supportedCaps.size()));
  EXPECT_GE(caps.Find(ICAP_BRIGHTNESS), 0);
  CCapContainer flags = Query(MSG_QUERYSUPPORT, ICAP_BRIGHTNESS);
  EXPECT_TRUE(flags.IsOneValue());
  EXPECT_EQ(flags.GetItemType(), TWTY_INT32);
  EXPECT_EQ(flags.GetValue(0), 0x1F);
  // 0x0D is 0x1F without 0x02 and 0x10, the set and reset bits of TWAIN's TWQC flags. That agrees
  // with the state table, where MSG_RESET of this capability is refused.
  EXPECT_EQ(Query(MSG_QUERYSUPPORT, CAP_SUPPORTEDCAPS).GetValue(0), 0x0D);
  // Defaults as one-values.
  CCapContainer def = Query(MSG_GETDEFAULT, ICAP_XRESOLUTION);
  EXPECT_TRUE(def.IsOneValue());
  EXPECT_EQ(def.GetValue(0), 300);
  def = Query(MSG_GETDEFAULT, CAP_AUTHOR);
  // Starts non-empty so that the comparison below proves that GetString wrote its result.
  std::string text = "x";
  EXPECT_TRUE(def.GetString(0, text));
  EXPECT_EQ(text, "");
  // MSG_RESET of the paper size: the locale's size and its frame, answered with the whole list.
  plat::fake::SetUserPaperSize(1);
  // A3 differs from the expected result, so the reset has something to undo. The locale paper was
  // switched just before from the fixture's 9 to 1, which makes US letter the size to return to
  // instead of A4.
  S().SetSupportedSize(TWSS_A3);
  TW_UINT16 rc;
  CCapContainer sizes = Query(MSG_RESET, ICAP_SUPPORTEDSIZES, &rc);
  EXPECT_EQ(rc, TWRC_SUCCESS);
  EXPECT_EQ(S().m_nSupportedSize, TWSS_USLETTER);
  EXPECT_EQ(S().m_layout.Frame.Right, 8.5);
  ASSERT_TRUE(sizes.IsEnumeration());
  EXPECT_EQ(sizes.GetCount(), 6);
  EXPECT_EQ(sizes.GetValue(sizes.GetCurrentIndex()), TWSS_USLETTER);
  EXPECT_EQ(sizes.GetValue(sizes.GetDefaultIndex()), TWSS_USLETTER);
  EXPECT_EQ(ds_->dialog.lastCapSet, ICAP_SUPPORTEDSIZES);
  // A range answers with its current and default on the grid.
  S().m_xScaling = 0.70;
  CCapContainer scaling = Query(MSG_GET, ICAP_XSCALING);
  ASSERT_TRUE(scaling.IsRange());
  // The range and the one-value must agree, so both report the value on the grid and not the 0.70
  // that was stored directly.
  EXPECT_EQ(scaling.GetCurrentValue(), Query(MSG_GETCURRENT, ICAP_XSCALING).GetValue(0));
  // The grid starts at 0.25 with steps of 1/1024. 0.70 lies 460.8 steps up and goes to step 461,
  // which is 0.7001953; the tolerance is half a step.
  EXPECT_NEAR(scaling.GetCurrentValue(), 0.70, 1.0 / 2048);
  EXPECT_EQ(scaling.GetDefaultValue(), 1.0);
}

TEST_F(ScannerSettingsTest, ClearBuffersIsAnActionWithoutCheckStatus) {
  // The current value of this capability is the number of buffered files, so the query returns 4
  // and not one of the TWCB values that a set takes.
  Probe().bufferedFiles = 4;
  CCapContainer count = Query(MSG_GET, CAP_CLEARBUFFERS);
  EXPECT_TRUE(count.IsOneValue());
  EXPECT_EQ(count.GetValue(0), 4);
  // What reads back after the set is a file count, now 0, and not the TWCB_CLEAR that was sent.
  // That difference is not reported as CHECKSTATUS.
  EXPECT_EQ(SetOne(CAP_CLEARBUFFERS, TWTY_UINT16, TWCB_CLEAR), TWRC_SUCCESS);
  EXPECT_EQ(Probe().clearBufferCalls, 1);
  EXPECT_EQ(Probe().bufferedFiles, 0);
}

TEST_F(ScannerSettingsTest, SwitchesThroughTheEntryPointGoToTheProbe) {
  S().SetFeederSupport(true, true, false);
  Probe().acceptFeederSwitch = false;
  EXPECT_EQ(SetOne(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);
  EXPECT_EQ(Query(MSG_GETCURRENT, CAP_FEEDERENABLED).GetValue(0), 0) << "a refused switch changes nothing";
  Probe().acceptFeederSwitch = true;
  EXPECT_EQ(SetOne(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
  EXPECT_EQ(Query(MSG_GETCURRENT, CAP_FEEDERENABLED).GetValue(0), 1);
  // Both attempts reached the probe, the refused one as well: the device is asked first and the
  // setting follows its answer.
  EXPECT_EQ(Probe().feederSwitches, (std::vector<bool>{true, true}));

  Probe().acceptLampSwitch = false;
  EXPECT_EQ(SetOne(ICAP_LAMPSTATE, TWTY_BOOL, 0), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);
  EXPECT_EQ(Probe().lampSwitches, (std::vector<bool>{false}));

  Probe().bufferedFiles = 2;
  Probe().acceptClearBuffers = false;
  EXPECT_EQ(SetOne(CAP_CLEARBUFFERS, TWTY_UINT16, TWCB_CLEAR), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);
  EXPECT_EQ(Query(MSG_GET, CAP_CLEARBUFFERS).GetValue(0), 2) << "the files are still there";
  Probe().feederLoaded = true;
  EXPECT_EQ(Query(MSG_GETCURRENT, CAP_FEEDERLOADED).GetValue(0), 1);
}

TEST_F(ScannerSettingsTest, FramesTextsAndDeviceQueries) {
  ASSERT_EQ(SetOne(ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), TWRC_SUCCESS);
  TW_FRAME frame{Fix32FromDouble(1), Fix32FromDouble(2), Fix32FromDouble(15), Fix32FromDouble(20)};
  TW_CAPABILITY cap{ICAP_FRAMES, 0, nullptr};
  CCapContainer::MakeOneValueFrame(frame).CopyToCapability(cap);
  EXPECT_EQ(Cap(MSG_SET, cap), TWRC_SUCCESS);
  plat::MemFree(cap.hContainer);
  // The frame is stored with the unit in force when it was set. The later change to inches affects
  // how it is read.
  EXPECT_EQ(S().m_layout.Frame.Unit, TWUN_CENTIMETERS);
  EXPECT_EQ(S().m_layout.Frame.Right, 15);
  ASSERT_EQ(SetOne(ICAP_UNITS, TWTY_UINT16, TWUN_INCHES), TWRC_SUCCESS);
  CCapContainer current = Query(MSG_GET, ICAP_FRAMES);
  TW_FRAME got{};
  ASSERT_TRUE(current.GetFrame(0, got));
  EXPECT_NEAR(Fix32ToDouble(got.Right), 15 / 2.54, 1.0 / 65536);
  CCapContainer def = Query(MSG_GETDEFAULT, ICAP_FRAMES);
  ASSERT_TRUE(def.GetFrame(0, got));
  // With no paper size chosen the default frame is the physical area, 29.70001 cm wide, converted
  // to about 11.693 inches for the answer.
  EXPECT_NEAR(Fix32ToDouble(got.Right), 29.70001 / 2.54, 1.0 / 65536) << "no paper size: the whole area";
  TW_UINT16 rc;
  Query(MSG_RESET, ICAP_FRAMES, &rc);
  EXPECT_EQ(rc, TWRC_SUCCESS);
  // The reset stores the physical width in its own centimetres although the application's units
  // are inches by now.
  EXPECT_EQ(S().m_layout.Frame.Right, 29.70001);

  cap = {CAP_AUTHOR, 0, nullptr};
  CCapContainer::MakeOneValueString(TWTY_STR128, "Jane Roe").CopyToCapability(cap);
  EXPECT_EQ(Cap(MSG_SET, cap), TWRC_SUCCESS);
  plat::MemFree(cap.hContainer);
  EXPECT_EQ(S().m_strAuthor, "Jane Roe");
  std::string text;
  ASSERT_TRUE(Query(MSG_GETCURRENT, CAP_AUTHOR).GetString(0, text));
  EXPECT_EQ(text, "Jane Roe");
  cap = {CAP_CAPTION, 0, nullptr};
  CCapContainer::MakeOneValueString(TWTY_STR128, "wrong width").CopyToCapability(cap);
  // The text itself is ordinary; CAP_CAPTION refuses the STR128 item type that CAP_AUTHOR accepted
  // above.
  EXPECT_EQ(Cap(MSG_SET, cap), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);
  plat::MemFree(cap.hContainer);

  Probe().online = false;
  // The device may have been asked before this point, so the test looks for an increase rather
  // than a fixed number. It shows that the answer comes from the device and not from a stored
  // value.
  int queries = Probe().onlineQueries;
  EXPECT_EQ(Query(MSG_GETCURRENT, CAP_DEVICEONLINE).GetValue(0), 0);
  EXPECT_GT(Probe().onlineQueries, queries);
}

TEST_F(ScannerSettingsTest, TraceAndSettingsLinesShowTheContainers) {
  LogMessage("open\n");  // the trace writes only into an open log
  EXPECT_EQ(SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWRC_SUCCESS);
  std::string log = Log();
  // The incoming call is traced with its container decoded, the result on a line with both codes,
  // and the settings add a line for the value they were given.
  EXPECT_NE(log.find("DS(CONTROL, CAPABILITY, SET, ICAP_PIXELTYPE=uint16 TWPT_RGB) ..."), std::string::npos) << log;
  EXPECT_NE(log.find("(CONTROL, CAPABILITY, SET, ICAP_PIXELTYPE) => (SUCCESS,SUCCESS)"), std::string::npos) << log;
  EXPECT_NE(log.find("Settings::Set(ICAP_PIXELTYPE, uint16 TWPT_RGB)\n"), std::string::npos) << log;
  LogMessage("open\n");
  Query(MSG_GET, ICAP_XRESOLUTION);
  log = Log();
  EXPECT_NE(log.find("ICAP_XRESOLUTION=fix32 Enum{ 200, 300, 400, 600 } Current: 300, Default: 300"),
            std::string::npos)
      << log;
}

TEST_F(GenericSettingsTest, GenericSettingsNegotiateTheirEighteenCapabilities) {
  CCapContainer caps = Query(MSG_GET, CAP_SUPPORTEDCAPS);
  EXPECT_EQ(caps.GetCount(), 18);
  TW_UINT16 rc;
  // Brightness is supported in the other tests because ScannerLikeSettings adds it; the plain
  // CSettings used here does not.
  Query(MSG_GET, ICAP_BRIGHTNESS, &rc);
  EXPECT_EQ(rc, TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADCAP);
  EXPECT_EQ(SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWRC_FAILURE) << "only the current type is allowed";
  EXPECT_EQ(SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWRC_SUCCESS);
  EXPECT_EQ(SetOne(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWRC_SUCCESS);
  CCapContainer mech = Query(MSG_GET, ICAP_XFERMECH);
  EXPECT_EQ(mech.GetCount(), 3);
  // The memory mechanism just set is the last of the three entries, while the default stays at the
  // first.
  EXPECT_EQ(mech.GetCurrentIndex(), 2);
  EXPECT_EQ(mech.GetDefaultIndex(), 0);
  // Every supported capability answers every query.
  for (int cap : S().m_supportedCaps) {
    // The fixture keeps the source in state 4, where MSG_QUERYSUPPORT is allowed along with the
    // other queries.
    for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_QUERYSUPPORT}) {
      TW_CAPABILITY c{static_cast<TW_UINT16>(cap), 0, nullptr};
      EXPECT_EQ(Cap(msg, c), TWRC_SUCCESS) << CapabilityName(cap) << " " << msg;
      EXPECT_NE(HandleIn(c), nullptr) << CapabilityName(cap) << " " << msg;
      if (c.hContainer) plat::MemFree(c.hContainer);
    }
  }
}

}  // namespace
