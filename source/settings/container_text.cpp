#include "settings/container_text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "core/trace.h"
#include "core/twain_names.h"
#include "settings/container_items.h"

namespace {
// Lists longer than this are cut in the text: an application's container can be as long as it likes.
constexpr int kMaxListedItems = 1000;

std::string Printf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

std::string Printf(const char* format, ...) {
  char buf[128];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return n < 0 ? std::string() : std::string(buf);
}

template <size_t N>
const char* Pick(const char* const (&names)[N], unsigned value) {
  return value < N ? names[value] : nullptr;
}

const char* const kCompression[] = {"TWCP_NONE",   "TWCP_PACKBITS", "TWCP_GROUP31D", "TWCP_GROUP31DEOL",
                                    "TWCP_GROUP32D", "TWCP_GROUP4", "TWCP_JPEG",     "TWCP_LZW",
                                    "TWCP_JBIG",   "TWCP_PNG",      "TWCP_RLE4",     "TWCP_RLE8",
                                    "TWCP_BITFIELDS"};
const char* const kPixelTypes[] = {"TWPT_BW",  "TWPT_GRAY", "TWPT_RGB",  "TWPT_PALETTE", "TWPT_CMY",
                                   "TWPT_CMYK", "TWPT_YUV", "TWPT_YUVK", "TWPT_CIEXYZ", "TWPT_LAB"};
const char* const kUnits[] = {"TWUN_INCHES", "TWUN_CENTIMETERS", "TWUN_PICAS",
                              "TWUN_POINTS", "TWUN_TWIPS",       "TWUN_PIXELS"};
const char* const kXferMechs[] = {"TWSX_NATIVE", "TWSX_FILE", "TWSX_MEMORY", "TWSX_FILE2"};
const char* const kDuplex[] = {"TWDX_NONE", "TWDX_1PASSDUPLEX", "TWDX_2PASSDUPLEX"};
const char* const kJobControl[] = {"TWJC_NONE", "TWJC_JSIC", "TWJC_JSIS", "TWJC_JSXC", "TWJC_JSXS"};
const char* const kClearBuffers[] = {"TWCB_AUTO", "TWCB_CLEAR", "TWCB_NOCLEAR"};
const char* const kDeviceEvents[] = {
    "TWDE_CHECKAUTOMATICCAPTURE", "TWDE_CHECKBATTERY",  "TWDE_CHECKDEVICEONLINE", "TWDE_CHECKFLASH",
    "TWDE_CHECKPOWERSUPPLY",      "TWDE_CHECKRESOLUTION", "TWDE_DEVICEADDED",     "TWDE_DEVICEOFFLINE",
    "TWDE_DEVICEREADY",           "TWDE_DEVICEREMOVED", "TWDE_IMAGECAPTURED",     "TWDE_IMAGEDELETED",
    "TWDE_PAPERDOUBLEFEED",       "TWDE_PAPERJAM",      "TWDE_LAMPFAILURE",       "TWDE_POWERSAVE",
    "TWDE_POWERSAVENOTIFY"};
const char* const kPrinters[] = {"TWPR_IMPRINTERTOPBEFORE",    "TWPR_IMPRINTERTOPAFTER",
                                 "TWPR_IMPRINTERBOTTOMBEFORE", "TWPR_IMPRINTERBOTTOMAFTER",
                                 "TWPR_ENDORSERTOPBEFORE",     "TWPR_ENDORSERTOPAFTER",
                                 "TWPR_ENDORSERBOTTOMBEFORE",  "TWPR_ENDORSERBOTTOMAFTER"};
const char* const kPrinterModes[] = {"TWPM_SINGLESTRING", "TWPM_MULTISTRING", "TWPM_COMPOUNDSTRING"};
const char* const kFeederAlignment[] = {"TWFA_NONE", "TWFA_LEFT", "TWFA_CENTER", "TWFA_RIGHT"};
const char* const kFeederOrder[] = {"TWFO_FIRSTPAGEFIRST", "TWFO_LASTPAGEFIRST"};
const char* const kFilters[] = {"TWFT_RED",  "TWFT_GREEN",   "TWFT_BLUE",   "TWFT_NONE", "TWFT_WHITE",
                                "TWFT_CYAN", "TWFT_MAGENTA", "TWFT_YELLOW", "TWFT_BLACK"};
const char* const kFileFormats[] = {"TWFF_TIFF",      "TWFF_PICT", "TWFF_BMP",   "TWFF_XBM",  "TWFF_JFIF",
                                    "TWFF_FPX",       "TWFF_TIFFMULTI", "TWFF_PNG", "TWFF_SPIFF", "TWFF_EXIF"};
const char* const kLightSources[] = {"TWLS_RED", "TWLS_GREEN", "TWLS_BLUE", "TWLS_NONE",
                                     "TWLS_WHITE", "TWLS_UV", "TWLS_IR"};
const char* const kOrientations[] = {"TWOR_ROT0 (PORTRAIT)", "TWOR_ROT90", "TWOR_ROT180", "TWOR_ROT270 (LANDSCAPE)"};
const char* const kBitOrders[] = {"TWBO_LSBFIRST", "TWBO_MSBFIRST"};
const char* const kLightPaths[] = {"TWLP_REFLECTIVE", "TWLP_TRANSMISSIVE"};
const char* const kPixelFlavors[] = {"TWPF_CHOCOLATE", "TWPF_VANILLA"};
const char* const kPlanarChunky[] = {"TWPC_CHUNKY", "TWPC_PLANAR"};
const char* const kSupportedSizes[] = {
    "TWSS_NONE",   "TWSS_A4(TWSS_A4LETTER)", "TWSS_B5LETTER/TWSS_JISB5", "TWSS_USLETTER",
    "TWSS_USLEGAL", "TWSS_A5",              "TWSS_ISOB4(TWSS_B4)",      "TWSS_ISOB6(TWSS_B6)",
    "illegal(8)",  "TWSS_USLEDGER",         "TWSS_USEXECUTIVE",         "TWSS_A3",
    "TWSS_ISOB3(TWSS_B3)", "TWSS_A6",       "TWSS_C4",                  "TWSS_C5",
    "TWSS_C6",     "TWSS_4A0",              "TWSS_2A0",                 "TWSS_A0",
    "TWSS_A1",     "TWSS_A2",               "TWSS_A7",                  "TWSS_A8",
    "TWSS_A9",     "TWSS_A10",              "TWSS_ISOB0",               "TWSS_ISOB1",
    "TWSS_ISOB2",  "TWSS_ISOB5",            "TWSS_ISOB7",               "TWSS_ISOB8",
    "TWSS_ISOB9",  "TWSS_ISOB10",           "TWSS_JISB0",               "TWSS_JISB1",
    "TWSS_JISB2",  "TWSS_JISB3",            "TWSS_JISB4",               "TWSS_JISB6",
    "TWSS_JISB7",  "TWSS_JISB8",            "TWSS_JISB9",               "TWSS_JISB10",
    "TWSS_C0",     "TWSS_C1",               "TWSS_C2",                  "TWSS_C3",
    "TWSS_C7",     "TWSS_C8",               "TWSS_C9",                  "TWSS_C10",
    "TWSS_USSTATEMENT", "TWSS_BUSINESSCARD"};
const char* const kBitDepthReductions[] = {"TWBR_THRESHOLD", "TWBR_HALFTONE", "TWBR_CUSTHALFTONE", "TWBR_DIFFUSION"};
const char* const kNoiseFilters[] = {"TWNF_NONE", "TWNF_AUTO", "TWNF_LONEPIXEL", "TWNF_MAJORITYRULE"};

const char* LanguageName(unsigned v) {
  switch (v) {
    case 1: return "TWLG_DUTCH";
    case 2: return "TWLG_ENGLISH";
    case 4: return "TWLG_FINNISH";
    case 5: return "TWLG_FRENCH";
    case 6: return "TWLG_GERMAN";
    case 10: return "TWLG_PORTUGUESE";
    case 11: return "TWLG_SPANISH";
    case 12: return "TWLG_SWEDISH";
    case 13: return "TWLG_USA";
    case 76: return "TWLG_PORTUGUESE_BRAZIL";
    case 0xFFFFFFFFu:
    case 0xFFFF: return "TWLG_USERLOCALE";
    default: return nullptr;
  }
}

// The value's name in the capability's family, or empty when it has none.
std::string ValueName(int capId, unsigned v) {
  const char* name = nullptr;
  switch (capId) {
    case ICAP_COMPRESSION: name = Pick(kCompression, v); break;
    case ICAP_PIXELTYPE:
    case ICAP_JPEGPIXELTYPE: name = Pick(kPixelTypes, v); break;
    case ICAP_UNITS: name = Pick(kUnits, v); break;
    case ICAP_XFERMECH: name = Pick(kXferMechs, v); break;
    case CAP_SUPPORTEDCAPS:
    case CAP_EXTENDEDCAPS:
    case CAP_SUPPORTEDCAPSEXT: return CapabilityName(static_cast<TW_UINT16>(v));
    case CAP_DUPLEX: name = Pick(kDuplex, v); break;
    case CAP_JOBCONTROL: name = Pick(kJobControl, v); break;
    case CAP_CLEARBUFFERS: name = Pick(kClearBuffers, v); break;
    case CAP_DEVICEEVENT: name = Pick(kDeviceEvents, v); break;
    case CAP_PRINTER: name = Pick(kPrinters, v); break;
    case CAP_PRINTERMODE: name = Pick(kPrinterModes, v); break;
    case CAP_LANGUAGE: name = LanguageName(v); break;
    case CAP_FEEDERALIGNMENT: name = Pick(kFeederAlignment, v); break;
    case CAP_FEEDERORDER: name = Pick(kFeederOrder, v); break;
    case ICAP_FILTER: name = Pick(kFilters, v); break;
    case ICAP_IMAGEFILEFORMAT: name = Pick(kFileFormats, v); break;
    case ICAP_LIGHTSOURCE: name = Pick(kLightSources, v); break;
    case ICAP_ORIENTATION: name = Pick(kOrientations, v); break;
    case ICAP_BITORDER:
    case ICAP_BITORDERCODES: name = Pick(kBitOrders, v); break;
    case ICAP_LIGHTPATH: name = Pick(kLightPaths, v); break;
    case ICAP_PIXELFLAVOR:
    case ICAP_PIXELFLAVORCODES: name = Pick(kPixelFlavors, v); break;
    case ICAP_PLANARCHUNKY: name = Pick(kPlanarChunky, v); break;
    case ICAP_SUPPORTEDSIZES: name = Pick(kSupportedSizes, v); break;
    case ICAP_BITDEPTHREDUCTION: name = Pick(kBitDepthReductions, v); break;
    case ICAP_NOISEFILTER: name = Pick(kNoiseFilters, v); break;
    default: break;
  }
  return name ? name : std::string();
}

std::string Fix32Text(double value) {
  if (std::fabs(value - std::trunc(value)) < 1.0 / 65536) return Printf("%g", value);
  std::string s = Printf("%0.6f", value);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}
}  // namespace

std::string FormatValue(double value, int itemType, int capId) {
  auto u = static_cast<unsigned>(static_cast<uint64_t>(TruncateToInt64(value)));
  if (capId != -1) {
    std::string name = ValueName(capId, u);
    if (!name.empty()) return name;
  }
  switch (itemType) {
    case TWTY_UINT8:
    case TWTY_UINT16:
    case TWTY_UINT32:
      return Printf("%u", u);
    case TWTY_BOOL:
      return u == 0 ? "FALSE" : (u == 1 ? "TRUE" : Printf("%u?", u));
    case TWTY_FIX32:
      return Fix32Text(value);
    case TWTY_INT8:
    case TWTY_INT16:
    case TWTY_INT32:
      return Printf("%d", static_cast<int>(u));
    default:
      return Printf("%u?", u);
  }
}

std::string FormatItem(const CCapContainer& container, int index, int capId) {
  int itemType = container.GetItemType();
  if (itemType == TWTY_FRAME) {
    TW_FRAME f{};
    container.GetFrame(index, f);
    return Printf("Frame(%g, %g, %g, %g)", Fix32ToDouble(f.Left), Fix32ToDouble(f.Top), Fix32ToDouble(f.Right),
                  Fix32ToDouble(f.Bottom));
  }
  if (itemType >= TWTY_STR32 && itemType <= TWTY_STR1024) {
    static const size_t kCut[] = {32, 64, 128, 255, 1024};
    std::string text;
    container.GetString(index, text);
    if (text.size() > kCut[itemType - TWTY_STR32]) text.resize(kCut[itemType - TWTY_STR32]);
    return "\"" + text + "\"";
  }
  return FormatValue(container.GetValue(index), itemType, capId);
}

std::string FormatContainer(const CCapContainer& container, int capId) {
  if (container.IsNull()) return "<invalid container>";
  const int itemType = container.GetItemType();
  const std::string type = ItemTypeName(static_cast<TW_UINT16>(itemType));
  auto list = [&]() {
    std::string items;
    int n = container.GetCount();
    for (int i = 0; i < n && i < kMaxListedItems; ++i) {
      if (i) items += ", ";
      items += FormatItem(container, i, capId);
    }
    if (n > kMaxListedItems) items += Printf(", ... (%d items)", n);
    return items;
  };
  switch (container.GetConType()) {
    case TWON_ONEVALUE:
      return type + " " + FormatItem(container, 0, capId);
    case TWON_ENUMERATION:
      return type + " Enum{ " + list() + " } Current: " + FormatItem(container, container.GetCurrentIndex(), capId) +
             ", Default: " + FormatItem(container, container.GetDefaultIndex(), capId);
    case TWON_ARRAY:
      return type + " Array[ " + list() + " ]";
    case TWON_RANGE:
      return type + " From " + FormatValue(container.GetMin(), TWTY_FIX32, -1) + " To " +
             FormatValue(container.GetMax(), TWTY_FIX32, -1) + " Step " +
             FormatValue(container.GetStep(), TWTY_FIX32, -1) +
             ", Current: " + FormatValue(container.GetCurrentValue(), itemType, capId) +
             ", Default: " + FormatValue(container.GetDefaultValue(), itemType, capId);
    default:
      return Printf("<format %d?>", container.GetConType());
  }
}

std::string FormatCapabilityForTrace(const TW_CAPABILITY& cap, bool withValue) {
  std::string text = CapabilityName(cap.Cap);
  if (!withValue) return text;
  if (!cap.hContainer) return text + "=NULL";
  return text + "=" + FormatContainer(CCapContainer::FromCapability(cap, true), cap.Cap);
}

void InstallCapabilityTraceText() { SetCapabilityTraceFormatter(&FormatCapabilityForTrace); }
