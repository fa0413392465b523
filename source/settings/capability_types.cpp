/*
 * Tells, for a capability id, which item type its containers carry and which container kinds
 * MSG_SET may use. A fixed switch answers first; an id it does not name is searched in a
 * process-wide table filled by registration, and an id found in neither gets TWTY_UINT16 with all
 * four kinds allowed. The first registration of an id holds until the registry is cleared, so
 * custom types must be registered before they are looked up.
 */
#include "settings/capability_types.h"

#include "twain/twain.h"

namespace {
struct CustomCap {
  int cap;
  int itemType;
  int setMask;
};
// Only the first g_customCapCount entries count; whatever lies behind them is never read.
CustomCap g_customCaps[kMaxCustomCaps];
int g_customCapCount = 0;

constexpr int kOne = kSetOneValue;
// For example 32 | 16 = 48, which lets MSG_SET send a one-value or an enumeration but neither a
// range nor an array.
constexpr int kOneEnum = kSetOneValue | kSetEnumeration;
constexpr int kOneEnumRange = kSetOneValue | kSetEnumeration | kSetRange;
}  // namespace

int GetCapTypeInfo(int cap, int& itemType) {
  switch (cap) {
    case CAP_XFERCOUNT:
      itemType = TWTY_INT16;
      return kOne;

    case ICAP_COMPRESSION:
    case ICAP_PIXELTYPE:
    case ICAP_UNITS:
    case ICAP_XFERMECH:
    case CAP_LANGUAGE:
    case ICAP_IMAGEFILEFORMAT:
    case ICAP_LIGHTSOURCE:
    case ICAP_ORIENTATION:
    case ICAP_PLANARCHUNKY:
    case ICAP_SUPPORTEDSIZES:
    case ICAP_JPEGPIXELTYPE:
    case ICAP_BITDEPTH:
    case ICAP_BITDEPTHREDUCTION:
      itemType = TWTY_UINT16;
      return kOneEnum;

    case CAP_AUTHOR:
      itemType = TWTY_STR128;
      return kOne;
    case CAP_CAPTION:
      itemType = TWTY_STR255;
      return kOne;

    case CAP_FEEDERENABLED:
    case CAP_AUTOFEED:
    case CAP_CLEARPAGE:
    case CAP_FEEDPAGE:
    case CAP_REWINDPAGE:
    case CAP_INDICATORS:
    case CAP_AUTOSCAN:
    case CAP_THUMBNAILSENABLED:
    case CAP_DUPLEXENABLED:
    case ICAP_AUTOBRIGHT:
    case ICAP_FLASHUSED:
    case ICAP_LAMPSTATE:
    case ICAP_TILES:
    case ICAP_UNDEFINEDIMAGESIZE:
    case ICAP_EXTIMAGEINFO:
    case ICAP_AUTOMATICBORDERDETECTION:
      itemType = TWTY_BOOL;
      return kOne;

    // A mask of 0 still comes with an item type, because a read-only capability has a value to
    // report.
    case CAP_FEEDERLOADED:
    case CAP_PAPERDETECTABLE:
    case CAP_UICONTROLLABLE:
    case CAP_DEVICEONLINE:
    case CAP_ENABLEDSUIONLY:
    case CAP_CUSTOMDSDATA:
    case CAP_REACQUIREALLOWED:
      itemType = TWTY_BOOL;
      return 0;

    case CAP_SUPPORTEDCAPS:
    case CAP_DUPLEX:
      itemType = TWTY_UINT16;
      return 0;

    case CAP_TIMEDATE:
      itemType = TWTY_STR32;
      return 0;

    case CAP_EXTENDEDCAPS:
      itemType = TWTY_UINT16;
      return kSetArray;

    case CAP_ENDORSER:
      itemType = TWTY_UINT32;
      return kOne;

    case CAP_JOBCONTROL:
    case CAP_FEEDERALIGNMENT:
    case CAP_FEEDERORDER:
    case ICAP_MAXFRAMES:
    case ICAP_LIGHTPATH:
    case ICAP_PIXELFLAVOR:
    case ICAP_PIXELFLAVORCODES:
    case ICAP_TIMEFILL:
    case ICAP_FLIPROTATION:
      itemType = TWTY_UINT16;
      return kOne;

    case CAP_MAXBATCHBUFFERS:
      itemType = TWTY_UINT32;
      return kOneEnumRange;

    case ICAP_BRIGHTNESS:
    case ICAP_CONTRAST:
    case ICAP_EXPOSURETIME:
    case ICAP_HIGHLIGHT:
    case ICAP_SHADOW:
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION:
    case ICAP_THRESHOLD:
    case ICAP_XSCALING:
    case ICAP_YSCALING:
      itemType = TWTY_FIX32;
      return kOneEnumRange;

    case ICAP_CUSTHALFTONE:
      itemType = TWTY_UINT8;
      return kSetArray;

    case ICAP_FILTER:
      itemType = TWTY_UINT16;
      return kSetOneValue | kSetArray;

    case ICAP_GAMMA:
    case ICAP_ROTATION:
      itemType = TWTY_FIX32;
      return kOne;

    case ICAP_HALFTONES:
      itemType = TWTY_STR32;
      return kOneEnum;

    case ICAP_PHYSICALWIDTH:
    case ICAP_PHYSICALHEIGHT:
    case ICAP_XNATIVERESOLUTION:
    case ICAP_YNATIVERESOLUTION:
    case ICAP_MINIMUMHEIGHT:
    case ICAP_MINIMUMWIDTH:
      itemType = TWTY_FIX32;
      return 0;

    case ICAP_FRAMES:
      itemType = TWTY_FRAME;
      return kOneEnum;

    case ICAP_IMAGEDATASET:
      itemType = TWTY_UINT32;
      return kSetOneValue | kSetArray | kSetRange;

    // A registered entry is reached only from here, so registering an id that the switch already
    // names does not change its answer.
    default:
      for (int i = 0; i < g_customCapCount; ++i) {
        if (g_customCaps[i].cap == cap) {
          itemType = g_customCaps[i].itemType;
          return g_customCaps[i].setMask;
        }
      }
      // An unknown id is not an error: the caller gets a usable type and the mask 8 + 16 + 32 + 64
      // = 120, and cannot tell this from a registered entry with the same data.
      itemType = TWTY_UINT16;
      return kSetAnyKind;
  }
}

void RegisterCustomCapType(int cap, int itemType, int setMask) {
  // The device registers some capabilities at every attribute read; they are there once.
  for (int i = 0; i < g_customCapCount; ++i) {
    if (g_customCaps[i].cap == cap) return;
  }
  // A full registry drops the entry without a signal; lookups of that id then give the fallback
  // type and mask instead of the ones passed here.
  if (g_customCapCount >= kMaxCustomCaps) return;
  g_customCaps[g_customCapCount++] = {cap, itemType, setMask};
}

// Resetting the count is enough: old entries become unreachable and the next registrations
// overwrite them from index 0.
void ClearCustomCapRegistry() { g_customCapCount = 0; }
