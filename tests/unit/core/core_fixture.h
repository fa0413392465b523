// A fresh application object per test, a fake source manager that records the notifications, and
// a log file to read back.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_ds.h"
#include "fakes/fake_dsm.h"
#include "framework/win_app.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/resource_text.h"
#include "platform/module.h"
#include "platform/paths.h"
#include "support/log.h"
#include "unit/log_sandbox.h"

// Tests drive the source as an application would, through the entry point with app_ as the origin,
// and then look at what came out: return codes, notifications, message boxes and the log.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.Enter("core");
    plat::fake::Clear();
    plat::fake::RegisterModule(kSourceManagerLibrary, "DSM_Entry", reinterpret_cast<void*>(&FakeDsmEntry));
    // The English language library beside the portable build's module path.
    plat::fake::RegisterModule("/opt/talvo/pelvorENU.dll", "", nullptr);
    SentNotifications().clear();
    boxes_.clear();
    // The recorder answers OK at once, so no test waits for a user. It captures this, which is why
    // TearDown must remove it before the fixture is destroyed.
    plat::SetMessageBoxRecorder([this](const std::string& text, const std::string& caption, unsigned type) {
      boxes_.push_back({text, caption, type});
      return plat::kIdOk;
    });
    ds_ = std::make_unique<FakeDS>();
    AfxResetInitialisationForTest();
    CModuleStateScope scope;
    // A fatal failure here ends SetUp and gtest skips the test body, but TearDown still runs.
    ASSERT_TRUE(scope.ok());
    // Zeroing first gives the fields that are not set below a known value.
    std::memset(&app_, 0, sizeof app_);
    app_.Id = 7;
    std::strcpy(app_.ProductName, "Test App");
    std::memset(&dsId_, 0, sizeof dsId_);
    dsId_.Id = 12;
  }

  // The source is destroyed first, while the log and the fake modules it may use are still in
  // place.
  void TearDown() override {
    ds_.reset();
    AfxResetInitialisationForTest();
    log_.Leave();
    plat::fake::Clear();
    plat::fake::ClearModules();
    plat::SetMessageBoxRecorder(nullptr);
    plat::fake::ClearResourceTexts();
  }

  // The origin is app_ here; a test that needs a foreign or null origin calls CallEntrySafely
  // itself.
  TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return CallEntrySafely(&app_, dg, dat, msg, data);
  }
  TW_UINT16 Control(TW_UINT16 dat, TW_UINT16 msg, void* data) { return Call(DG_CONTROL, dat, msg, data); }

  // This is a triplet of its own, and it must succeed even when the code it reports is a failure.
  TW_UINT16 Status() {
    TW_STATUS status{};
    EXPECT_EQ(Control(DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
    return status.ConditionCode;
  }

  TW_UINT16 Open() {
    // A copy is passed so that dsId_ stays as SetUp left it, whatever the source writes into the
    // structure.
    TW_IDENTITY id = dsId_;
    return Control(DAT_IDENTITY, MSG_OPENDS, &id);
  }

  TW_UINT16 Enable(bool showUI) {
    TW_USERINTERFACE ui{};
    ui.ShowUI = showUI ? 1 : 0;
    // An arbitrary value that belongs to no window; FakeDialog just records the parent it is
    // given.
    ui.hParent = reinterpret_cast<TW_HANDLE>(0x1234);
    return Control(DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
  }

  TW_UINT16 ProcessEvent(TW_UINT16* twMessage = nullptr) {
    plat::Msg msg;
    msg.message = plat::kWmNull;
    TW_EVENT ev{};
    ev.pEvent = &msg;
    // The preset value lets a test tell whether the source wrote to TWMessage.
    ev.TWMessage = 0xbeef;
    TW_UINT16 rc = Control(DAT_EVENT, MSG_PROCESSEVENT, &ev);
    if (twMessage) *twMessage = ev.TWMessage;
    return rc;
  }

  // The log written since the previous call (closes the current block).
  std::string Log() { return log_.Fresh(); }

  struct Box {
    std::string text, caption;
    unsigned type;
  };
  std::vector<Box> boxes_;

  CLogSandbox log_;
  std::unique_ptr<FakeDS> ds_;
  TW_IDENTITY app_;
  TW_IDENTITY dsId_;
};

// Position of needle in haystack, or npos; for ordering checks.
inline size_t At(const std::string& haystack, const std::string& needle, size_t from = 0) {
  return haystack.find(needle, from);
}
