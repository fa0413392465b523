// A fresh application object with test settings per test, a fake probe behind the settings, the
// diagnostic log to read back, the locale paper size under control, and a check that no global
// memory block is left behind.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "fakes/fake_ds.h"
#include "fakes/fake_settings_probe.h"
#include "twain/twain_names.h"
#include "platform/global_memory.h"
#include "platform/locale_paper.h"
#include "platform/paths.h"
#include "settings/capability_types.h"
#include "settings/container_items.h"
#include "support/log.h"
#include "unit/log_sandbox.h"
#include "unit/settings/scanner_like_settings.h"

template <class Settings>
class SettingsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.Enter("settings");
    ClearCustomCapRegistry();
    plat::fake::SetUserPaperSize(9);  // A4
    live_ = plat::fake::LiveBlocks();
    ds_ = std::make_unique<FakeDS>();
    settings_ = std::make_unique<Settings>();
    settings_->SetProbe(&probe_);
    ds_->settingsInUse = settings_.get();
    ds_->m_identity.ProtocolMajor = 1;  // the identity is not what these tests are about
    ds_->m_nState = 4;
    std::memset(&app_, 0, sizeof app_);
    app_.Id = 3;
  }

  void TearDown() override {
    ds_.reset();
    settings_.reset();
    EXPECT_EQ(plat::fake::LiveBlocks(), live_) << "a global memory block leaked";
    log_.Leave();
    ClearCustomCapRegistry();
  }

  Settings& S() { return *settings_; }
  FakeSettingsProbe& Probe() { return probe_; }

  // One DAT_CAPABILITY triplet through the source's entry point; returns the return code.
  TW_UINT16 Cap(TW_UINT16 msg, TW_CAPABILITY& cap) {
    return CallEntrySafely(&app_, DG_CONTROL, DAT_CAPABILITY, msg, &cap);
  }
  int Cc() const { return ds_->m_nConditionCode; }

  // MSG_SET of a one-value; the container is the application's and freed here afterwards.
  TW_UINT16 SetOne(TW_UINT16 capId, int itemType, double value) {
    TW_CAPABILITY cap{capId, TWON_ONEVALUE, nullptr};
    CCapContainer::MakeOneValue(itemType, value).CopyToCapability(cap);
    TW_UINT16 rc = Cap(MSG_SET, cap);
    plat::MemFree(cap.hContainer);
    return rc;
  }

  // A query answered into a container of our own; the application's handle is freed.
  CCapContainer Query(TW_UINT16 msg, TW_UINT16 capId, TW_UINT16* rc = nullptr) {
    TW_CAPABILITY cap{capId, 0, nullptr};
    TW_UINT16 r = Cap(msg, cap);
    if (rc) *rc = r;
    CCapContainer answer = CCapContainer::FromCapability(cap, true);
    if (cap.hContainer) plat::MemFree(cap.hContainer);
    return answer;
  }

  double Current(int cap) {
    double v = -12345;
    EXPECT_TRUE(S().GetCurrent(cap, v)) << cap;
    return v;
  }

  // The log written since the previous call.
  std::string Log() { return log_.Fresh(); }

  CLogSandbox log_;
  long live_ = 0;
  std::unique_ptr<FakeDS> ds_;
  FakeSettingsProbe probe_;
  std::unique_ptr<Settings> settings_;
  TW_IDENTITY app_;
};

using GenericSettingsTest = SettingsFixture<CSettings>;
using ScannerSettingsTest = SettingsFixture<ScannerLikeSettings>;
