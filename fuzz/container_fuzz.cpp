// Arbitrary bytes as an application's container, for every capability the settings know, through
// MSG_SET (and the other messages now and then) and the trace text. A crash, a read outside the
// handle, a leaked block or a change to the application's handle is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/global_memory.h"
#include "settings_blocks.h"
#include "settings/capability_types.h"
#include "settings/container_text.h"
#include "unit/settings/scanner_like_settings.h"
#include "unit/settings/settings_ds.h"

namespace {
// Every capability id the type table names, a custom one and an unknown one.
const TW_UINT16 kCaps[] = {
    CAP_XFERCOUNT, ICAP_COMPRESSION, ICAP_PIXELTYPE, ICAP_UNITS, ICAP_XFERMECH, CAP_AUTHOR, CAP_CAPTION,
    CAP_FEEDERENABLED, CAP_FEEDERLOADED, CAP_TIMEDATE, CAP_SUPPORTEDCAPS, CAP_EXTENDEDCAPS, CAP_AUTOFEED,
    CAP_CLEARPAGE, CAP_FEEDPAGE, CAP_REWINDPAGE, CAP_INDICATORS, CAP_PAPERDETECTABLE, CAP_UICONTROLLABLE,
    CAP_DEVICEONLINE, CAP_AUTOSCAN, CAP_THUMBNAILSENABLED, CAP_DUPLEX, CAP_DUPLEXENABLED, CAP_ENABLEDSUIONLY,
    CAP_CUSTOMDSDATA, CAP_ENDORSER, CAP_JOBCONTROL, CAP_CLEARBUFFERS, CAP_MAXBATCHBUFFERS, CAP_LANGUAGE,
    CAP_FEEDERALIGNMENT, CAP_FEEDERORDER, CAP_REACQUIREALLOWED, ICAP_AUTOBRIGHT, ICAP_BRIGHTNESS,
    ICAP_CONTRAST, ICAP_CUSTHALFTONE, ICAP_EXPOSURETIME, ICAP_FILTER, ICAP_FLASHUSED, ICAP_GAMMA,
    ICAP_HALFTONES, ICAP_HIGHLIGHT, ICAP_IMAGEFILEFORMAT, ICAP_LAMPSTATE, ICAP_LIGHTSOURCE, ICAP_ORIENTATION,
    ICAP_PHYSICALWIDTH, ICAP_PHYSICALHEIGHT, ICAP_SHADOW, ICAP_FRAMES, ICAP_XNATIVERESOLUTION,
    ICAP_YNATIVERESOLUTION, ICAP_XRESOLUTION, ICAP_YRESOLUTION, ICAP_MAXFRAMES, ICAP_TILES, ICAP_BITORDER,
    ICAP_LIGHTPATH, ICAP_PIXELFLAVOR, ICAP_PLANARCHUNKY, ICAP_ROTATION, ICAP_SUPPORTEDSIZES, ICAP_THRESHOLD,
    ICAP_XSCALING, ICAP_YSCALING, ICAP_PIXELFLAVORCODES, ICAP_JPEGPIXELTYPE, ICAP_TIMEFILL, ICAP_BITDEPTH,
    ICAP_BITDEPTHREDUCTION, ICAP_UNDEFINEDIMAGESIZE, ICAP_IMAGEDATASET, ICAP_EXTIMAGEINFO, ICAP_MINIMUMHEIGHT,
    ICAP_MINIMUMWIDTH, ICAP_FLIPROTATION, ICAP_AUTOMATICBORDERDETECTION, 0x9106, 0x9107, 0x4242, 0};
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

SettingsDS<EverythingSettings>* App() {
  static auto* app = [] {
    auto* a = new SettingsDS<EverythingSettings>();
    a->m_identity.ProtocolMajor = 1;
    a->m_nState = 4;
    return a;
  }();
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
  SettingsDS<EverythingSettings>* app = App();
  app->m_nState = 4;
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
  if (plat::fake::LiveBlocks() != BlocksHeldBySettings(app->settings)) Abort("a global memory block leaked");
  return 0;
}
