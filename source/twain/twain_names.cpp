#include "twain/twain_names.h"

#include "support/str_format.h"

namespace {
struct Named {
  unsigned value;
  const char* name;
};

template <size_t N>
const char* Find(const Named (&table)[N], unsigned value) {
  for (const Named& n : table) {
    if (n.value == value) return n.name;
  }
  return nullptr;
}

const Named kDataTypes[] = {
    {0x0001, "CAPABILITY"},   {0x0003, "IDENTITY"},      {0x0005, "PENDINGXFERS"},  {0x0006, "SETUPMEMXFER"},
    {0x0007, "SETUPFILEXFER"}, {0x0008, "STATUS"},       {0x0009, "USERINTERFACE"}, {0x000a, "XFERGROUP"},
    {0x000e, "FILESYSTEM"},   {0x0101, "IMAGEINFO"},     {0x0102, "IMAGELAYOUT"},   {0x0103, "IMAGEMEMXFER"},
    {0x0104, "IMAGENATIVEXFER"}, {0x0105, "IMAGEFILEXFER"}, {0x010a, "PALETTE8"},   {0x010b, "EXTIMAGEINFO"},
};

const Named kMessages[] = {
    {0x0001, "GET"},       {0x0002, "GETCURRENT"}, {0x0003, "GETDEFAULT"},  {0x0006, "SET"},
    {0x0007, "RESET"},     {0x0008, "QUERYSUPPORT"}, {0x0101, "XFERREADY"}, {0x0102, "CLOSEDSREQ"},
    {0x0103, "CLOSEDSOK"}, {0x0104, "DEVICEEVENT"}, {0x0401, "OPENDS"},     {0x0402, "CLOSEDS"},
    {0x0501, "DISABLEDS"}, {0x0502, "ENABLEDS"},   {0x0503, "ENABLEDSUIONLY"}, {0x0601, "PROCESSEVENT"},
    {0x0701, "ENDXFER"},   {0x0801, "CHANGEDIRECTORY"},
};

const char* const kReturnCodes[] = {"SUCCESS",    "FAILURE",  "CHECKSTATUS", "CANCEL",
                                    "DSEVENT",    "NOTDSEVENT", "XFERDONE",  "ENDOFLIST"};

const char* const kConditionCodes[] = {
    "TWCC_SUCCESS",       "TWCC_BUMMER",         "TWCC_LOWMEMORY",   "TWCC_NODS",
    "TWCC_MAXCONNECTIONS", "TWCC_OPERATIONERROR", "TWCC_BADCAP",      "TWCC_7",
    "TWCC_8",             "TWCC_BADPROTOCOL",    "TWCC_BADVALUE",    "TWCC_SEQERROR",
    "TWCC_BADDEST",       "TWCC_CAPUNSUPPORTED", "TWCC_CAPBADOPERATION", "TWCC_CAPSEQERROR",
    "TWCC_DENIED",        "TWCC_FILEEXISTS",     "TWCC_FILENOTFOUND", "TWCC_NOTEMPTY",
    "TWCC_PAPERJAM",      "TWCC_PAPERDOUBLEFEED", "TWCC_FILEWRITEERROR", "TWCC_CHECKDEVICEONLINE",
};

const char* const kItemTypes[] = {"int8",  "int16", "int32",  "uint8",  "uint16",  "uint32", "bool",  "fix32",
                                  "frame", "str32", "str64", "str128", "str255", "str1024", "uni512"};

const Named kCapabilities[] = {
    {CAP_XFERCOUNT, "CAP_XFERCOUNT"},
    {ICAP_COMPRESSION, "ICAP_COMPRESSION"},
    {ICAP_PIXELTYPE, "ICAP_PIXELTYPE"},
    {ICAP_UNITS, "ICAP_UNITS"},
    {ICAP_XFERMECH, "ICAP_XFERMECH"},
    {CAP_AUTHOR, "CAP_AUTHOR"},
    {CAP_CAPTION, "CAP_CAPTION"},
    {CAP_FEEDERENABLED, "CAP_FEEDERENABLED"},
    {CAP_FEEDERLOADED, "CAP_FEEDERLOADED"},
    {CAP_TIMEDATE, "CAP_TIMEDATE"},
    {CAP_SUPPORTEDCAPS, "CAP_SUPPORTEDCAPS"},
    {CAP_EXTENDEDCAPS, "CAP_EXTENDEDCAPS"},
    {CAP_AUTOFEED, "CAP_AUTOFEED"},
    {CAP_CLEARPAGE, "CAP_CLEARPAGE"},
    {CAP_FEEDPAGE, "CAP_FEEDPAGE"},
    {CAP_REWINDPAGE, "CAP_REWINDPAGE"},
    {CAP_INDICATORS, "CAP_INDICATORS"},
    {CAP_SUPPORTEDCAPSEXT, "CAP_SUPPORTEDCAPSEXT"},
    {CAP_PAPERDETECTABLE, "CAP_PAPERDETECTABLE"},
    {CAP_UICONTROLLABLE, "CAP_UICONTROLLABLE"},
    {CAP_DEVICEONLINE, "CAP_DEVICEONLINE"},
    {CAP_AUTOSCAN, "CAP_AUTOSCAN"},
    {CAP_THUMBNAILSENABLED, "CAP_THUMBNAILSENABLED"},
    {CAP_DUPLEX, "CAP_DUPLEX"},
    {CAP_DUPLEXENABLED, "CAP_DUPLEXENABLED"},
    {CAP_ENABLEDSUIONLY, "CAP_ENABLEDSUIONLY"},
    {CAP_CUSTOMDSDATA, "CAP_CUSTOMDSDATA"},
    {CAP_ENDORSER, "CAP_ENDORSER"},
    {CAP_JOBCONTROL, "CAP_JOBCONTROL"},
    {CAP_ALARMS, "CAP_ALARMS"},
    {CAP_ALARMVOLUME, "CAP_ALARMVOLUME"},
    {CAP_AUTOMATICCAPTURE, "CAP_AUTOMATICCAPTURE"},
    {CAP_TIMEBEFOREFIRSTCAPTURE, "CAP_TIMEBEFOREFIRSTCAPTURE"},
    {CAP_TIMEBETWEENCAPTURES, "CAP_TIMEBETWEENCAPTURES"},
    {CAP_CLEARBUFFERS, "CAP_CLEARBUFFERS"},
    {CAP_MAXBATCHBUFFERS, "CAP_MAXBATCHBUFFERS"},
    {CAP_DEVICETIMEDATE, "CAP_DEVICETIMEDATE"},
    {CAP_POWERSUPPLY, "CAP_POWERSUPPLY"},
    {CAP_CAMERAPREVIEWUI, "CAP_CAMERAPREVIEWUI"},
    {CAP_DEVICEEVENT, "CAP_DEVICEEVENT"},
    {CAP_SERIALNUMBER, "CAP_SERIALNUMBER"},
    {CAP_PRINTER, "CAP_PRINTER"},
    {CAP_PRINTERENABLED, "CAP_PRINTERENABLED"},
    {CAP_PRINTERINDEX, "CAP_PRINTERINDEX"},
    {CAP_PRINTERMODE, "CAP_PRINTERMODE"},
    {CAP_PRINTERSTRING, "CAP_PRINTERSTRING"},
    {CAP_PRINTERSUFFIX, "CAP_PRINTERSUFFIX"},
    {CAP_LANGUAGE, "CAP_LANGUAGE"},
    {CAP_FEEDERALIGNMENT, "CAP_FEEDERALIGNMENT"},
    {CAP_FEEDERORDER, "CAP_FEEDERORDER"},
    {CAP_REACQUIREALLOWED, "CAP_REACQUIREALLOWED"},
    {CAP_BATTERYMINUTES, "CAP_BATTERYMINUTES"},
    {CAP_BATTERYPERCENTAGE, "CAP_BATTERYPERCENTAGE"},
    {ICAP_AUTOBRIGHT, "ICAP_AUTOBRIGHT"},
    {ICAP_BRIGHTNESS, "ICAP_BRIGHTNESS"},
    {ICAP_CONTRAST, "ICAP_CONTRAST"},
    {ICAP_CUSTHALFTONE, "ICAP_CUSTHALFTONE"},
    {ICAP_EXPOSURETIME, "ICAP_EXPOSURETIME"},
    {ICAP_FILTER, "ICAP_FILTER"},
    {ICAP_FLASHUSED, "ICAP_FLASHUSED"},
    {ICAP_GAMMA, "ICAP_GAMMA"},
    {ICAP_HALFTONES, "ICAP_HALFTONES"},
    {ICAP_HIGHLIGHT, "ICAP_HIGHLIGHT"},
    {ICAP_IMAGEFILEFORMAT, "ICAP_IMAGEFILEFORMAT"},
    {ICAP_LAMPSTATE, "ICAP_LAMPSTATE"},
    {ICAP_LIGHTSOURCE, "ICAP_LIGHTSOURCE"},
    {ICAP_ORIENTATION, "ICAP_ORIENTATION"},
    {ICAP_PHYSICALWIDTH, "ICAP_PHYSICALWIDTH"},
    {ICAP_PHYSICALHEIGHT, "ICAP_PHYSICALHEIGHT"},
    {ICAP_SHADOW, "ICAP_SHADOW"},
    {ICAP_FRAMES, "ICAP_FRAMES"},
    {ICAP_XNATIVERESOLUTION, "ICAP_XNATIVERESOLUTION"},
    {ICAP_YNATIVERESOLUTION, "ICAP_YNATIVERESOLUTION"},
    {ICAP_XRESOLUTION, "ICAP_XRESOLUTION"},
    {ICAP_YRESOLUTION, "ICAP_YRESOLUTION"},
    {ICAP_MAXFRAMES, "ICAP_MAXFRAMES"},
    {ICAP_TILES, "ICAP_TILES"},
    {ICAP_BITORDER, "ICAP_BITORDER"},
    {ICAP_CCITTKFACTOR, "ICAP_CCITTKFACTOR"},
    {ICAP_LIGHTPATH, "ICAP_LIGHTPATH"},
    {ICAP_PIXELFLAVOR, "ICAP_PIXELFLAVOR"},
    {ICAP_PLANARCHUNKY, "ICAP_PLANARCHUNKY"},
    {ICAP_ROTATION, "ICAP_ROTATION"},
    {ICAP_SUPPORTEDSIZES, "ICAP_SUPPORTEDSIZES"},
    {ICAP_THRESHOLD, "ICAP_THRESHOLD"},
    {ICAP_XSCALING, "ICAP_XSCALING"},
    {ICAP_YSCALING, "ICAP_YSCALING"},
    {ICAP_BITORDERCODES, "ICAP_BITORDERCODES"},
    {ICAP_PIXELFLAVORCODES, "ICAP_PIXELFLAVORCODES"},
    {ICAP_JPEGPIXELTYPE, "ICAP_JPEGPIXELTYPE"},
    {ICAP_TIMEFILL, "ICAP_TIMEFILL"},
    {ICAP_BITDEPTH, "ICAP_BITDEPTH"},
    {ICAP_BITDEPTHREDUCTION, "ICAP_BITDEPTHREDUCTION"},
    {ICAP_UNDEFINEDIMAGESIZE, "ICAP_UNDEFINEDIMAGESIZE"},
    {ICAP_IMAGEDATASET, "ICAP_IMAGEDATASET"},
    {ICAP_EXTIMAGEINFO, "ICAP_EXTIMAGEINFO"},
    {ICAP_MINIMUMHEIGHT, "ICAP_MINIMUMHEIGHT"},
    {ICAP_MINIMUMWIDTH, "ICAP_MINIMUMWIDTH"},
    {ICAP_FLIPROTATION, "ICAP_FLIPROTATION"},
    {ICAP_BARCODEDETECTIONENABLED, "ICAP_BARCODEDETECTIONENABLED"},
    {ICAP_SUPPORTEDBARCODETYPES, "ICAP_SUPPORTEDBARCODETYPES"},
    {ICAP_BARCODEMAXSEARCHPRIORITIES, "ICAP_BARCODEMAXSEARCHPRIORITIES"},
    {ICAP_BARCODESEARCHPRIORITIES, "ICAP_BARCODESEARCHPRIORITIES"},
    {ICAP_BARCODESEARCHMODE, "ICAP_BARCODESEARCHMODE"},
    {ICAP_BARCODEMAXRETRIES, "ICAP_BARCODEMAXRETRIES"},
    {ICAP_BARCODETIMEOUT, "ICAP_BARCODETIMEOUT"},
    {ICAP_ZOOMFACTOR, "ICAP_ZOOMFACTOR"},
    {ICAP_PATCHCODEDETECTIONENABLED, "ICAP_PATCHCODEDETECTIONENABLED"},
    {ICAP_SUPPORTEDPATCHCODETYPES, "ICAP_SUPPORTEDPATCHCODETYPES"},
    {ICAP_PATCHCODEMAXSEARCHPRIORITIES, "ICAP_PATCHCODEMAXSEARCHPRIORITIES"},
    {ICAP_PATCHCODESEARCHPRIORITIES, "ICAP_PATCHCODESEARCHPRIORITIES"},
    {ICAP_PATCHCODESEARCHMODE, "ICAP_PATCHCODESEARCHMODE"},
    {ICAP_PATCHCODEMAXRETRIES, "ICAP_PATCHCODEMAXRETRIES"},
    {ICAP_PATCHCODETIMEOUT, "ICAP_PATCHCODETIMEOUT"},
    {ICAP_FLASHUSED2, "ICAP_FLASHUSED2"},
    {ICAP_IMAGEFILTER, "ICAP_IMAGEFILTER"},
    {ICAP_NOISEFILTER, "ICAP_NOISEFILTER"},
    {ICAP_OVERSCAN, "ICAP_OVERSCAN"},
    {ICAP_AUTOMATICBORDERDETECTION, "ICAP_AUTOMATICBORDERDETECTION"},
    {ICAP_AUTOMATICDESKEW, "ICAP_AUTOMATICDESKEW"},
    {ICAP_AUTOMATICROTATE, "ICAP_AUTOMATICROTATE"},
    {ICAP_JPEGQUALITY, "ICAP_JPEGQUALITY"},
};
}  // namespace

const char* NotificationName(TW_UINT16 msg) {
  switch (msg) {
    case MSG_XFERREADY:
      return "XFERREADY";
    case MSG_CLOSEDSREQ:
      return "CLOSEDSREQ";
    case MSG_CLOSEDSOK:
      return "CLOSEDSOK";
    default:
      return "?";
  }
}

std::string DataGroupName(TW_UINT32 dg) {
  if (dg == DG_CONTROL) return "CONTROL";
  if (dg == DG_IMAGE) return "IMAGE";
  return StrPrintf("DG_%04x", static_cast<unsigned>(dg));
}

std::string DataTypeName(TW_UINT16 dat) {
  const char* n = Find(kDataTypes, dat);
  return n ? n : StrPrintf("DAT_%04x", static_cast<unsigned>(dat));
}

std::string MessageName(TW_UINT16 msg) {
  const char* n = Find(kMessages, msg);
  return n ? n : StrPrintf("%04x", static_cast<unsigned>(msg));
}

std::string ReturnCodeName(TW_UINT16 rc) {
  if (rc < sizeof kReturnCodes / sizeof kReturnCodes[0]) return kReturnCodes[rc];
  return StrPrintf("TWRC_%04x", static_cast<unsigned>(rc));
}

std::string ConditionCodeName(TW_UINT16 cc) {
  if (cc < sizeof kConditionCodes / sizeof kConditionCodes[0]) return kConditionCodes[cc];
  return StrPrintf("CC_%04x", static_cast<unsigned>(cc));
}

std::string ConditionCodeShortName(TW_UINT16 cc) {
  if (cc < sizeof kConditionCodes / sizeof kConditionCodes[0]) return kConditionCodes[cc] + 5;
  return StrPrintf("CC_%04x", static_cast<unsigned>(cc));
}

std::string CapabilityName(TW_UINT16 cap) {
  const char* n = Find(kCapabilities, cap);
  return n ? n : StrPrintf("CAP_0x%04x", static_cast<unsigned>(cap));
}

std::string ItemTypeName(TW_UINT16 itemType) {
  if (itemType < sizeof kItemTypes / sizeof kItemTypes[0]) return kItemTypes[itemType];
  return StrPrintf("<type 0x%x?>", static_cast<unsigned>(itemType));
}

namespace {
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

}  // namespace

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
