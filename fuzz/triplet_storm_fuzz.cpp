// Sequences of triplets through the entry point, decoded from the input: every data group, data
// type and message (unknown ones too), null data, data of the right size with random content,
// capability containers that lie about their kind, item type, count and size, and transfers of
// every mechanism interleaved with MSG_RESET, MSG_ENDXFER, MSG_DISABLEDS, MSG_ENABLEDS and
// MSG_CLOSEDS/MSG_OPENDS. After every call:
// - the state is 3 to 7 and moved only as the TWAIN state model allows for that triplet;
// - a return code is one the triplet can give; TWRC_FAILURE carries a condition code, which the
//   next DAT_STATUS reports;
// - the application's own handles are neither replaced, resized nor freed, and every handle the
//   source hands out is new to the application.
// After the sequence the application closes the source and frees what it was handed: the global
// memory blocks and module references must be back where they started, and the poll timer gone.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/gen_ds.h"
#include "fakes/fake_ds.h"
#include "fakes/fake_dsm.h"
#include "framework/win_app.h"
#include "platform/global_memory.h"
#include "platform/message_box_recorder.h"
#include "platform/messages.h"
#include "platform/module.h"
#include "platform/paths.h"
#include "settings/capability_types.h"
#include "settings/container_text.h"
#include "support/log.h"
#include "unit/settings/scanner_like_settings.h"
#include "fuzz_caps.h"

namespace {

// The folder the fuzzer was started in: libFuzzer's own files are relative to it, while each input
// runs in the sandbox folder (file transfers write there).
std::string g_startFolder;

void LeaveSandbox() {
  if (!g_startFolder.empty() && ::chdir(g_startFolder.c_str()) != 0) std::perror("chdir");
}

[[noreturn]] void Broken(const char* what, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, int from, int to, int rc) {
  std::fprintf(stderr, "triplet storm: %s (DG 0x%x, DAT 0x%04x, MSG 0x%04x, state %d -> %d, rc %d, cc %d)\n", what,
               static_cast<unsigned>(dg), dat, msg, from, to, rc, g_pGenDS ? g_pGenDS->m_nConditionCode : -1);
  LeaveSandbox();
  std::abort();
}

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "triplet storm: %s\n", what);
  LeaveSandbox();
  std::abort();
}


const TW_UINT32 kGroups[] = {DG_CONTROL, DG_IMAGE, DG_AUDIO, 0, 3, 0x8000, 0xffffffff};
const TW_UINT16 kTypes[] = {DAT_NULL,        DAT_CAPABILITY,   DAT_EVENT,        DAT_IDENTITY,      DAT_PARENT,
                            DAT_PENDINGXFERS, DAT_SETUPMEMXFER, DAT_SETUPFILEXFER, DAT_STATUS,        DAT_USERINTERFACE,
                            DAT_XFERGROUP,   DAT_TWUNKIDENTITY, DAT_CUSTOMDSDATA, DAT_DEVICEEVENT,   DAT_FILESYSTEM,
                            DAT_PASSTHRU,    DAT_IMAGEINFO,    DAT_IMAGELAYOUT,  DAT_IMAGEMEMXFER,  DAT_IMAGENATIVEXFER,
                            DAT_IMAGEFILEXFER, DAT_CIECOLOR,   DAT_GRAYRESPONSE, DAT_RGBRESPONSE,   DAT_JPEGCOMPRESSION,
                            DAT_PALETTE8,    DAT_EXTIMAGEINFO, 0x0110,           0x8000,            0xffff};
const TW_UINT16 kMessages[] = {MSG_NULL,       MSG_GET,        MSG_GETCURRENT,   MSG_GETDEFAULT,     MSG_GETFIRST,
                               MSG_GETNEXT,    MSG_SET,        MSG_RESET,        MSG_QUERYSUPPORT,   MSG_XFERREADY,
                               MSG_CLOSEDSREQ, MSG_CLOSEDSOK,  MSG_DEVICEEVENT,  MSG_CHECKSTATUS,    MSG_OPENDSM,
                               MSG_CLOSEDSM,   MSG_OPENDS,     MSG_CLOSEDS,      MSG_USERSELECT,     MSG_DISABLEDS,
                               MSG_ENABLEDS,   MSG_ENABLEDSUIONLY, MSG_PROCESSEVENT, MSG_ENDXFER,     MSG_STOPFEEDER,
                               0x0009,         0x0704,         0x8000,           0xffff};
const TW_UINT16 kCapMessages[] = {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_SET, MSG_SET, MSG_SET,
                                  MSG_RESET, MSG_QUERYSUPPORT, MSG_GETFIRST, 0xffff};
const TW_UINT16 kItemTypes[] = {TWTY_INT8,  TWTY_INT16, TWTY_INT32,  TWTY_UINT8,  TWTY_UINT16,  TWTY_UINT32,
                                TWTY_BOOL,  TWTY_FIX32, TWTY_FRAME,  TWTY_STR32,  TWTY_STR64,   TWTY_STR128,
                                TWTY_STR255, TWTY_STR1024, TWTY_UNI512, 0x000f, 0x7fff, 0xffff};
const int kDepths[] = {24, 8, 1, 4, 32, 16, 2, 0, 3, -8};

template <typename T, size_t N>
T Pick(FuzzedDataProvider& in, const T (&table)[N]) {
  return table[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

// Settings that support every capability above, so that every one reaches the settings' rules.
class StormSettings : public ScannerLikeSettings {
 public:
  StormSettings() {
    RegisterCustomCap(0x9106, TWTY_INT16, kSetOneValue);
    RegisterCustomCap(0x9107, TWTY_STR64, kSetOneValue | kSetEnumeration);
    SetFeederSupport(true, true, true);
    SetDuplexSupport(true);
    for (TW_UINT16 cap : kCaps) AddSupportedCap(cap);
  }
};

// A device that may pump the message queue while it scans, as the product's device does while it
// waits for a page.
class StormDevice : public FakeDevice {
 public:
  using FakeDevice::FakeDevice;
  bool StartScan(bool noUI) override {
    bool ok = FakeDevice::StartScan(noUI);
    if (pumpWhileScanning) m_pHost->PumpMessages();
    return ok;
  }
  bool pumpWhileScanning = false;
};

// The scan dialog: a click on Scan that the application's loop delivers through MSG_PROCESSEVENT
// runs a scan job, and the application's window procedure may call the source from inside.
class StormDialog : public FakeDialog {
 public:
  bool PreTranslateMessage(plat::Msg* msg) override {
    FakeDialog::PreTranslateMessage(msg);
    if (nested) {
      auto hook = std::move(nested);
      nested = nullptr;
      inNestedCall = true;
      hook();
      inNestedCall = false;
    }
    // The click belongs to the message of the application's own call, not to a nested one.
    if (scanClick && !inNestedCall && g_pGenDS && g_pGenDS->m_nState == 5) {
      scanClick = false;
      g_pGenDS->ClearResult();
      g_pGenDS->GetDevice()->StartScan(false);
      return true;
    }
    return consumeMessages;
  }
  bool scanClick = false;
  bool inNestedCall = false;
  std::function<void()> nested;
};

class StormDS : public FakeDS {
 public:
  StormDS() : storm(this) {
    stormSettings.SetProbe(&stormProbe);
    settingsInUse = &stormSettings;
  }
  CGenDevice* GetDevice() override { return &storm; }
  CMainDlgBase* GetMainDialog() override { return &stormDialog; }
  StormDevice storm;
  CDeviceSettingsProbe stormProbe{storm};
  StormDialog stormDialog;
  StormSettings stormSettings;
};

// File names the application may set: only ever inside the sandbox folder (the current directory).
const char* const kFileNames[] = {"storm.bmp", "storm2.tif", "readonly.bmp", "missing/dir/x.bmp", ".", "",
                                  "C:\\TWAIN.BMP"};

std::string g_sandbox;  // holds kdslog.txt and the current directory "cwd"

// The application: its identities, the handles it allocated and the handles it was handed.
struct Application {
  TW_IDENTITY self{};
  TW_IDENTITY other{};
  std::vector<plat::MemHandle> own;
  std::set<plat::MemHandle> handed;

  plat::MemHandle Alloc(size_t bytes, const std::vector<uint8_t>& content) {
    plat::MemHandle h = plat::MemAlloc(bytes);
    if (!h) return nullptr;
    if (bytes && !content.empty()) {
      auto* p = static_cast<uint8_t*>(plat::MemLock(h));
      std::memcpy(p, content.data(), std::min(bytes, content.size()));
      plat::MemUnlock(h);
    }
    own.push_back(h);
    return h;
  }

  bool Owns(plat::MemHandle h) const { return std::find(own.begin(), own.end(), h) != own.end(); }

  void Receive(plat::MemHandle h, const char* what) {
    if (!h) return;
    if (Owns(h) || handed.count(h)) Broken(what);
    handed.insert(h);
  }

  void FreeAll() {
    for (plat::MemHandle h : handed) plat::MemFree(h);
    for (plat::MemHandle h : own) plat::MemFree(h);
    handed.clear();
    own.clear();
  }
};

bool IsTransfer(TW_UINT32 dg, TW_UINT16 dat) {
  return dg == DG_IMAGE && (dat == DAT_IMAGEMEMXFER || dat == DAT_IMAGENATIVEXFER || dat == DAT_IMAGEFILEXFER);
}

// The state a handled triplet may leave the source in, from the TWAIN state model and the way this
// source moves (an enable without UI returns in state 5 with the first image only pending).
bool LegalTransition(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, int from, int to, int rc, bool xferReadyPending,
                     bool hasData) {
  if (msg == MSG_PROCESSEVENT) {
    if (from == 5 && xferReadyPending && hasData) return to == 6;
    return to == from || (from == 5 && to == 6 && hasData);  // a scan run from the dialog may announce at once
  }
  if (dg == DG_CONTROL && dat == DAT_IDENTITY) {
    if (msg == MSG_OPENDS) return from == 3 && rc == TWRC_SUCCESS ? to == 4 : to == from;
    if (msg == MSG_CLOSEDS) return from >= 4 ? to == 3 : to == from;
  }
  if (dg == DG_CONTROL && dat == DAT_USERINTERFACE) {
    if (msg == MSG_ENABLEDS || msg == MSG_ENABLEDSUIONLY) return from == 4 && rc == TWRC_SUCCESS ? to == 5 : to == from;
    if (msg == MSG_DISABLEDS) return from >= 5 ? to == 4 : to == from;
  }
  if (dg == DG_CONTROL && dat == DAT_PENDINGXFERS && hasData) {
    if (msg == MSG_ENDXFER) return from >= 6 ? (to == 5 || to == 6) : to == from;
    if (msg == MSG_RESET) return from == 6 ? to == 5 : to == from;
  }
  if (IsTransfer(dg, dat) && msg == MSG_GET && from == 6) {
    bool moved = dat == DAT_IMAGEMEMXFER ? (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) : rc == TWRC_XFERDONE;
    return to == (moved ? 7 : 6);
  }
  return to == from;
}

// Whether a return code is one the triplet can give.
bool LegalReturnCode(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, int rc, bool hasData) {
  // TWAIN allows TWRC_FAILURE here too: this source gives it for missing data, or when the scan job
  // that a dialog message started throws.
  if (msg == MSG_PROCESSEVENT) return hasData ? (rc == TWRC_DSEVENT || rc == TWRC_NOTDSEVENT || rc == TWRC_FAILURE) : rc == TWRC_FAILURE;
  switch (rc) {
    case TWRC_SUCCESS:
    case TWRC_FAILURE:
      return true;
    case TWRC_CHECKSTATUS:
      return msg == MSG_SET && ((dg == DG_CONTROL && dat == DAT_CAPABILITY) || (dg == DG_IMAGE && dat == DAT_IMAGELAYOUT));
    case TWRC_CANCEL:
      return dg == DG_IMAGE && dat == DAT_IMAGEMEMXFER;
    case TWRC_XFERDONE:
      return IsTransfer(dg, dat) && msg == MSG_GET;
    default:
      return false;
  }
}

class Storm {
 public:
  Storm(FuzzedDataProvider& in, StormDS& ds, Application& app) : m_in(in), m_ds(ds), m_app(app) {}

  // One triplet from the application (or from whichever identity `origin` is) with every check.
  TW_UINT16 Call(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    const int from = m_ds.m_nState;
    const bool pending = m_ds.m_bXferReadyPending;
    const bool handled = origin && (m_ds.m_appIdentity.Id == 0 || m_ds.m_appIdentity.Id == origin->Id);
    const size_t notesBefore = SentNotifications().size();
    TW_UINT16 rc = CallEntrySafely(origin, dg, dat, msg, data);
    const int to = m_ds.m_nState;
    const bool built = m_ds.m_identity.ProtocolMajor != 0;
    m_lastServed = built && handled;

    if (to < 3 || to > 7) Broken("state outside 3..7", dg, dat, msg, from, to, rc);
    if (m_ds.InEntry()) Broken("entry depth left raised", dg, dat, msg, from, to, rc);
    if (!built) {
      // The unit could not be loaded: every call fails with TWCC_BUMMER before it is looked at.
      if (rc != TWRC_FAILURE || m_ds.m_nConditionCode != TWCC_BUMMER || to != from) {
        Broken("a call before the identity exists did not fail plainly", dg, dat, msg, from, to, rc);
      }
      return rc;
    }
    if (origin && !handled) {
      if (rc != TWRC_SUCCESS || to != from) Broken("a foreign application's call had an effect", dg, dat, msg, from, to, rc);
    } else if (!origin) {
      if (rc != TWRC_FAILURE || to != from) Broken("a call without origin was served", dg, dat, msg, from, to, rc);
    } else {
      if (!LegalReturnCode(dg, dat, msg, rc, data != nullptr)) Broken("return code the triplet cannot give", dg, dat, msg, from, to, rc);
      if (!LegalTransition(dg, dat, msg, from, to, rc, pending, data != nullptr)) {
        Broken("illegal state transition", dg, dat, msg, from, to, rc);
      }
    }
    CheckNotifications(notesBefore, from, to, dg, dat, msg, rc);
    CheckSessionResources(dg, dat, msg, from, to, rc);
    if (rc == TWRC_FAILURE) CheckStatusReports(origin, dg, dat, msg, from, to, rc);
    return rc;
  }

  // MSG_XFERREADY goes out exactly when the state moves from 5 to 6, after the change.
  void CheckNotifications(size_t before, int from, int to, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, int rc) {
    const auto& sent = SentNotifications();
    size_t ready = 0;
    for (size_t i = before; i < sent.size(); ++i) {
      if (sent[i].msg != MSG_XFERREADY) continue;
      ++ready;
      if (sent[i].stateWhenSent != 6) Broken("MSG_XFERREADY sent outside state 6", dg, dat, msg, from, to, rc);
      if (sent[i].destId != m_ds.m_appIdentity.Id) Broken("MSG_XFERREADY sent to another application", dg, dat, msg, from, to, rc);
    }
    bool announced = from == 5 && to == 6;
    if (ready != (announced ? 1u : 0u)) Broken("MSG_XFERREADY not sent exactly at 5 -> 6", dg, dat, msg, from, to, rc);
  }

  // The poll timer and the scan dialog exist exactly while the source is enabled.
  void CheckSessionResources(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, int from, int to, int rc) {
    bool enabled = to >= 5;
    if (plat::fake::ActiveTimerCount() != (enabled ? 1 : 0)) Broken("poll timer not tied to states 5..7", dg, dat, msg, from, to, rc);
    if ((m_ds.stormDialog.GetSafeHwnd() != nullptr) != enabled) Broken("scan dialog not tied to states 5..7", dg, dat, msg, from, to, rc);
  }

  // A failure carries a condition code, and DAT_STATUS reports it (and keeps it).
  void CheckStatusReports(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, int from, int to, int rc) {
    const int cc = m_ds.m_nConditionCode;
    if (cc == TWCC_SUCCESS) Broken("TWRC_FAILURE with TWCC_SUCCESS", dg, dat, msg, from, to, rc);
    TW_IDENTITY asker = origin ? *origin : m_app.self;
    if (!origin) asker.Id = m_ds.m_appIdentity.Id ? m_ds.m_appIdentity.Id : m_app.self.Id;
    for (int i = 0; i < 2; ++i) {
      TW_STATUS status{0xbeef, 0x5a5a};
      TW_UINT16 src = CallEntrySafely(&asker, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
      if (src != TWRC_SUCCESS || status.ConditionCode != cc) Broken("DAT_STATUS does not report the failure", dg, dat, msg, from, to, rc);
      if (status.Reserved != 0x5a5a) Broken("DAT_STATUS wrote its reserved field", dg, dat, msg, from, to, rc);
    }
  }

  // A call from the identity the input picks; the data is left out (null) now and then: 1 in
  // nullOneIn + 1 (never when nullOneIn is 0, always when data is null). The input is read in
  // this order: origin, then the null choice.
  TW_UINT16 Send(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data, int nullOneIn) {
    pTW_IDENTITY origin = PickOrigin();
    bool keep = nullOneIn == 0 || m_in.ConsumeIntegralInRange<int>(0, nullOneIn) != 0;
    return Call(origin, dg, dat, msg, keep ? data : nullptr);
  }

  pTW_IDENTITY PickOrigin() {
    switch (m_in.ConsumeIntegralInRange<int>(0, 15)) {
      case 0:
        return &m_app.other;
      case 1:
        return nullptr;
      default:
        return &m_app.self;
    }
  }

  // A capability container as an application might build it, lying or not.
  plat::MemHandle MakeContainer(TW_UINT16& conType) {
    int layout = m_in.ConsumeIntegralInRange<int>(0, 3);
    const TW_UINT16 layouts[] = {TWON_ONEVALUE, TWON_ENUMERATION, TWON_RANGE, TWON_ARRAY};
    conType = layouts[layout];
    switch (m_in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        conType = m_in.ConsumeIntegral<TW_UINT16>();  // any kind at all
        break;
      case 1:
        conType = Pick(m_in, layouts);  // a kind other than the layout, often
        break;
      default:
        break;
    }
    TW_UINT16 itemType = Pick(m_in, kItemTypes);
    uint32_t count = m_in.ConsumeIntegralInRange<uint32_t>(0, 6);
    uint32_t claimed = count;
    if (m_in.ConsumeIntegralInRange<int>(0, 5) == 0) claimed = m_in.ConsumeIntegral<uint32_t>();
    static const size_t kItemBytes[] = {1, 2, 4, 1, 2, 4, 2, 4, 16, 34, 66, 130, 256, 1026, 1024};
    size_t item = itemType < 15 ? kItemBytes[itemType] : 4;
    std::vector<uint8_t> body;
    auto put16 = [&](uint16_t v) { body.insert(body.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 2); };
    auto put32 = [&](uint32_t v) { body.insert(body.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); };
    put16(itemType);
    switch (layout) {
      case 0:
        break;
      case 1:
        put32(claimed);
        put32(m_in.ConsumeIntegralInRange<uint32_t>(0, 7));
        put32(m_in.ConsumeIntegralInRange<uint32_t>(0, 7));
        break;
      case 2:
        for (int i = 0; i < 5; ++i) put32(m_in.ConsumeIntegral<uint32_t>());
        break;
      case 3:
        put32(claimed);
        break;
    }
    size_t items = layout == 2 ? 0 : (layout == 0 ? std::max<size_t>(item, 4) : item * count);
    std::vector<uint8_t> values = m_in.ConsumeBytes<uint8_t>(items);
    values.resize(items, 0);
    body.insert(body.end(), values.begin(), values.end());
    size_t size = body.size();
    switch (m_in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
        size = m_in.ConsumeIntegralInRange<size_t>(0, body.size());  // smaller than it claims
        break;
      case 1:
        size = body.size() + m_in.ConsumeIntegralInRange<size_t>(1, 64);
        break;
      default:
        break;
    }
    return m_app.Alloc(size, body);
  }

  void CapabilityCall() {
    TW_CAPABILITY cap{};
    cap.Cap = Pick(m_in, kCaps);
    if (m_in.ConsumeIntegralInRange<int>(0, 9) == 0) cap.Cap = m_in.ConsumeIntegral<TW_UINT16>();
    TW_UINT16 msg = Pick(m_in, kCapMessages);
    plat::MemHandle mine = nullptr;
    size_t mineSize = 0;
    std::vector<uint8_t> mineBytes;
    if (msg == MSG_SET || m_in.ConsumeIntegralInRange<int>(0, 7) == 0) {
      if (m_in.ConsumeIntegralInRange<int>(0, 15) != 0) mine = MakeContainer(cap.ConType);
      if (mine) {
        mineSize = plat::MemSize(mine);
        auto* p = static_cast<uint8_t*>(plat::MemLock(mine));
        mineBytes.assign(p, p + mineSize);
        plat::MemUnlock(mine);
      }
    } else {
      cap.ConType = TWON_DONTCARE16;
    }
    cap.hContainer = mine;
    Send(DG_CONTROL, DAT_CAPABILITY, msg, &cap, 31);
    CheckOwnHandle(mine, mineSize, mineBytes, "the application's container was changed");
    if (msg == MSG_SET && cap.hContainer != mine) Broken("MSG_SET replaced the application's container");
    if (cap.hContainer != mine) m_app.Receive(cap.hContainer, "a container handed out twice or the application's own");
  }

  void CheckOwnHandle(plat::MemHandle h, size_t size, const std::vector<uint8_t>& bytes, const char* what) {
    if (!h) return;
    if (plat::MemSize(h) != size) Broken(what);
    auto* p = static_cast<uint8_t*>(plat::MemLock(h));
    if (!p || (size && std::memcmp(p, bytes.data(), size) != 0)) Broken(what);
    plat::MemUnlock(h);
  }

  void MemoryTransfer(TW_UINT32 dg) {
    TW_IMAGEMEMXFER mx{};
    const TW_UINT32 flagChoices[] = {TWMF_APPOWNS | TWMF_POINTER, TWMF_APPOWNS | TWMF_HANDLE, TWMF_POINTER,
                                     TWMF_HANDLE, 0};
    mx.Memory.Flags = m_in.ConsumeIntegralInRange<int>(0, 7) ? Pick(m_in, flagChoices) : m_in.ConsumeIntegral<TW_UINT32>();
    const FakeDevice& d = m_ds.storm;
    size_t row = ((static_cast<size_t>(std::max(d.imageDepth, 0)) * std::max(d.imageWidth, 0) + 7) / 8 + 3) / 4 * 4;
    size_t real;
    switch (m_in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        real = m_in.ConsumeIntegralInRange<size_t>(0, 4096);
        break;
      default:
        real = row * m_in.ConsumeIntegralInRange<size_t>(0, static_cast<size_t>(std::max(d.imageHeight, 0)) + 1);
        real += m_in.ConsumeIntegralInRange<int>(-2, 2) + 2;
        real = real >= 2 ? real - 2 : 0;
        break;
    }
    real = std::min<size_t>(real, 1 << 20);
    std::vector<uint8_t> buffer;
    plat::MemHandle h = nullptr;
    bool asHandle = (mx.Memory.Flags & TWMF_HANDLE) != 0;
    bool none = m_in.ConsumeIntegralInRange<int>(0, 31) == 0;
    if (asHandle) {
      if (!none) h = m_app.Alloc(real, {});
      mx.Memory.TheMem = h;
      // The length may lie about a handle: its own size bounds what the source writes.
      mx.Memory.Length = m_in.ConsumeIntegralInRange<int>(0, 3) == 0 ? m_in.ConsumeIntegral<TW_UINT32>()
                                                                     : static_cast<TW_UINT32>(real);
    } else {
      buffer.resize(real);
      mx.Memory.TheMem = none ? nullptr : buffer.data();
      // A pointer buffer is as long as the application says (the source cannot check it).
      mx.Memory.Length = static_cast<TW_UINT32>(m_in.ConsumeIntegralInRange<size_t>(0, real));
    }
    const TW_MEMORY before = mx.Memory;
    Send(dg, DAT_IMAGEMEMXFER, MSG_GET, &mx, 31);
    if (std::memcmp(&before, &mx.Memory, sizeof before) != 0) Broken("the application's TW_MEMORY was changed");
    if (h && plat::MemSize(h) != real) Broken("the application's transfer buffer was resized");
    if (mx.BytesWritten > mx.Memory.Length) Broken("more bytes written than the buffer holds");
  }

  void NativeTransfer(TW_UINT32 dg) {
    TW_HANDLE handle = nullptr;
    Send(dg, DAT_IMAGENATIVEXFER, MSG_GET, &handle, 31);
    m_app.Receive(handle, "a bitmap handed out twice or the application's own");
  }

  void SetupFileTransfer() {
    TW_SETUPFILEXFER setup{};
    const TW_UINT16 msgs[] = {MSG_GET, MSG_GETDEFAULT, MSG_SET, MSG_SET, MSG_RESET, MSG_GETCURRENT, 0xffff};
    TW_UINT16 msg = Pick(m_in, msgs);
    if (m_in.ConsumeIntegralInRange<int>(0, 7) == 0) {
      std::memset(setup.FileName, 'a', sizeof setup.FileName);  // not terminated
    } else {
      std::snprintf(setup.FileName, sizeof setup.FileName, "%s", Pick(m_in, kFileNames));
    }
    setup.Format = m_in.ConsumeIntegralInRange<int>(0, 3) ? m_in.ConsumeIntegralInRange<TW_UINT16>(0, 10)
                                                         : m_in.ConsumeIntegral<TW_UINT16>();
    setup.VRefNum = m_in.ConsumeIntegral<TW_INT16>();
    Send(DG_CONTROL, DAT_SETUPFILEXFER, msg, &setup, 31);
  }

  // Any triplet at all, with null data or data of the size its data type has and random content.
  // Pointer and handle fields get what an application could really pass: null or its own handle;
  // a file name only ever names a file in the sandbox.
  void RawCall() {
    TW_UINT32 dg = m_in.ConsumeIntegralInRange<int>(0, 3) ? Pick(m_in, kGroups) : m_in.ConsumeIntegral<TW_UINT32>();
    TW_UINT16 dat = m_in.ConsumeIntegralInRange<int>(0, 3) ? Pick(m_in, kTypes) : m_in.ConsumeIntegral<TW_UINT16>();
    TW_UINT16 msg = m_in.ConsumeIntegralInRange<int>(0, 3) ? Pick(m_in, kMessages) : m_in.ConsumeIntegral<TW_UINT16>();
    size_t size;
    if (msg == MSG_PROCESSEVENT) {
      size = sizeof(TW_EVENT);
    } else {
      switch (dat) {
        case DAT_CAPABILITY: size = sizeof(TW_CAPABILITY); break;
        case DAT_EVENT: size = sizeof(TW_EVENT); break;
        case DAT_IDENTITY: size = sizeof(TW_IDENTITY); break;
        case DAT_PENDINGXFERS: size = sizeof(TW_PENDINGXFERS); break;
        case DAT_SETUPMEMXFER: size = sizeof(TW_SETUPMEMXFER); break;
        case DAT_SETUPFILEXFER: size = sizeof(TW_SETUPFILEXFER); break;
        case DAT_STATUS: size = sizeof(TW_STATUS); break;
        case DAT_USERINTERFACE: size = sizeof(TW_USERINTERFACE); break;
        case DAT_XFERGROUP: size = sizeof(TW_UINT32); break;
        case DAT_CUSTOMDSDATA: size = sizeof(TW_CUSTOMDSDATA); break;
        case DAT_IMAGEINFO: size = sizeof(TW_IMAGEINFO); break;
        case DAT_IMAGELAYOUT: size = sizeof(TW_IMAGELAYOUT); break;
        case DAT_IMAGEMEMXFER: size = sizeof(TW_IMAGEMEMXFER); break;
        case DAT_IMAGENATIVEXFER: size = sizeof(TW_HANDLE); break;
        case DAT_IMAGEFILEXFER: size = 0; break;
        default: size = m_in.ConsumeIntegralInRange<size_t>(0, 64); break;
      }
    }
    bool null = size == 0 || m_in.ConsumeIntegralInRange<int>(0, 3) == 0;
    // Exactly the structure's size on the heap, so that a read or write past it is caught.
    std::unique_ptr<uint8_t[]> data(null ? nullptr : new uint8_t[size]);
    plat::Msg event;
    plat::MemHandle given = nullptr;
    size_t givenSize = 0;
    std::vector<uint8_t> givenBytes;
    if (data) {
      std::vector<uint8_t> bytes = m_in.ConsumeBytes<uint8_t>(size);
      bytes.resize(size, 0);
      std::memcpy(data.get(), bytes.data(), size);
      auto handleOrNull = [&]() -> plat::MemHandle {
        if (m_in.ConsumeBool()) return nullptr;
        TW_UINT16 ignored;
        given = MakeContainer(ignored);
        if (given) {
          givenSize = plat::MemSize(given);
          auto* p = static_cast<uint8_t*>(plat::MemLock(given));
          givenBytes.assign(p, p + givenSize);
          plat::MemUnlock(given);
        }
        return given;
      };
      if (msg == MSG_PROCESSEVENT || dat == DAT_EVENT) {
        event.message = m_in.ConsumeIntegral<uint32_t>();
        reinterpret_cast<TW_EVENT*>(data.get())->pEvent = m_in.ConsumeBool() ? &event : nullptr;
      } else if (dat == DAT_CAPABILITY) {
        reinterpret_cast<TW_CAPABILITY*>(data.get())->hContainer = handleOrNull();
      } else if (dat == DAT_CUSTOMDSDATA) {
        reinterpret_cast<TW_CUSTOMDSDATA*>(data.get())->hData = handleOrNull();
      } else if (dat == DAT_IMAGEMEMXFER) {
        auto* mx = reinterpret_cast<TW_IMAGEMEMXFER*>(data.get());
        if (mx->Memory.Flags & TWMF_HANDLE) {
          mx->Memory.TheMem = handleOrNull();
        } else {
          mx->Memory.TheMem = nullptr;
        }
      } else if (dat == DAT_IMAGENATIVEXFER) {
        *reinterpret_cast<TW_HANDLE*>(data.get()) = nullptr;
      } else if (dat == DAT_SETUPFILEXFER) {
        auto* setup = reinterpret_cast<TW_SETUPFILEXFER*>(data.get());
        std::memset(setup->FileName, 0, sizeof setup->FileName);
        std::snprintf(setup->FileName, sizeof setup->FileName, "%s", Pick(m_in, kFileNames));
      }
    }
    void* p = data.get();
    Send(dg, dat, msg, p, 0);
    CheckOwnHandle(given, givenSize, givenBytes, "the application's handle was changed");
    if (!data) return;
    // Whatever handle the source stored where the application had put its own (or none) is the
    // application's now.
    if (msg == MSG_PROCESSEVENT || dat == DAT_EVENT) return;
    if (dat == DAT_CAPABILITY) {
      auto* cap = reinterpret_cast<TW_CAPABILITY*>(p);
      if (msg == MSG_SET && dg == DG_CONTROL && cap->hContainer != given) Broken("MSG_SET replaced the application's container");
      if (cap->hContainer != given) m_app.Receive(cap->hContainer, "a container handed out twice or the application's own");
    } else if (dat == DAT_CUSTOMDSDATA) {
      auto* custom = reinterpret_cast<TW_CUSTOMDSDATA*>(p);
      if (custom->hData != given) m_app.Receive(custom->hData, "custom data handed out twice or the application's own");
    } else if (dat == DAT_IMAGEMEMXFER) {
      auto* mx = reinterpret_cast<TW_IMAGEMEMXFER*>(p);
      if ((mx->Memory.Flags & TWMF_HANDLE) && mx->Memory.TheMem != given) Broken("the application's transfer handle was replaced");
    } else if (dat == DAT_IMAGENATIVEXFER) {
      m_app.Receive(*reinterpret_cast<TW_HANDLE*>(p), "a bitmap handed out twice or the application's own");
    }
  }

  void CustomData() {
    TW_CUSTOMDSDATA custom{};
    TW_UINT16 msg = m_in.ConsumeBool() ? MSG_GET : (m_in.ConsumeBool() ? MSG_SET : m_in.ConsumeIntegral<TW_UINT16>());
    plat::MemHandle mine = nullptr;
    std::vector<uint8_t> bytes;
    if (msg == MSG_SET) {
      bytes = m_in.ConsumeBytes<uint8_t>(m_in.ConsumeIntegralInRange<size_t>(0, 256));
      size_t size = m_in.ConsumeBool() ? bytes.size() : m_in.ConsumeIntegralInRange<size_t>(0, bytes.size());
      mine = m_app.Alloc(size, bytes);
      bytes.resize(size);
      custom.InfoLength = m_in.ConsumeBool() ? static_cast<TW_UINT32>(size) : m_in.ConsumeIntegral<TW_UINT32>();
    }
    custom.hData = mine;
    Send(DG_CONTROL, DAT_CUSTOMDSDATA, msg, &custom, 31);
    CheckOwnHandle(mine, bytes.size(), bytes, "the application's custom data was changed");
    if (custom.hData != mine) m_app.Receive(custom.hData, "custom data handed out twice or the application's own");
  }

  void ProcessEvent(TW_UINT32 dg, TW_UINT16 dat) {
    plat::Msg msg;
    msg.message = m_in.ConsumeBool() ? plat::kWmNull : m_in.ConsumeIntegral<uint32_t>();
    TW_EVENT ev{};
    ev.pEvent = m_in.ConsumeIntegralInRange<int>(0, 15) ? &msg : nullptr;
    ev.TWMessage = 0xbeef;
    // The application's window procedure may call the source while the scan job pumps messages.
    if (m_in.ConsumeIntegralInRange<int>(0, 7) == 0) ArmNestedCall();
    TW_UINT16 rc = Send(dg, dat, MSG_PROCESSEVENT, &ev, 31);
    m_ds.stormDialog.nested = nullptr;
    if (m_lastServed && rc == TWRC_DSEVENT && ev.TWMessage != MSG_NULL) Broken("TWRC_DSEVENT without MSG_NULL in TWMessage");
  }

  // A triplet from inside a call under way: it must leave that call's result, origin and state alone.
  void ArmNestedCall() {
    TW_UINT32 dg = Pick(m_in, kGroups);
    TW_UINT16 dat = Pick(m_in, kTypes);
    TW_UINT16 msg = m_in.ConsumeBool() ? MSG_PROCESSEVENT : Pick(m_in, kMessages);
    if (m_in.ConsumeBool()) {
      dg = DG_CONTROL;
      dat = DAT_STATUS;
      msg = MSG_GET;
    }
    bool withData = m_in.ConsumeIntegralInRange<int>(0, 7) != 0;
    m_ds.stormDialog.nested = [this, dg, dat, msg, withData]() {
      if (!m_ds.InEntry()) return;
      const int state = m_ds.m_nState, rc = m_ds.m_nReturnCode, cc = m_ds.m_nConditionCode;
      const pTW_IDENTITY origin = m_ds.m_pOrigin;
      const bool pending = m_ds.m_bXferReadyPending;
      // Room for any structure; the nested call does not get to read the image triplets' data.
      alignas(8) uint8_t data[300] = {};
      plat::Msg event;
      if (msg == MSG_PROCESSEVENT) reinterpret_cast<TW_EVENT*>(data)->pEvent = &event;
      TW_UINT16 nrc = CallEntrySafely(&m_app.self, dg, dat, msg, withData ? data : nullptr);
      if (m_ds.m_nState != state || m_ds.m_nReturnCode != rc || m_ds.m_nConditionCode != cc || m_ds.m_pOrigin != origin ||
          m_ds.m_bXferReadyPending != pending) {
        Broken("a nested call changed the call under way", dg, dat, msg, state, m_ds.m_nState, nrc);
      }
      if (nrc != TWRC_SUCCESS && nrc != TWRC_FAILURE && nrc != TWRC_DSEVENT && nrc != TWRC_NOTDSEVENT) {
        Broken("a nested call returned an unexpected code", dg, dat, msg, state, m_ds.m_nState, nrc);
      }
    };
  }

  void Run() {
    int ops = 0;
    while (m_in.remaining_bytes() > 0 && ops++ < 64) {
      TW_UINT32 imageGroup = m_in.ConsumeIntegralInRange<int>(0, 15) ? DG_IMAGE : Pick(m_in, kGroups);
      switch (m_in.ConsumeIntegralInRange<int>(0, 27)) {
        case 0: {  // MSG_OPENDS, by the application or another one
          TW_IDENTITY id{};
          id.Id = m_in.ConsumeIntegral<TW_UINT32>();
          Send(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id, 15);
          break;
        }
        case 1:
          Send(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr, 0);
          break;
        case 2:
        case 3: {
          TW_USERINTERFACE ui{};
          ui.ShowUI = m_in.ConsumeBool() ? 1 : (m_in.ConsumeBool() ? 0 : m_in.ConsumeIntegral<TW_UINT16>());
          ui.ModalUI = m_in.ConsumeIntegral<TW_UINT16>();
          ui.hParent = reinterpret_cast<TW_HANDLE>(static_cast<uintptr_t>(m_in.ConsumeIntegral<uint16_t>()));
          TW_UINT16 msg = m_in.ConsumeIntegralInRange<int>(0, 5) ? MSG_ENABLEDS : MSG_ENABLEDSUIONLY;
          Send(DG_CONTROL, DAT_USERINTERFACE, msg, &ui, 31);
          break;
        }
        case 4: {
          TW_USERINTERFACE ui{};
          Send(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui, 1);
          break;
        }
        case 5:
        case 6:
        {
          TW_UINT32 dg = m_in.ConsumeIntegralInRange<int>(0, 3) ? DG_CONTROL : Pick(m_in, kGroups);
          TW_UINT16 dat = m_in.ConsumeIntegralInRange<int>(0, 3) ? DAT_EVENT : Pick(m_in, kTypes);
          ProcessEvent(dg, dat);
        }
          break;
        case 7:
        case 8:
        case 9: {
          TW_PENDINGXFERS p{};
          p.Count = m_in.ConsumeIntegral<TW_UINT16>();
          p.EOJ = m_in.ConsumeIntegral<TW_UINT32>();
          const TW_UINT16 msgs[] = {MSG_ENDXFER, MSG_ENDXFER, MSG_RESET, MSG_GET, MSG_SET};
          TW_UINT16 msg = Pick(m_in, msgs);
          int from = m_ds.m_nState;
          TW_UINT16 rc = Send(DG_CONTROL, DAT_PENDINGXFERS, msg, &p, 31);
          if (!m_lastServed) break;
          if (rc == TWRC_SUCCESS && msg == MSG_ENDXFER && from >= 6 && (p.Count != 0) != (m_ds.m_nState == 6)) {
            Broken("MSG_ENDXFER: Count and state disagree");
          }
          if (rc == TWRC_SUCCESS && (msg == MSG_ENDXFER || msg == MSG_GET || msg == MSG_RESET) && p.EOJ != 0) {
            Broken("TW_PENDINGXFERS.EOJ not 0");
          }
          break;
        }
        case 10:
        case 11:
          MemoryTransfer(imageGroup);
          break;
        case 12:
          NativeTransfer(imageGroup);
          break;
        case 13:
          Send(imageGroup, DAT_IMAGEFILEXFER, MSG_GET, nullptr, 0);
          break;
        case 14:
          SetupFileTransfer();
          break;
        case 15: {
          TW_IMAGEINFO info{};
          Send(imageGroup, DAT_IMAGEINFO, MSG_GET, &info, 15);
          break;
        }
        case 16: {
          TW_IMAGELAYOUT layout{};
          std::vector<uint8_t> bytes = m_in.ConsumeBytes<uint8_t>(sizeof layout);
          if (!bytes.empty()) std::memcpy(&layout, bytes.data(), bytes.size());
          const TW_UINT16 msgs[] = {MSG_GET, MSG_GETDEFAULT, MSG_SET, MSG_RESET, MSG_GETCURRENT};
          TW_UINT16 msg = Pick(m_in, msgs);
          Send(imageGroup, DAT_IMAGELAYOUT, msg, &layout, 15);
          break;
        }
        case 17:
        case 18:
        case 19:
          CapabilityCall();
          break;
        case 20: {
          TW_SETUPMEMXFER setup{};
          TW_UINT16 msg = m_in.ConsumeBool() ? MSG_GET : MSG_SET;
          Send(DG_CONTROL, DAT_SETUPMEMXFER, msg, &setup, 1);
          TW_UINT32 group = m_in.ConsumeIntegral<TW_UINT32>();
          msg = m_in.ConsumeBool() ? MSG_GET : MSG_SET;
          Send(DG_CONTROL, DAT_XFERGROUP, msg, &group, 1);
          TW_IDENTITY id{};
          Send(DG_CONTROL, DAT_IDENTITY, MSG_GET, &id, 1);
          break;
        }
        case 21:
          CustomData();
          break;
        case 22:
        case 23:
          RawCall();
          break;
        case 24:  // the user clicks Scan in the dialog; the click arrives with the next event
          m_ds.stormDialog.scanClick = true;
          break;
        case 25: {  // what the device will deliver from now on
          FakeDevice& d = m_ds.storm;
          d.imageWidth = m_in.ConsumeIntegralInRange<int>(0, 5) ? m_in.ConsumeIntegralInRange<int>(1, 300)
                                                                : m_in.ConsumeIntegralInRange<int>(-2, 2);
          d.imageHeight = m_in.ConsumeIntegralInRange<int>(0, 5) ? m_in.ConsumeIntegralInRange<int>(1, 40)
                                                                 : m_in.ConsumeIntegralInRange<int>(-2, 2);
          d.imageDepth = Pick(m_in, kDepths);
          d.pagesLeft = m_in.ConsumeIntegralInRange<int>(0, 4);
          d.imagesToAnnounce = m_in.ConsumeIntegralInRange<int>(0, 2);
          break;
        }
        case 26: {  // the device and the dialog misbehave, or stop misbehaving
          FakeDevice& d = m_ds.storm;
          uint8_t bits = m_in.ConsumeIntegral<uint8_t>();
          d.online = !(bits & 1);
          d.startScanResult = !(bits & 2);
          d.startScanConditionCode = (bits & 4) ? TWCC_OPERATIONERROR : 0;
          d.nativeWithoutBitmap = bits & 8;
          d.throwOnStartScan = (bits & 0x70) == 0x70;
          d.available = !(bits & 0x80);
          m_ds.storm.pumpWhileScanning = m_in.ConsumeBool();
          m_ds.stormDialog.createResult = m_in.ConsumeIntegralInRange<int>(0, 7) != 0;
          break;
        }
        case 27: {  // a page arrives while the source is enabled
          int state = m_ds.m_nState;
          if (state >= 5) {
            m_ds.storm.Announce();
            if (m_ds.m_nState != state) Broken("an announced page changed the state");
          }
          break;
        }
      }
    }
  }

  // The application closes the source as any application must be able to, from whatever state.
  void Close() {
    TW_IDENTITY closer = m_app.self;
    if (m_ds.m_appIdentity.Id) closer.Id = m_ds.m_appIdentity.Id;
    m_ds.storm.throwOnStartScan = false;
    TW_USERINTERFACE ui{};
    Call(&closer, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    Call(&closer, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr);
    if (m_ds.m_identity.ProtocolMajor != 0 && m_ds.m_nState != 3) Broken("the source could not be closed");
  }

 private:
  FuzzedDataProvider& m_in;
  StormDS& m_ds;
  Application& m_app;
  bool m_lastServed = false;  // the last call was the connected application's and was looked at
};

std::string LogFile() { return g_sandbox + "/kdslog.txt"; }

}  // namespace

// Undefined behaviour found by UBSan is a finding like any other: stop at the first report.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  char here[4096];
  if (!::getcwd(here, sizeof here)) Broken("no current directory");
  g_startFolder = here;
  // A crash found under a sanitizer is written while the input runs in the sandbox: unless told
  // otherwise, libFuzzer writes it where it was started.
  bool hasPrefix = false;
  for (int i = 1; i < *argc; ++i) hasPrefix |= std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0;
  if (!hasPrefix) {
    static std::vector<char*> args;
    static std::string prefix = "-artifact_prefix=" + g_startFolder + "/";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, &prefix[0]);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
  }
  char folder[] = "/tmp/talvo-storm-XXXXXX";
  if (!::mkdtemp(folder)) Broken("no sandbox folder");
  g_sandbox = folder;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(g_sandbox, ignored);
  });
  std::string cwd = g_sandbox + "/cwd";
  ::mkdir(cwd.c_str(), 0700);
  std::ofstream(cwd + "/readonly.bmp").put('x');
  ::chmod((cwd + "/readonly.bmp").c_str(), 0400);
  plat::SetDesktopFolderOverride(g_sandbox);
  plat::fake::RegisterModule(kSourceManagerLibrary, "DSM_Entry", reinterpret_cast<void*>(&FakeDsmEntry));
  plat::fake::RegisterModule("/opt/talvo/pelvorENU.dll", "", nullptr);
  plat::SetMessageBoxRecorder([](const std::string&, const std::string&, unsigned) { return plat::kIdOk; });
  return 0;
}

// Input: one byte of options (bit 0: the diagnostic log is on, so every triplet is traced; bits
// 1-2: the unit cannot be loaded for that many first calls), then the operations.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  FuzzedDataProvider in(data + 1, size - 1);
  const uint8_t options = data[0];

  // File transfers land in the current directory (the default name "<cwd>\\TWAIN.TMP" becomes a
  // file beside it, in the sandbox).
  if (::chdir((g_sandbox + "/cwd").c_str()) != 0) Broken("cannot enter the sandbox folder");
  CloseLog();
  if (options & 1) {
    std::ofstream(LogFile(), std::ios::trunc).close();
  } else {
    ::unlink(LogFile().c_str());
  }
  plat::fake::Clear();
  SentNotifications().clear();
  const long blocksBefore = plat::fake::LiveBlocks();
  const int modulesBefore = plat::fake::LoadedCount();
  int heldAtUnload = 0;

  Application app;
  app.self.Id = 7;
  std::strcpy(app.self.ProductName, "Storm App");
  app.other.Id = 9;
  std::strcpy(app.other.ProductName, "Other App");
  {
    auto ds = std::make_unique<StormDS>();
    AfxResetInitialisationForTest();
    CModuleStateScope scope;
    if (!scope.ok()) Broken("instance initialisation failed");
    if (ds->m_nState != 3) Broken("not in state 3 after initialisation");
    ds->storm.imageWidth = 37;
    ds->storm.imageHeight = 5;
    ds->storm.pagesLeft = 1;
    // The unit cannot be loaded at first: every call fails until it can.
    int unloadable = (options >> 1) & 3;
    Storm storm(in, *ds, app);
    for (int i = 0; i < unloadable; ++i) {
      ds->storm.initializeResult = false;
      TW_IDENTITY id{};
      storm.Call(&app.self, DG_CONTROL, DAT_IDENTITY, MSG_GET, &id);
    }
    ds->storm.initializeResult = true;
    storm.Run();
    storm.Close();
    // Unloading frees no library (the loader lock is held then): what the source still holds (the
    // language library of a source never closed, a bound source manager) stays with the process.
    // Nothing else may remain.
    heldAtUnload = (ds->ResourceModule() ? 1 : 0) + (ds->m_hDsm ? 1 : 0);
    AfxShutdownApp();
  }
  CloseLog();
  app.FreeAll();
  if (plat::fake::LiveBlocks() != blocksBefore) Broken("a global memory block leaked");
  if (plat::fake::LoadedCount() != modulesBefore + heldAtUnload) Broken("a module reference leaked");
  if (plat::fake::ActiveTimerCount() != 0) Broken("a poll timer outlived the source");
  LeaveSandbox();
  return 0;
}
