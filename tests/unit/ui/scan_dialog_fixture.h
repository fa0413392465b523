// The scan dialog's logic over a recording window: the product's settings, a device that is also a
// unit record, the English texts the dialog uses, and an application object that enables the source
// through its entry point, so that the core's routing (states, notifications) is the real one.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/dev_settings.h"
#include "config/profile.h"
#include "core/gen_ds.h"
#include "device/gen_device.h"
#include "framework/win_app.h"
#include "platform/locale_paper.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/resource_text.h"
#include "resource_ids.h"
#include "settings/capability_types.h"
#include "settings/my_settings.h"
#include "ui/main_dialog2.h"
#include "ui/scan_dialog_window.h"
#include "unit/log_sandbox.h"

namespace scantest {

// What the window would show: every control by id.
struct ControlView {
  std::vector<std::string> items;
  // -1 means nothing is selected. ResetContent returns to it, and so does SetCurSel with an index
  // outside the list.
  int selection = -1;
  std::string text;
  bool checked = false;
  bool enabled = true;
  bool visible = true;
  int icon = -1;  // -1: never set; 0: hidden
  // SetScrollPos clamps to this range, so a control whose range was never set holds positions from
  // 0 to 100 only.
  int min = 0, max = 100, pos = 0;
};

// Setters write to one map and getters read from it, so the dialog's calls and a test's simulated
// input meet in the same state. Changing a control here does not notify the dialog. A test that
// plays the user has to call OnCommand or a scroll handler afterwards, which the fixture's Select,
// Click and Type do.
class RecordingWindow : public IScanDialogWindow {
 public:
  explicit RecordingWindow(CMainDialog2& dialog) : m_dialog(dialog) {
    // Hidden in the template until the scanner offers them.
    controls[IDC_MAIN_BLEEDTHRU].visible = false;
    controls[IDC_MAIN_BACKGROUND_ELIM].visible = false;
  }

  bool Exists() const override { return exists; }
  // The object's own address serves as the handle, so it is non-null while the window exists and
  // null after Destroy. The cast is needed because the method is const and the handle type is not.
  plat::WindowHandle Handle() const override { return exists ? const_cast<RecordingWindow*>(this) : nullptr; }
  // The flag is set before the dialog is told, so a handler that asks IsVisible already sees a
  // shown window.
  void Show() override {
    visible = true;
    m_dialog.OnShowWindow(true);
  }
  // Only the flags change. The recorded controls stay as they were for as long as the owner keeps
  // the object.
  void Destroy() override {
    exists = false;
    visible = false;
  }
  bool IsVisible() const override { return visible; }
  bool PreTranslate(plat::Msg*) override { return false; }
  std::string GetTitle() const override { return title; }
  void SetTitle(const std::string& t) override { title = t; }
  void EnableWindow(bool enable) override { enabled = enable; }
  bool IsWindowEnabled() const override { return enabled; }
  void CenterWindow() override { centred = true; }
  void SetWindowIcon(int iconId) override { windowIcon = iconId; }
  int MessageBox(const std::string& text, const std::string& caption, unsigned type) override {
    // Handing the box on to the platform layer lets the recorder installed in SetUp collect it in
    // boxes_, with the caption and type the dialog chose.
    return plat::ShowMessageBox(Handle(), text, caption, type);
  }
  void ShowAbout(const std::string& version, const std::string& deviceInfo) override {
    aboutShown.push_back(version + "|" + deviceInfo);
  }

  // The text is left alone, so a box emptied here still reports its last text until SetCurSel,
  // SelectString or SetText replaces it.
  void ResetContent(int id) override {
    controls[id].items.clear();
    controls[id].selection = -1;
  }
  int AddString(int id, const std::string& text) override {
    controls[id].items.push_back(text);
    return static_cast<int>(controls[id].items.size()) - 1;
  }
  int GetCount(int id) const override { return static_cast<int>(At(id).items.size()); }
  std::string GetItemText(int id, int index) const override {
    const ControlView& c = At(id);
    return index >= 0 && index < static_cast<int>(c.items.size()) ? c.items[static_cast<size_t>(index)] : "";
  }
  void SetCurSel(int id, int index) override {
    ControlView& c = controls[id];
    // An index outside the list clears the selection: with three items, index 3 gives -1. The text
    // is then not touched, because only a valid selection copies its item.
    c.selection = index >= 0 && index < static_cast<int>(c.items.size()) ? index : -1;
    if (c.selection >= 0) c.text = c.items[static_cast<size_t>(c.selection)];
  }
  int GetCurSel(int id) const override { return At(id).selection; }
  int SelectString(int id, const std::string& prefix) override {
    ControlView& c = controls[id];
    for (size_t i = 0; i < c.items.size(); ++i) {
      // Only as many characters as the prefix has are compared, ignoring case, and the first hit
      // wins: "iso" would find the first ISO size in the list. An empty prefix matches the first
      // item. Without a match the old selection and text remain.
      if (strncasecmp(c.items[i].c_str(), prefix.c_str(), prefix.size()) == 0) {
        c.selection = static_cast<int>(i);
        c.text = c.items[i];
        return c.selection;
      }
    }
    return -1;
  }
  std::string GetText(int id) const override { return At(id).text; }
  void SetText(int id, const std::string& text) override { controls[id].text = text; }
  void SetCheck(int id, bool checked) override { controls[id].checked = checked; }
  bool GetCheck(int id) const override { return At(id).checked; }
  void EnableControl(int id, bool enable) override { controls[id].enabled = enable; }
  bool IsControlEnabled(int id) const override { return At(id).enabled; }
  void ShowControl(int id, bool show) override { controls[id].visible = show; }
  bool IsControlVisible(int id) const override { return At(id).visible; }
  void SetIcon(int id, int iconId) override {
    controls[id].icon = iconId;
    // Icon id 0 hides the control and any other id shows it, so tests can check either the id or
    // the visibility.
    controls[id].visible = iconId != 0;
  }
  void SetFocus(int id, bool selectAll) override {
    focus = id;
    focusSelectsAll = selectAll;
  }
  void SetScrollRange(int id, int min, int max) override {
    controls[id].min = min;
    controls[id].max = max;
  }
  void GetScrollRange(int id, int& min, int& max) const override {
    min = At(id).min;
    max = At(id).max;
  }
  void SetScrollPos(int id, int pos, bool) override {
    ControlView& c = controls[id];
    // Clamps to the current range, so the range has to be set before the position: with the
    // default range 150 becomes 100. A later SetScrollRange does not clamp the stored position
    // again.
    c.pos = pos < c.min ? c.min : pos > c.max ? c.max : pos;
  }
  int GetScrollPos(int id) const override { return At(id).pos; }

  // Looks up with find, so that reading an unknown id adds no entry. Such an id reads as an
  // untouched control: visible, enabled, empty, with no selection. A reference to a recorded
  // control stays valid when others are added, but one to kNone does not follow a control that is
  // created later.
  const ControlView& At(int id) const {
    static const ControlView kNone;
    auto it = controls.find(id);
    return it == controls.end() ? kNone : it->second;
  }

  std::map<int, ControlView> controls;
  bool exists = true, visible = false, enabled = true, centred = false;
  std::string title;
  int windowIcon = 0;
  int focus = 0;
  bool focusSelectsAll = false;
  std::vector<std::string> aboutShown;

 private:
  CMainDialog2& m_dialog;
};

// The scan dialog with the recording window in place of the system's.
class TestScanDialog : public CMainDialog2 {
 public:
  using CMainDialog2::CMainDialog2;
  // Does not own the window: MakeWindow hands ownership to its caller. It is null until the first
  // window is made and then points to the latest one.
  RecordingWindow* window = nullptr;

 protected:
  std::unique_ptr<IScanDialogWindow> MakeWindow(plat::WindowHandle) override {
    auto w = std::make_unique<RecordingWindow>(*this);
    window = w.get();
    // The window is attached by hand before OnInitDialog, because the initialisation fills
    // controls through it and the caller does not hold the returned pointer yet.
    AttachWindow(w.get());
    OnInitDialog();
    return w;
  }
};

// A scanner's device for the dialog: its unit record names the registry section; the scan's result
// and what the dialog looked like meanwhile are under test control.
class ScanTestDevice : public CGenDevice, public CDevSettings {
 public:
  // Unit 3 is why the tests read and write preferences in the section "Unit3".
  explicit ScanTestDevice(CGenDS* ds) : CGenDevice(ds) { SetUnit(3); }
  std::string GetUnitName() override { return "Front office"; }
  std::string GetDeviceName() override { return "MF 4020"; }
  bool SwitchFeeder(bool) override { return true; }
  bool StartScan(bool noUI) override;
  int GetPendingCount() override { return pending; }
  bool EndTransfer() override {
    pending = 0;
    return false;
  }

  // When set, it replaces the whole default page: StartScan then neither sets pending nor
  // announces an image.
  std::function<bool()> onScan;  // the scan itself; default: one page announced
  int scans = 0;
  int pending = 0;
  // Starts as true, so a test that expects false also fails when StartScan never ran.
  bool dialogEnabledDuringScan = true;
  int stateDuringScan = 0;
};

// The source owns settings, device and dialog as plain members, and its getters hand out their
// addresses. The core and the tests therefore work on the same objects.
class ScanDS : public CGenDS {
 public:
  ScanDS() : CGenDS("pelvor.ds"), device(this), dialog(this, &device) {}
  CSettings* GetSettings() override { return &settings; }
  CGenDevice* GetDevice() override { return &device; }
  CMainDlgBase* GetMainDialog() override { return &dialog; }

  CMySettings settings;
  // Declared before the dialog, which receives its address: members are built in this order and
  // destroyed in reverse, so the device outlives the dialog.
  ScanTestDevice device;
  TestScanDialog dialog;
};

// Defined outside its class because it uses ScanDS and its dialog, which are complete only from
// here on.
inline bool ScanTestDevice::StartScan(bool) {
  ++scans;
  // The cast holds because this device is built by ScanDS, which passes itself as the host.
  auto* ds = static_cast<ScanDS*>(m_pHost);
  dialogEnabledDuringScan = ds->dialog.window && ds->dialog.window->enabled &&
                            ds->dialog.window->At(scanui::kIdOk).enabled && ds->dialog.window->At(scanui::kIdCancel).enabled;
  stateDuringScan = ds->GetState();
  if (onScan) return onScan();
  ImageDescription d;
  d.ImageWidth = d.ImageLength = 100;
  d.PixelType = TWPT_BW;
  d.BitsPerPixel = 1;
  d.BitsPerSample[0] = 1;
  d.XResolution = d.YResolution = 300;
  // Set before the announcement, so that a GetPendingCount made from within AnnounceImage already
  // answers 1.
  pending = 1;
  AnnounceImage(d);
  return true;
}

// Pairs a message with the state the source was in when it was sent, so that a test can check the
// order of the two.
struct Notification {
  TW_UINT16 msg;
  int state;
};
// The entry point below is a plain function with no object to write to, so the list is shared by
// the whole process. SetUp therefore empties it for each test.
inline std::vector<Notification>& Sent() {
  static std::vector<Notification> sent;
  return sent;
}
inline TW_UINT16 TW_CALLINGSTYLE RecordingDsm(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                              TW_MEMREF) {
  // A TWAIN source notifies the application with DG_CONTROL / DAT_NULL, so only those calls are
  // kept; others just succeed. State -1 means that no source object existed.
  if (DG == DG_CONTROL && DAT == DAT_NULL) Sent().push_back({MSG, g_pGenDS ? g_pGenDS->m_nState : -1});
  return TWRC_SUCCESS;
}

// The English texts the dialog shows (as the language library has them).
inline void SetEnglishTexts() {
  // The scale presets come in two sets: the ids from 150 hold the US one with Ledger to Letter,
  // those from 180 the metric one with A3 to A4. The %d, %.2f and %s places are filled by the
  // dialog, so a limit of 29.7 appears as 29.70.
  const std::map<unsigned, const char*> texts = {
      {4, "Talvo Document Scan"}, {5, "TWAIN driver for Talvo network scanners."},
      {16, "inches"}, {17, "cm"}, {22, "One-sided"}, {23, "Two-sided (book)"}, {24, "Two-sided (calendar)"},
      {25, "Text and photo"}, {26, "Text"}, {27, "Photo"}, {28, "%d dpi"}, {33, "Color"}, {34, "Grayscale"},
      {35, "Black and white"}, {36, "Automatic"}, {39, "OK"}, {40, "Cancel"}, {41, "&Scan"}, {42, "Close"},
      {54, "Please enter a width of at least %.2f."}, {55, "Please enter a height of at least %.2f."},
      {63, "Detect automatically"}, {64, "Choose a size"}, {65, "Mixed sizes"}, {66, "Automatic"},
      {67, "Document feeder"}, {68, "Platen glass"}, {70, "Rotate by 270\xb0"}, {71, "No rotation"},
      {100, "Custom size"}, {101, "A4"}, {103, "US Letter"}, {104, "US Legal"}, {105, "A5"}, {106, "ISO B4"},
      {109, "US Ledger"}, {111, "A3"}, {113, "A6"}, {129, "ISO B5"},
      {150, "25%"}, {151, "50%"}, {152, "64% (Ledger to Letter)"}, {154, "100%"}, {158, "400%"},
      {180, "25%"}, {181, "50%"}, {182, "70% (A3 to A4)"}, {185, "100%"}, {188, "141% (A4 to A3)"}, {190, "400%"},
      {203, "Please enter a scale from 25 to 400 percent."},
      {205, "The width is larger than the scanner can scan. The largest possible width is %.2f."},
      {206, "The height is larger than the scanner can scan. The largest possible height is %.2f."},
      {215, "The scan could not be completed.\n\nDetails: %s"}};
  for (const auto& t : texts) plat::fake::SetResourceText(t.first, t.second);
}

class ScanDialogTest : public ::testing::Test {
 public:
  void SetUp() override {
    log_.Enter("scandlg");
    plat::fake::Clear();
    plat::fake::ClearRegistry();
    ClearCustomCapRegistry();
    // Registered as the source manager's entry point, so that notifications from the core end up
    // in Sent().
    plat::fake::RegisterModule(kSourceManagerLibrary, "DSM_Entry", reinterpret_cast<void*>(&RecordingDsm));
    plat::fake::RegisterModule("/opt/talvo/pelvorENU.dll", "", nullptr);
    plat::fake::SetUserPaperSize(9);  // A4
    // 0 stands for the metric system, which makes the dialog show centimetres.
    plat::fake::SetUserMeasurementSystem(0);
    SetEnglishTexts();
    Sent().clear();
    boxes_.clear();
    // The recorder answers OK to every box, so no test waits for a user. It captures this fixture,
    // which is why TearDown has to remove it.
    plat::SetMessageBoxRecorder([this](const std::string& text, const std::string& caption, unsigned type) {
      boxes_.push_back({text, caption, type});
      return plat::kIdOk;
    });
    ds_ = std::make_unique<ScanDS>();
    // Makes the scope below run the library's initialisation again for this test's own source.
    AfxResetInitialisationForTest();
    CModuleStateScope scope;  // the library's initialisation, as at the first call
    ASSERT_TRUE(scope.ok());
    std::memset(&app_, 0, sizeof app_);
    app_.Id = 7;
    std::strcpy(app_.ProductName, "Test App");
    TW_IDENTITY id{};
    id.Id = 12;
    ASSERT_EQ(Control(DAT_IDENTITY, MSG_OPENDS, &id), TWRC_SUCCESS);
    ASSERT_EQ(ds_->GetState(), 4);
    // A colour duplex scanner whose feeder can be switched, as the attributes would make it.
    S().m_bColorCapable = true;
    S().SetFeederSupport(true, false, true);
    S().SetDuplexSupport(true);
    S().RegisterCustomCap(CUSTCAP_AUTOPAPERSOURCE, TWTY_BOOL, kSetOneValue);
  }

  void TearDown() override {
    // The source goes first, while the log sandbox, the modules and the registry that its
    // destruction may still use are in place.
    ds_.reset();
    AfxResetInitialisationForTest();
    log_.Leave();
    plat::SetMessageBoxRecorder(nullptr);
    plat::fake::ClearResourceTexts();
    plat::fake::ClearModules();
    plat::fake::ClearRegistry();
    plat::fake::Clear();
    ClearCustomCapRegistry();
  }

  TW_UINT16 Control(TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return CallEntrySafely(&app_, DG_CONTROL, dat, msg, data);
  }
  // The structure is zeroed apart from ShowUI, so the dialog is requested without a parent window.
  // Passing MSG_ENABLEDSUIONLY asks for the settings-only mode instead.
  TW_UINT16 Enable(TW_UINT16 msg = MSG_ENABLEDS) {
    TW_USERINTERFACE ui{};
    ui.ShowUI = 1;
    return Control(DAT_USERINTERFACE, msg, &ui);
  }
  TW_UINT16 Disable() {
    TW_USERINTERFACE ui{};
    return Control(DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  }
  TW_UINT16 ProcessEvent() {
    plat::Msg msg;
    TW_EVENT ev{&msg, MSG_NULL};
    return Control(DAT_EVENT, MSG_PROCESSEVENT, &ev);
  }
  // MSG_SET of a one-value, as the application sends it.
  TW_UINT16 SetCap(TW_UINT16 capId, int itemType, double value) {
    TW_CAPABILITY cap{capId, TWON_ONEVALUE, nullptr};
    CCapContainer::MakeOneValue(itemType, value).CopyToCapability(cap);
    TW_UINT16 rc = Control(DAT_CAPABILITY, MSG_SET, &cap);
    // With MSG_SET the container still belongs to the application, so it is freed here whatever
    // the result was.
    plat::MemFree(cap.hContainer);
    return rc;
  }
  double Current(int cap) {
    double v = -12345;
    EXPECT_TRUE(S().GetCurrent(cap, v)) << cap;
    return v;
  }

  CMySettings& S() { return ds_->settings; }
  TestScanDialog& Dlg() { return ds_->dialog; }
  // Needs a window, so call it only after an Enable that showed the dialog. C, Select, Click and
  // Type depend on it too.
  RecordingWindow& W() { return *ds_->dialog.window; }
  const ControlView& C(int id) { return W().At(id); }

  // The user's actions, as the window reports them.
  void Select(int id, int item) {
    // The selection is changed before the notification, because the handler reads the new choice
    // back from the window.
    W().SetCurSel(id, item);
    Dlg().OnCommand(id, scanui::kCbnSelChange);
  }
  // Selects the item whose text is `text`.
  void SelectText(int id, const std::string& text) {
    const auto& items = C(id).items;
    for (size_t i = 0; i < items.size(); ++i) {
      // Returns at once: the handler may refill the very list that this loop walks.
      if (items[i] == text) return Select(id, static_cast<int>(i));
    }
    ADD_FAILURE() << "no item \"" << text << "\" in box " << id;
  }
  void Click(int id) {
    // A check box toggles before the dialog hears of the click.
    if (id != scanui::kIdOk && id != scanui::kIdCancel && id != IDC_MAIN_ABOUT) W().SetCheck(id, !C(id).checked);
    Dlg().OnCommand(id, scanui::kBnClicked);
  }
  void Type(int id, const std::string& text) {
    // The whole text arrives with a single notification, not one per key.
    W().SetText(id, text);
    Dlg().OnCommand(id, scanui::kCbnEditChange);
  }
  int Notified(TW_UINT16 msg) {
    int n = 0;
    for (const Notification& s : Sent()) n += s.msg == msg;
    return n;
  }

  struct Box {
    std::string text, caption;
    unsigned type;
  };
  std::vector<Box> boxes_;
  CLogSandbox log_;
  std::unique_ptr<ScanDS> ds_;
  TW_IDENTITY app_;
};

}  // namespace scantest
