// Arbitrary bytes as an application's container, for every capability the settings know, through
// MSG_SET (and the other messages now and then) and the trace text. A crash, a read outside the
// handle, a leaked block or a change to the application's handle is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/global_memory.h"
#include "fuzz_caps.h"
#include "settings_blocks.h"
#include "settings/capability_types.h"
#include "settings/container_text.h"
#include "unit/settings/scanner_like_settings.h"

namespace {
constexpr size_t kCapCount = sizeof kCaps / sizeof kCaps[0];
const TW_UINT16 kMessages[] = {MSG_SET, MSG_SET, MSG_SET, MSG_SET, MSG_GET, MSG_GETCURRENT, MSG_RESET, MSG_QUERYSUPPORT};

// Settings that support every capability above, so that every one reaches the settings' rules.
class EverythingSettings : public ScannerLikeSettings {
 public:
  EverythingSettings() {
    RegisterCustomCap(0x9106, TWTY_INT16, kSetOneValue);
    RegisterCustomCap(0x9107, TWTY_STR64, kSetOneValue | kSetEnumeration);
    SetFeederSupport(true, true, true);
    SetDuplexSupport(true);
    for (TW_UINT16 cap : kCaps) AddSupportedCap(cap);
  }
};

using SettingsApp = FuzzApp<EverythingSettings>;

SettingsApp* App() {
  static auto* app = new SettingsApp();
  return app;
}

void Abort(const char* why) {
  fprintf(stderr, "container fuzz: %s\n", why);
  abort();
}
}  // namespace

// Input: cap selector, message selector (high bit: reset everything first), container kind (2 bytes),
// then the handle's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  SettingsApp* app = App();
  app->ds.m_nState = 4;
  // Now and then every setting goes back to its default, so that runs do not drift too far.
  if (data[1] & 0x80) app->settings.ResetAll();
  TW_UINT16 capId = kCaps[data[0] % kCapCount];
  TW_UINT16 msg = kMessages[data[1] % (sizeof kMessages / sizeof kMessages[0])];
  TW_UINT16 conType;
  std::memcpy(&conType, data + 2, 2);
  if (conType & 0x8000) conType = TWON_ARRAY + (conType & 3);  // mostly the four real kinds
  const uint8_t* body = data + 4;
  size_t bodySize = size - 4;

  plat::MemHandle handle = plat::MemAlloc(bodySize);
  if (!handle) return 0;
  if (bodySize) std::memcpy(plat::MemLock(handle), body, bodySize);
  plat::MemUnlock(handle);

  TW_CAPABILITY cap{capId, conType, handle};
  FormatCapabilityForTrace(cap, true);
  TW_IDENTITY origin{};
  origin.Id = 1;
  CallEntrySafely(&origin, DG_CONTROL, DAT_CAPABILITY, msg, &cap);
  if (msg == MSG_SET) {
    if (cap.hContainer != handle) Abort("MSG_SET replaced the application's handle");
    if (plat::MemSize(handle) != bodySize) Abort("the application's handle changed size");
    if (bodySize && std::memcmp(plat::MemLock(handle), body, bodySize) != 0) Abort("the application's container changed");
    plat::MemUnlock(handle);
  } else if (cap.hContainer) {
    // The answer is the application's to free.
    plat::MemFree(cap.hContainer);
  }
  plat::MemFree(handle);
  // Nothing is left but what the settings hold.
  if (plat::fake::LiveBlocks() != app->HeldBlocks()) Abort("a global memory block leaked");
  return 0;
}
