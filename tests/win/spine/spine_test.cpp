// The source spine under Wine: a test build of the source and the product pelvor.ds, installed
// where source managers look, driven through the test source manager like an application does.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "twain/twain.h"
#include "win/win_test_paths.h"

namespace {

// Each test gets a manager session of its own: the libraries are installed once for the suite,
// then SetUp loads the manager and opens it with a message-only window as parent, and TearDown
// undoes that. The session lives in app_, whose Id the manager assigns, and in src_, which must be
// filled by opening a source before ToSource can send it triplets. PumpForNotification stands in
// for the application's event loop, because the source's notifications come back only through it.
// Much of the source's behaviour is checked in its log file, by the presence, absence and order of
// lines.
class SpineTest : public ::testing::Test {
 protected:
  // The results of CreateDirectory are not checked, because it also fails when the folder is
  // already there; a folder that is really missing shows up at the first copy. FALSE as the last
  // argument of CopyFile lets a new run replace the files of an earlier one.
  static void SetUpTestSuite() {
    std::string folder = TwainSourceFolder();
    ::CreateDirectoryA(folder.c_str(), nullptr);
    folder += "\\talvo";
    ::CreateDirectoryA(folder.c_str(), nullptr);
    ASSERT_TRUE(::CopyFileA((ExeFolder() + "\\talvo-spine.ds").c_str(), (folder + "\\talvo-spine.ds").c_str(), FALSE));
    ASSERT_TRUE(::CopyFileA((ExeFolder() + "\\pelvor.ds").c_str(), (folder + "\\pelvor.ds").c_str(), FALSE));
    // The product opens its session with the request template that lies beside it.
    ASSERT_TRUE(::CopyFileA((ExeFolder() + "\\getattr.xml").c_str(), (folder + "\\getattr.xml").c_str(), FALSE));
    installed_ = folder;
  }

  void SetUp() override {
    logPath_ = DesktopLogPath();
    // Emptied before the manager is loaded, so that the lines a test finds or misses in the log
    // come from its own session.
    std::ofstream(logPath_, std::ios::trunc).close();
    dsmModule_ = ::LoadLibraryA("TWAINDSM.DLL");
    ASSERT_NE(dsmModule_, nullptr);
    dsm_ = reinterpret_cast<DSMENTRYPROC>(::GetProcAddress(dsmModule_, "DSM_Entry"));
    ASSERT_NE(dsm_, nullptr);
    window_ = ::CreateWindowExA(0, "STATIC", "spine", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    std::memset(&app_, 0, sizeof app_);
    app_.ProtocolMajor = 1;
    app_.ProtocolMinor = 9;
    app_.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(app_.ProductName, "spine test");
    // For DAT_PARENT the data is the address of the window handle, not the handle itself. The
    // manager writes the application's Id into app_, so the same structure has to go with every
    // later call.
    ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window_), TWRC_SUCCESS);
    ASSERT_NE(app_.Id, 0u);
  }

  // The order matters: the manager is closed while its parent window still exists, and its library
  // is unloaded last because dsm_ points into it.
  void TearDown() override {
    dsm_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window_);
    ::DestroyWindow(window_);
    ::FreeLibrary(dsmModule_);
  }

  TW_UINT16 ToSource(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return dsm_(&app_, &src_, dg, dat, msg, data);
  }

  TW_UINT16 SourceStatus() {
    TW_STATUS status{};
    EXPECT_EQ(ToSource(DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
    return status.ConditionCode;
  }

  // Any return code but TWRC_SUCCESS ends the list, so an error gives a short or empty list
  // instead of a failed check. The manager's order is kept, which lets two lists be compared
  // directly.
  std::vector<std::string> ListSources() {
    std::vector<std::string> names;
    TW_IDENTITY id{};
    for (TW_UINT16 rc = dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS;
         rc = dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id)) {
      names.push_back(id.ProductName);
    }
    return names;
  }

  void OpenSpineSource() {
    std::memset(&src_, 0, sizeof src_);
    // The manager picks the source by this product name, so it has to match the test build's name
    // exactly.
    std::strcpy(src_.ProductName, "Test Unit");
    ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &src_), TWRC_SUCCESS);
  }

  // Runs the application's event loop for up to timeoutMs, passing every message to the source;
  // returns the first notification the manager delivers (MSG_NULL if none).
  TW_UINT16 PumpForNotification(DWORD timeoutMs, int* timerMessages = nullptr) {
    DWORD end = ::GetTickCount() + timeoutMs;
    // The signed difference stays right when the 32-bit tick count wraps: started at 0xFFFFFFF0
    // with 100 ms, end is 0x54, and end minus now is still 100.
    while (static_cast<int32_t>(end - ::GetTickCount()) > 0) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      MSG msg;
      // The queue is emptied on each round, since the wait above wakes for new input only. Its 50
      // ms limit makes the deadline count even when no message comes.
      while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_TIMER && timerMessages) ++*timerMessages;
        // TWMessage starts as MSG_NULL, so only a value filled in during the call ends the loop. A
        // notification can be picked up only along with some window message; without messages the
        // source is never asked.
        TW_EVENT ev{&msg, MSG_NULL};
        TW_UINT16 rc = ToSource(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev);
        if (rc == TWRC_DSEVENT && ev.TWMessage != MSG_NULL) return ev.TWMessage;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
      }
    }
    return MSG_NULL;
  }

  std::string Log() {
    // Text mode wrote CR LF; compare with plain line feeds.
    std::ifstream f(logPath_, std::ios::binary);
    // Stream buffer iterators keep spaces and line ends, which formatted reading would skip. A
    // file that can't be opened gives an empty string.
    std::string text(std::istreambuf_iterator<char>(f), {}), out;
    for (char c : text) {
      if (c != '\r') out += c;
    }
    return out;
  }

  // Static because the suite's setup runs before any fixture object exists.
  static std::string installed_;
  std::string logPath_;
  HMODULE dsmModule_ = nullptr;
  DSMENTRYPROC dsm_ = nullptr;
  HWND window_ = nullptr;
  TW_IDENTITY app_{};
  TW_IDENTITY src_{};
};
std::string SpineTest::installed_;

TEST_F(SpineTest, ManagerListsTheWorkingSourceAndLeavesOutTheUnconfiguredProduct) {
  std::vector<std::string> names = ListSources();
  // Wine brings sources of its own. With or without the unconfigured product installed, the list
  // is the same: the manager left the product out.
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string("Test Unit")), 1);
  // The second list needs a new manager session, started after the rename. It uses the same app_
  // and window_, so TearDown closes it like the first.
  ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window_), TWRC_SUCCESS);
  std::string product = installed_ + "\\pelvor.ds", aside = installed_ + "\\pelvor.aside";
  ASSERT_TRUE(::MoveFileA(product.c_str(), aside.c_str()));
  ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window_), TWRC_SUCCESS);
  std::vector<std::string> without = ListSources();
  // Moved back before the comparison, so that later tests find the product even if the lists
  // differ.
  ASSERT_TRUE(::MoveFileA(aside.c_str(), product.c_str()));
  EXPECT_EQ(names, without);
}

TEST_F(SpineTest, EnableWithoutUiThenXferReadyThroughTheManagerThenDisable) {
  OpenSpineSource();
  // The first 0 is ShowUI: the source is enabled without its own dialog.
  TW_USERINTERFACE ui{0, 0, window_};
  ASSERT_EQ(ToSource(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
  // MSG_ENABLEDS closes the log block: the state is 5 and the image is pending.
  std::string log = Log();
  size_t pending = log.find("pending XferReady...");
  size_t enabled = log.find("STATE 4 => 5");
  ASSERT_NE(enabled, std::string::npos) << log;
  ASSERT_NE(pending, std::string::npos) << log;
  // Positions in the log stand for time: the smaller one was written first.
  EXPECT_LT(pending, enabled);
  EXPECT_EQ(log.find("Sending: XFERREADY"), std::string::npos) << "nothing is sent inside MSG_ENABLEDS";

  EXPECT_EQ(PumpForNotification(3000), MSG_XFERREADY);

  // A failed call, then DAT_STATUS reports its code.
  TW_SETUPMEMXFER setup{};
  EXPECT_EQ(ToSource(DG_CONTROL, DAT_SETUPMEMXFER, MSG_SET, &setup), TWRC_FAILURE);
  EXPECT_EQ(SourceStatus(), TWCC_BADPROTOCOL);
  // Asked twice on purpose: reading the condition code must not clear it.
  EXPECT_EQ(SourceStatus(), TWCC_BADPROTOCOL);

  ASSERT_EQ(ToSource(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  log = Log();
  // One search string over three lines also proves that nothing was logged between them.
  EXPECT_NE(log.find("sending XferReady\nSTATE 5 => 6\nSending: XFERREADY\n"), std::string::npos) << log;
  // The image was announced but never fetched, so disabling has to step back through state 5 on
  // its way to 4.
  EXPECT_NE(log.find("STATE 6 => 5\nSTATE 5 => 4\n"), std::string::npos) << log;

  // The poll timer is gone: no WM_TIMER reaches the application any more.
  int timers = 0;
  // Stopping a timer does not remove a WM_TIMER that is already queued. This short run drains such
  // leftovers; the 700 ms after it would hold about three ticks of a 200 ms timer.
  PumpForNotification(100, &timers);
  timers = 0;
  EXPECT_EQ(PumpForNotification(700, &timers), MSG_NULL);
  EXPECT_EQ(timers, 0);

  ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &src_), TWRC_SUCCESS);
}

TEST_F(SpineTest, PollTimerKeepsMessagesFlowingWhileEnabled) {
  OpenSpineSource();
  TW_USERINTERFACE ui{0, 0, window_};
  ASSERT_EQ(ToSource(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
  int timers = 0;
  ASSERT_EQ(PumpForNotification(3000, &timers), MSG_XFERREADY);
  // Counting starts afresh after the notification. 900 ms has room for four ticks of 200 ms, and
  // asking for two leaves slack for a slow machine.
  timers = 0;
  PumpForNotification(900, &timers);
  EXPECT_GE(timers, 2) << "a 200 ms timer runs while the source is enabled";
  ToSource(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &src_);
}

TEST_F(SpineTest, TripletFromAForeignOriginIsIgnored) {
  OpenSpineSource();
  TW_USERINTERFACE ui{0, 0, window_};
  ASSERT_EQ(ToSource(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
  // Finds the copy the manager has already loaded, so the direct call below meets the live session
  // and not a second instance.
  HMODULE ds = ::GetModuleHandleA("talvo-spine.ds");
  ASSERT_NE(ds, nullptr);
  auto entry = reinterpret_cast<DSENTRYPROC>(::GetProcAddress(ds, "DS_Entry"));
  ASSERT_NE(entry, nullptr);
  TW_IDENTITY stranger = app_;
  // Only the Id differs from the real application's. The call still answers TWRC_SUCCESS, so the
  // log and the later notification have to show that it was ignored.
  stranger.Id = app_.Id + 100;
  EXPECT_EQ(entry(&stranger, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  EXPECT_EQ(Log().find("STATE 5 => 4"), std::string::npos) << "the stranger's disable had no effect";
  EXPECT_EQ(PumpForNotification(3000), MSG_XFERREADY) << "the session goes on";
  ToSource(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &src_);
}

TEST_F(SpineTest, UnconfiguredProductAnswersEveryTripletWithFailure) {
  // Loaded directly, because the manager does not list an unconfigured product.
  HMODULE product = ::LoadLibraryA((installed_ + "\\pelvor.ds").c_str());
  ASSERT_NE(product, nullptr);
  auto entry = reinterpret_cast<DSENTRYPROC>(::GetProcAddress(product, "DS_Entry"));
  ASSERT_NE(entry, nullptr);
  struct Triplet {
    TW_UINT32 dg;
    TW_UINT16 dat, msg;
  } triplets[] = {{DG_CONTROL, DAT_IDENTITY, MSG_GET},     {DG_CONTROL, DAT_IDENTITY, MSG_OPENDS},
                  {DG_CONTROL, DAT_STATUS, MSG_GET},       {DG_CONTROL, DAT_CAPABILITY, MSG_GET},
                  {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS}, {DG_IMAGE, DAT_IMAGEINFO, MSG_GET}};
  for (const Triplet& t : triplets) {
    // Zeroed, aligned and larger than the structure of any triplet above, so one buffer serves
    // them all.
    alignas(8) unsigned char data[512] = {};
    TW_IDENTITY app = app_;
    EXPECT_EQ(entry(&app, t.dg, t.dat, t.msg, data), TWRC_FAILURE) << std::hex << t.dat << " " << t.msg;
  }
  ::FreeLibrary(product);
  // Read only after the library is unloaded, since the exit line is written then.
  std::string log = Log();
  EXPECT_NE(log.find("DetectUnitNumber: 1"), std::string::npos) << log;
  EXPECT_NE(log.find("Unit 1 is not configured"), std::string::npos) << log;
  EXPECT_NE(log.find("DS:ExitInstance"), std::string::npos) << "unloading runs the exit and closes the log";
}

}  // namespace

namespace {

TEST_F(SpineTest, ConfiguredProductIsListedUnderItsUnitName) {
  const char* key = "Software\\Talvo Corporation\\Talvo Document Scan\\Unit1";
  HKEY unit;
  ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &unit, nullptr),
            ERROR_SUCCESS);
  // For REG_SZ the size includes the terminating zero, which sizeof of these arrays counts. The
  // key is deleted at the end because other tests here rely on the unit being unconfigured.
  const char name[] = "Reception MFP", address[] = "192.0.2.44";
  ::RegSetValueExA(unit, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
  ::RegSetValueExA(unit, "NetAddr", 0, REG_SZ, reinterpret_cast<const BYTE*>(address), sizeof address);
  ::RegCloseKey(unit);

  // The session from SetUp began before the key existed, so it is restarted to list the product as
  // now configured.
  ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window_), TWRC_SUCCESS);
  ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window_), TWRC_SUCCESS);
  std::vector<std::string> names = ListSources();
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string("Reception MFP")), 1);

  // Opened, it negotiates with the product's own capability table.
  std::memset(&src_, 0, sizeof src_);
  std::strcpy(src_.ProductName, "Reception MFP");
  ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &src_), TWRC_SUCCESS);
  TW_CAPABILITY cap{CAP_SUPPORTEDCAPS, 0, nullptr};
  ASSERT_EQ(ToSource(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap), TWRC_SUCCESS);
  TW_HANDLE handle = cap.hContainer;
  ASSERT_NE(handle, nullptr);
  auto* list = static_cast<TW_ARRAY*>(::GlobalLock(handle));
  std::vector<int> ids;
  TW_UINT32 count = list->NumItems;
  // The items follow a 6-byte header (2 for the type, 4 for the count), so item i ends at 6 + 2 *
  // (i + 1): the first at byte 8. Checking this against the block's size keeps a count that is too
  // large from reading past the end.
  for (TW_UINT32 i = 0; i < count && (6 + 2 * (i + 1)) <= ::GlobalSize(handle); ++i) {
    TW_UINT16 id;
    std::memcpy(&id, list->ItemList + 2 * i, 2);
    ids.push_back(id);
  }
  ::GlobalUnlock(handle);
  EXPECT_EQ(::GlobalFree(handle), nullptr) << "the application owns and frees the answer";
  // Exactly one of each: a duplicate fails just like a missing capability.
  for (int id : {0x9105, 0x9106, 0x910F, static_cast<int>(ICAP_MINIMUMWIDTH), static_cast<int>(CAP_FEEDERENABLED)}) {
    EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1) << std::hex << id;
  }
  TW_CAPABILITY pixel{ICAP_PIXELTYPE, 0, nullptr};
  ASSERT_EQ(ToSource(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &pixel), TWRC_SUCCESS);
  auto* one = static_cast<TW_ONEVALUE*>(::GlobalLock(pixel.hContainer));
  TW_UINT32 item = one->Item;
  EXPECT_EQ(item, static_cast<TW_UINT32>(TWPT_BW)) << "the product starts in black and white";
  ::GlobalUnlock(pixel.hContainer);
  ::GlobalFree(pixel.hContainer);
  EXPECT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &src_), TWRC_SUCCESS);
  ::RegDeleteKeyA(HKEY_CURRENT_USER, key);
}

}  // namespace
