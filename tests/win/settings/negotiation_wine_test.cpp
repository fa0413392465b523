// Capability negotiation under Wine: an application negotiates through the test source manager with
// test builds of the source and frees every global memory handle it receives.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "twain/twain.h"
#include "win/win_test_paths.h"

namespace {

// The handle of a capability as a value: the packed field cannot be bound to a reference.
void* HandleIn(const TW_CAPABILITY& cap) { return cap.hContainer; }

// Converts to 16.16 fixed point, rounding to the nearest 1/65536 with halves going away from zero.
// The shift keeps the sign in Whole while Frac is unsigned, so the fraction counts upwards even
// for negative numbers: -0.5 becomes -32768, split into Whole -1 and Frac 32768, and Value gives
// -1 + 0.5 back. The input must fit a signed 16-bit whole part.
TW_FIX32 Fix(double v) {
  long n = static_cast<long>(v * 65536 + (v >= 0 ? 0.5 : -0.5));
  TW_FIX32 f;
  f.Whole = static_cast<TW_INT16>(n >> 16);
  f.Frac = static_cast<TW_UINT16>(n & 0xffff);
  return f;
}
double Value(const TW_FIX32& f) { return f.Whole + f.Frac / 65536.0; }

// What the application read out of a handle it received.
struct Received {
  TW_UINT16 conType = 0;
  // GlobalSize of the handle, which the tests compare with packed container sizes. It stays 0 when
  // no handle came back.
  SIZE_T size = 0;
  // A copy of the whole block, so the readers below still work after Query has freed the handle.
  std::vector<unsigned char> bytes;
  // Every TWAIN container begins with its 16-bit item type, so this works whatever conType says.
  // 0xffff marks an answer without a container.
  TW_UINT16 ItemType() const { return bytes.size() >= 2 ? *reinterpret_cast<const TW_UINT16*>(bytes.data()) : 0xffff; }
  // Offsets count from the start of the container. The layout is packed to 2 bytes, so a 32-bit
  // field can sit at offset 2, hence memcpy instead of a cast. A read that would pass the end
  // yields 0.
  TW_UINT32 U32(size_t at) const {
    TW_UINT32 v = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&v, &bytes[at], 4);
    return v;
  }
  TW_UINT16 U16(size_t at) const {
    TW_UINT16 v = 0;
    if (at + 2 <= bytes.size()) std::memcpy(&v, &bytes[at], 2);
    return v;
  }
  double Fix32At(size_t at) const {
    TW_FIX32 f{};
    if (at + 4 <= bytes.size()) std::memcpy(&f, &bytes[at], 4);
    return Value(f);
  }
};

// Plays the application's side of a TWAIN session. A test calls Open first, since Query, Set and
// Status address the source through the identity that Open fills in; TearDown then closes whatever
// was opened.
class NegotiationWineTest : public ::testing::Test {
 protected:
  static std::string InstallFolder() {
    // CreateDirectory makes one level per call, so the parent comes first. The results are ignored
    // because the folders usually exist from an earlier test.
    std::string folder = TwainSourceFolder();
    ::CreateDirectoryA(folder.c_str(), nullptr);
    folder += "\\talvo-settings";
    ::CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
  }

  // Installs one test build of the source where the manager looks (one at a time: the test manager
  // tells sources apart by an Id that a second source would share).
  static void Install(const char* ds) {
    std::string folder = InstallFolder();
    // Both names are deleted, including the one about to be copied; a file that isn't there is no
    // error.
    for (const char* other : {"talvo-settings.ds", "talvo-spine.ds"}) ::DeleteFileA((folder + "\\" + other).c_str());
    ASSERT_TRUE(::CopyFileA((ExeFolder() + "\\" + ds).c_str(), (folder + "\\" + ds).c_str(), FALSE)) << ds;
  }

  void SetUp() override {
    dsmModule_ = ::LoadLibraryA("TWAINDSM.DLL");
    ASSERT_NE(dsmModule_, nullptr);
    dsm_ = reinterpret_cast<DSMENTRYPROC>(::GetProcAddress(dsmModule_, "DSM_Entry"));
    ASSERT_NE(dsm_, nullptr);
    // A message-only window is enough: the manager wants a parent window handle, and nothing is
    // shown.
    window_ = ::CreateWindowExA(0, "STATIC", "settings", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    std::memset(&app_, 0, sizeof app_);
    app_.ProtocolMajor = 1;
    app_.ProtocolMinor = 9;
    // DF_APP2 is not among the groups, so this is a 1.x application and container memory goes
    // through the Windows Global functions, as Query and Set do.
    app_.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(app_.ProductName, "negotiation test");
  }

  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp or the test body, so the flags
    // limit closing to what was really opened. The order mirrors opening: source, manager, window,
    // library.
    if (open_) {
      EXPECT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &src_), TWRC_SUCCESS);
    }
    if (managerOpen_) dsm_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window_);
    ::DestroyWindow(window_);
    ::FreeLibrary(dsmModule_);
  }

  // Installs the source, opens the manager and the source as an application does.
  void Open(const char* ds, const char* productName) {
    Install(ds);
    ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window_), TWRC_SUCCESS);
    managerOpen_ = true;
    std::memset(&src_, 0, sizeof src_);
    // With the rest of the identity zeroed, the manager finds the source by product name and
    // completes src_, which later calls pass as their destination.
    std::strcpy(src_.ProductName, productName);
    ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &src_), TWRC_SUCCESS) << productName;
    open_ = true;
  }

  // A null destination addresses the manager itself; Status below passes src_ and asks the source.
  TW_UINT16 DsmStatus() {
    TW_STATUS status{};
    dsm_(&app_, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
  }
  TW_UINT16 Status() {
    TW_STATUS status{};
    EXPECT_EQ(dsm_(&app_, &src_, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
    return status.ConditionCode;
  }

  // A query; the handle received is read, then freed as an application must.
  Received Query(TW_UINT16 msg, TW_UINT16 capId, TW_UINT16 expectedRc = TWRC_SUCCESS) {
    // The container type is left open, so the source chooses it and the tests can check the
    // choice. The status calls in the failure message below run only if the return code is
    // unexpected, so after an expected failure the test itself is the first to read the condition
    // code.
    TW_CAPABILITY cap{capId, TWON_DONTCARE16, nullptr};
    TW_UINT16 rc = dsm_(&app_, &src_, DG_CONTROL, DAT_CAPABILITY, msg, &cap);
    // On a failure, the source's and the manager's condition codes tell who refused.
    EXPECT_EQ(rc, expectedRc) << "cap 0x" << std::hex << capId << " msg " << msg << " source cc " << Status()
                              << " manager cc " << DsmStatus();
    Received r;
    r.conType = cap.ConType;
    // A refused query normally brings no handle; the empty Received is returned and freed_ stays
    // as it was.
    if (!cap.hContainer) return r;
    r.size = ::GlobalSize(cap.hContainer);
    auto* p = static_cast<unsigned char*>(::GlobalLock(cap.hContainer));
    EXPECT_NE(p, nullptr);
    if (p) r.bytes.assign(p, p + r.size);
    ::GlobalUnlock(cap.hContainer);
    // GlobalFree returns null on success and the handle itself on failure.
    EXPECT_EQ(::GlobalFree(cap.hContainer), nullptr) << "the source's handle could not be freed";
    ++freed_;
    return r;
  }

  // MSG_SET with a container the application allocates, checks unchanged and frees.
  TW_UINT16 Set(TW_UINT16 capId, TW_UINT16 conType, const void* container, size_t size) {
    HGLOBAL h = ::GlobalAlloc(GHND, size);
    std::memcpy(::GlobalLock(h), container, size);
    ::GlobalUnlock(h);
    TW_CAPABILITY cap{capId, conType, h};
    TW_UINT16 rc = dsm_(&app_, &src_, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
    // In MSG_SET the container stays the application's property. Handle and contents are therefore
    // checked after the call and before the free, which would fail if the source had already
    // released the block.
    EXPECT_EQ(HandleIn(cap), h);
    EXPECT_EQ(std::memcmp(::GlobalLock(h), container, size), 0) << "the source changed the application's container";
    ::GlobalUnlock(h);
    EXPECT_EQ(::GlobalFree(h), nullptr) << "the application's handle was freed by the source";
    return rc;
  }

  // Smaller items travel in the low bytes of the 32-bit field, which is why U16(2) can read them
  // back on little-endian Windows.
  TW_UINT16 SetOne(TW_UINT16 capId, TW_UINT16 itemType, TW_UINT32 item) {
    TW_ONEVALUE one{itemType, item};
    return Set(capId, TWON_ONEVALUE, &one, sizeof one);
  }
  TW_UINT16 SetFix32(TW_UINT16 capId, double v) {
    TW_FIX32 f = Fix(v);
    TW_UINT32 item;
    // The bit pattern is carried over, not the number: 400 has Whole 400 and Frac 0, so item
    // becomes 0x00000190.
    std::memcpy(&item, &f, 4);
    return SetOne(capId, TWTY_FIX32, item);
  }

  HMODULE dsmModule_ = nullptr;
  DSMENTRYPROC dsm_ = nullptr;
  HWND window_ = nullptr;
  TW_IDENTITY app_{};
  TW_IDENTITY src_{};
  bool open_ = false;
  bool managerOpen_ = false;
  // Counts only handles received through Query, not those Set allocates.
  int freed_ = 0;
};

TEST_F(NegotiationWineTest, ResolutionPixelTypeBrightnessAndTransferCount) {
  Open("talvo-settings.ds", "Settings Unit");
  Received x = Query(MSG_GET, ICAP_XRESOLUTION);
  EXPECT_EQ(x.conType, TWON_ENUMERATION);
  EXPECT_EQ(x.ItemType(), TWTY_FIX32);
  // The items start at offset 14 (2 + 4 + 4 + 4), but the packed TW_ENUMERATION also holds a
  // one-byte ItemList and rounds up to 16, which gives 32 bytes for four items.
  EXPECT_EQ(x.size, 16u + 4 * 4);
  ASSERT_EQ(x.U32(2), 4u);
  // Current and default are zero-based indexes into the list, not values.
  EXPECT_EQ(x.U32(6), 1u) << "current: 300";
  EXPECT_EQ(x.U32(10), 1u) << "default: 300";
  EXPECT_EQ(x.Fix32At(14), 200);
  EXPECT_EQ(x.Fix32At(14 + 12), 600);

  EXPECT_EQ(SetFix32(ICAP_XRESOLUTION, 400), TWRC_SUCCESS);
  Received y = Query(MSG_GETCURRENT, ICAP_YRESOLUTION);
  EXPECT_EQ(y.conType, TWON_ONEVALUE);
  EXPECT_EQ(y.Fix32At(2), 400) << "one set moves both resolutions";
  // 310 is not rounded to a neighbour as brightness is below; it is refused.
  EXPECT_EQ(SetFix32(ICAP_XRESOLUTION, 310), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_BADVALUE);

  // A signed 16-bit item is taken for the unsigned pixel type; a 32-bit one is not.
  EXPECT_EQ(SetOne(ICAP_PIXELTYPE, TWTY_INT16, TWPT_GRAY), TWRC_SUCCESS);
  Received type = Query(MSG_GETCURRENT, ICAP_PIXELTYPE);
  EXPECT_EQ(type.ItemType(), TWTY_UINT16);
  EXPECT_EQ(type.U16(2), TWPT_GRAY);
  EXPECT_EQ(SetOne(ICAP_PIXELTYPE, TWTY_UINT32, TWPT_BW), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_BADVALUE);
  Received types = Query(MSG_GET, ICAP_PIXELTYPE);
  EXPECT_EQ(types.conType, TWON_ENUMERATION);
  EXPECT_EQ(types.U32(2), 3u);
  // Gray, set above, is the current type and sits at index 1.
  EXPECT_EQ(types.U32(6), 1u);

  // Brightness moves onto the nearest step of 250 and says so.
  EXPECT_EQ(SetFix32(ICAP_BRIGHTNESS, 120), TWRC_CHECKSTATUS);
  EXPECT_EQ(Status(), TWCC_SUCCESS);
  // 120 lies 120 from 0 and 130 from 250, so it lands on 0.
  EXPECT_EQ(Query(MSG_GETCURRENT, ICAP_BRIGHTNESS).Fix32At(2), 0);
  Received range = Query(MSG_GET, ICAP_BRIGHTNESS);
  EXPECT_EQ(range.conType, TWON_RANGE);
  // The item type and five 32-bit fields: 2 + 5 * 4. Minimum, maximum and step come first.
  EXPECT_EQ(range.size, 22u);
  EXPECT_EQ(range.Fix32At(2), -1000);
  EXPECT_EQ(range.Fix32At(6), 1000);
  EXPECT_EQ(range.Fix32At(10), 250);
  Received flags = Query(MSG_QUERYSUPPORT, ICAP_BRIGHTNESS);
  EXPECT_EQ(flags.ItemType(), TWTY_INT32);
  // Get, set, get default, get current and reset: 1 + 2 + 4 + 8 + 16.
  EXPECT_EQ(flags.U32(2), 0x1Fu);

  EXPECT_EQ(SetOne(CAP_XFERCOUNT, TWTY_INT16, 3), TWRC_SUCCESS);
  Received count = Query(MSG_GET, CAP_XFERCOUNT);
  EXPECT_EQ(count.conType, TWON_ONEVALUE);
  EXPECT_EQ(count.ItemType(), TWTY_INT16);
  EXPECT_EQ(count.U16(2), 3);
  EXPECT_EQ(SetOne(CAP_XFERCOUNT, TWTY_INT16, 0), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_BADVALUE);
  // -1 read as unsigned, TWAIN's way of asking for as many images as there are. Setting 3 above
  // left the default alone.
  EXPECT_EQ(Query(MSG_GETDEFAULT, CAP_XFERCOUNT).U16(2), 0xFFFF);

  // One for each Query call above; adding or removing one changes this number.
  EXPECT_EQ(freed_, 9) << "every answer was a handle the application could free";
}

TEST_F(NegotiationWineTest, FramesAndSupportedCapabilities) {
  Open("talvo-settings.ds", "Settings Unit");
  TW_ONEVALUE units{TWTY_UINT16, TWUN_INCHES};
  // Frame edges are expressed in the current unit, so inches are set before the frame.
  ASSERT_EQ(Set(ICAP_UNITS, TWON_ONEVALUE, &units, sizeof units), TWRC_SUCCESS);
#pragma pack(push, 2)
  // A frame takes 16 bytes and does not fit the 4-byte item of TW_ONEVALUE. Packing to 2 puts it
  // right behind the type, 18 bytes in all.
  struct {
    TW_UINT16 type;
    TW_FRAME frame;
  } one{TWTY_FRAME, {Fix(1), Fix(0.5), Fix(6.25), Fix(9)}};
#pragma pack(pop)
  ASSERT_EQ(Set(ICAP_FRAMES, TWON_ONEVALUE, &one, sizeof one), TWRC_SUCCESS);
  Received frame = Query(MSG_GETCURRENT, ICAP_FRAMES);
  EXPECT_EQ(frame.ItemType(), TWTY_FRAME);
  EXPECT_EQ(frame.size, 18u);
  EXPECT_EQ(frame.Fix32At(2), 1);
  EXPECT_EQ(frame.Fix32At(6), 0.5);
  EXPECT_EQ(frame.Fix32At(10), 6.25);
  EXPECT_EQ(frame.Fix32At(14), 9);
  // Opening the source took the paper size from the user's locale; the default frame is its size.
  DWORD localePaper = 0;
  // LOCALE_RETURN_NUMBER makes the call write a binary DWORD into the buffer instead of text,
  // hence the cast.
  ASSERT_GT(::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IPAPERSIZE | LOCALE_RETURN_NUMBER,
                             reinterpret_cast<LPSTR>(&localePaper), sizeof localePaper),
            0);
  TW_UINT16 expected = localePaper == 1 ? TWSS_USLETTER : localePaper == 5 ? TWSS_USLEGAL
                       : localePaper == 8 ? TWSS_A3 : TWSS_A4;
  EXPECT_EQ(Query(MSG_GETCURRENT, ICAP_SUPPORTEDSIZES).U16(2), expected) << "locale paper " << localePaper;
  // Letter and legal share the width of 8.5 inches, so the last branch serves both.
  double width = expected == TWSS_A4 ? 210 / 25.4 : expected == TWSS_A3 ? 297 / 25.4 : 8.5;
  Received paper = Query(MSG_GETDEFAULT, ICAP_FRAMES);
  // The right edge is compared with the paper width, which relies on a left edge of 0. 210 / 25.4
  // has no exact 16.16 form, so one fraction unit of difference is allowed.
  EXPECT_NEAR(paper.Fix32At(10), width, 1.0 / 65536);

  Received caps = Query(MSG_GET, CAP_SUPPORTEDCAPS);
  EXPECT_EQ(caps.conType, TWON_ARRAY);
  EXPECT_EQ(caps.ItemType(), TWTY_UINT16);
  TW_UINT32 n = caps.U32(2);
  // The item count is checked against the block before the loop relies on it: 6 bytes of header,
  // then 2 per id.
  ASSERT_GE(caps.size, 6 + n * 2);
  std::vector<TW_UINT16> ids;
  for (TW_UINT32 i = 0; i < n; ++i) ids.push_back(caps.U16(6 + i * 2));
  for (TW_UINT16 id : {ICAP_XRESOLUTION, ICAP_PIXELTYPE, ICAP_BRIGHTNESS, CAP_XFERCOUNT, ICAP_FRAMES,
                       CAP_SUPPORTEDCAPS}) {
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << std::hex << id;
  }
  // 1 + 4 + 8: get, get default and get current, without set, which the refused MSG_SET below
  // confirms.
  EXPECT_EQ(Query(MSG_QUERYSUPPORT, CAP_SUPPORTEDCAPS).U32(2), 0x0Du);
  Query(MSG_SET, CAP_SUPPORTEDCAPS, TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_CAPBADOPERATION);

  // A handle the application leaves in a query is neither read nor freed.
  HGLOBAL mine = ::GlobalAlloc(GHND, 6);
  TW_CAPABILITY cap{ICAP_XRESOLUTION, TWON_ONEVALUE, mine};
  ASSERT_EQ(dsm_(&app_, &src_, DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap), TWRC_SUCCESS);
  // The source must put its own handle in place of the one passed in.
  ASSERT_NE(HandleIn(cap), mine);
  EXPECT_EQ(::GlobalFree(cap.hContainer), nullptr);
  // The size is asked before the block is freed here: 6 shows that it is still allocated.
  EXPECT_EQ(::GlobalSize(mine), 6u);
  EXPECT_EQ(::GlobalFree(mine), nullptr);
}

TEST_F(NegotiationWineTest, GenericSettingsOfTheSpineSource) {
  Open("talvo-spine.ds", "Test Unit");
  Received caps = Query(MSG_GET, CAP_SUPPORTEDCAPS);
  EXPECT_EQ(caps.U32(2), 18u);
  Query(MSG_GET, ICAP_BRIGHTNESS, TWRC_FAILURE);
  // BADCAP means the source does not know the capability at all, unlike CAPBADOPERATION above,
  // where only the operation is refused.
  EXPECT_EQ(Status(), TWCC_BADCAP);
  EXPECT_EQ(SetOne(CAP_XFERCOUNT, TWTY_INT16, 2), TWRC_SUCCESS);
  EXPECT_EQ(Query(MSG_GETCURRENT, CAP_XFERCOUNT).U16(2), 2);
  Received mech = Query(MSG_GET, ICAP_XFERMECH);
  EXPECT_EQ(mech.conType, TWON_ENUMERATION);
  EXPECT_EQ(mech.U32(2), 3u);
}

}  // namespace
