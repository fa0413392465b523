// Test doubles of the objects the source core drives: a device that announces images on demand,
// a dialog without a window system behind it, and an application object that owns them.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include "app/device_settings_probe.h"
#include "core/gen_ds.h"
#include "device/gen_device.h"
#include "settings/settings.h"
#include "ui/main_dlg_base.h"

class FakeDevice : public CGenDevice {
 public:
  explicit FakeDevice(CGenDS* ds) : CGenDevice(ds) {}

  std::string GetUnitName() override { return unitName; }
  bool Initialize() override {
    ++initializeCalls;
    return initializeResult;
  }
  bool IsAvailable() override { return available; }
  bool Open() override {
    ++openCalls;
    return openResult;
  }
  void Close() override { ++closeCalls; }
  bool IsOnline() override { return online; }
  bool ClearBuffers() override {
    ++clearBufferCalls;
    return true;
  }
  bool StartScan(bool noUI) override {
    ++startScanCalls;
    if (throwOnStartScan) throw std::runtime_error("device exploded");
    if (!startScanResult) {
      if (startScanConditionCode) m_pHost->SetResult(startScanConditionCode, TWRC_FAILURE);
      return false;
    }
    for (int i = 0; i < imagesToAnnounce; ++i) Announce();
    return true;
  }
  int GetPendingCount() override { return pending; }
  bool EndTransfer() override {
    ++endTransferCalls;
    if (pending > 0) --pending;
    if (pagesLeft > 0) {
      --pagesLeft;
      Announce();
      return true;
    }
    return false;
  }
  void DiscardPending() override { pending = 0; }
  void OnTimer(uint32_t time) override { timerTicks.push_back(time); }

  // Serves the announced image as a bitmap whose bytes follow PatternByte.
  int GetNativeImage(CDib& out) override {
    if (nativeWithoutBitmap) return 0;
    if (!out.Create(imageWidth, imageHeight, imageDepth, 11811, 11811)) return 1;
    if (whiteFirst) {
      // A black-and-white table the other way round: value 0 is white.
      auto* table = const_cast<uint8_t*>(out.GetColorTable());
      for (int i = 0; i < 4 * out.GetColorCount(); ++i) table[i] = static_cast<uint8_t>(i < 3 ? 255 : 0);
    }
    // Rows as the bitmap holds them (it takes a depth it cannot hold as the next one up, and a
    // negative size as 0).
    size_t bytes = (static_cast<size_t>(out.GetBitCount()) * static_cast<size_t>(out.GetWidth()) + 7) / 8;
    std::vector<uint8_t> row(bytes);
    for (int y = 0; y < out.GetHeight(); ++y) {
      for (size_t i = 0; i < bytes; ++i) row[i] = PatternByte(y, i);
      out.SetRow(y, row.data());
    }
    return 0;
  }
  static uint8_t PatternByte(int y, size_t i) { return static_cast<uint8_t>(y * 7 + i * 13 + 1); }

  // Marks one image as ready and asks the core to announce it.
  void Announce() {
    ImageDescription d;
    d.ImageWidth = imageWidth;
    d.ImageLength = imageHeight;
    d.PixelType = imageDepth == 1 ? TWPT_BW : imageDepth == 8 ? TWPT_GRAY : TWPT_RGB;
    d.BitsPerPixel = imageDepth;
    d.BitsPerSample[0] = imageDepth == 24 ? 8 : imageDepth;
    if (imageDepth == 24) d.BitsPerSample[1] = d.BitsPerSample[2] = 8;
    d.XResolution = d.YResolution = 300;
    pending = 1;
    AnnounceImage(d);
  }

  std::string unitName = "Test Unit";
  bool initializeResult = true;
  bool available = true;
  bool openResult = true;
  bool online = true;
  bool startScanResult = true;
  int startScanConditionCode = 0;
  bool throwOnStartScan = false;
  int imagesToAnnounce = 1;
  int pagesLeft = 0;  // images that follow the first, one per EndTransfer
  int pending = 0;
  int imageWidth = 100, imageHeight = 100, imageDepth = 24;
  bool whiteFirst = false;          // the bitmap's colour table starts with white
  bool nativeWithoutBitmap = false;  // GetNativeImage reports success but gives nothing
  int initializeCalls = 0, openCalls = 0, closeCalls = 0, clearBufferCalls = 0, startScanCalls = 0,
      endTransferCalls = 0;
  std::vector<uint32_t> timerTicks;  // times of the poll timer ticks that reached the device
};

class FakeDialog : public CMainDlgBase {
 public:
  bool Create(plat::WindowHandle parent) override {
    ++createCalls;
    createdWithParent = parent;
    if (!createResult) return false;
    hasWindow = true;
    return true;
  }
  void OnCapabilitySet(int cap) override { lastCapSet = cap; }
  void EnableForState(int state) override { lastEnabledState = state; }
  plat::WindowHandle GetSafeHwnd() const override {
    return hasWindow ? reinterpret_cast<plat::WindowHandle>(const_cast<FakeDialog*>(this)) : nullptr;
  }
  void ShowWindow() override { visible = true; }
  void DestroyWindow() override {
    hasWindow = false;
    visible = false;
    ++destroyCalls;
  }
  bool IsWindowVisible() const override { return visible; }
  bool PreTranslateMessage(plat::Msg* msg) override {
    ++preTranslateCalls;
    return consumeMessages;
  }

  bool createResult = true;
  bool hasWindow = false;
  bool visible = false;
  bool consumeMessages = false;
  plat::WindowHandle createdWithParent = nullptr;
  int createCalls = 0, destroyCalls = 0, preTranslateCalls = 0, lastCapSet = -1, lastEnabledState = -1;
};

class FakeDS : public CGenDS {
 public:
  FakeDS() : CGenDS("pelvor.ds"), device(this) { settings.SetProbe(&probe); }
  CSettings* GetSettings() override { return settingsInUse ? settingsInUse : &settings; }
  CGenDevice* GetDevice() override { return &device; }
  CMainDlgBase* GetMainDialog() override { return &dialog; }

  FakeDevice device;
  CDeviceSettingsProbe probe{device};  // what the settings below ask
  FakeDialog dialog;
  CSettings settings;
  CSettings* settingsInUse = nullptr;  // another settings object (the product's, say) when set
};
