// TWAIN types, structures and constants used by this data source, written from the published
// TWAIN 1.9 constant values. Structures use the TWAIN 2-byte packing; handles and memory
// references are pointer-sized, TW_UINT32 is 32 bits on every architecture.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
// The entry point types below carry this convention. On 32-bit Windows the callee removes the
// arguments under __stdcall, so a function declared otherwise would unbalance the stack.
#define TW_CALLINGSTYLE __stdcall
#else
#define TW_CALLINGSTYLE
#endif

// ---------------------------------------------------------------- basic types
typedef char TW_STR32[34];
// The length is the number in the name plus two: 64 characters, the terminating zero and one byte
// that keeps the size even.
typedef char TW_STR64[66];
typedef char TW_STR128[130];
// Here 255 characters and the terminator already make an even 256, so there is no extra byte.
typedef char TW_STR255[256];
typedef char TW_STR1024[1026];
// The size follows wchar_t: 1024 bytes on Windows, 2048 where wchar_t has four bytes. None of the
// structures below contains it.
typedef wchar_t TW_UNI512[512];

typedef int8_t TW_INT8;
typedef int16_t TW_INT16;
typedef int32_t TW_INT32;
typedef uint8_t TW_UINT8;
typedef uint16_t TW_UINT16;
typedef uint32_t TW_UINT32;
// A boolean of 16 bits, not the one-byte C++ bool. Structure offsets depend on this width, as
// hParent at offset 4 in TW_USERINTERFACE shows.
typedef uint16_t TW_BOOL;
// Pointer-sized, so a structure that holds a handle or a memory reference has a different size in
// 32-bit and 64-bit builds.
typedef void* TW_HANDLE;
typedef void* TW_MEMREF;

#pragma pack(push, 2)

// The value is Whole + Frac / 65536. The fraction is added even below zero: 8.5 is Whole 8 and
// Frac 32768, and -0.5 is Whole -1 and Frac 32768.
struct TW_FIX32 {
  TW_INT16 Whole;
  TW_UINT16 Frac;
};

// Four edges, not an origin and a size: the width is Right - Left and the height is Bottom - Top.
// The structure does not name its unit, so both sides must agree on the current ICAP_UNITS.
struct TW_FRAME {
  TW_FIX32 Left;
  TW_FIX32 Top;
  TW_FIX32 Right;
  TW_FIX32 Bottom;
};

struct TW_VERSION {
  TW_UINT16 MajorNum;
  TW_UINT16 MinorNum;
  TW_UINT16 Language;
  TW_UINT16 Country;
  TW_STR32 Info;
};

// The fields add up to 4 + 42 + 2 + 2 + 4 + 3 * 34 = 156 bytes. With 4-byte packing
// SupportedGroups would move from offset 50 to 52 and shift the three names after it.
struct TW_IDENTITY {
  TW_UINT32 Id;
  TW_VERSION Version;
  TW_UINT16 ProtocolMajor;
  TW_UINT16 ProtocolMinor;
  // A bit set of DG_ values, combined with OR.
  TW_UINT32 SupportedGroups;
  TW_STR32 Manufacturer;
  TW_STR32 ProductFamily;
  TW_STR32 ProductName;
};

// ConType says which of the container structures lies in the memory behind hContainer, so it must
// be read before that memory is interpreted.
struct TW_CAPABILITY {
  TW_UINT16 Cap;
  TW_UINT16 ConType;
  TW_HANDLE hContainer;
};

struct TW_ONEVALUE {
  TW_UINT16 ItemType;
  // The slot has 32 bits, but a larger item starts here and runs past the end of the structure. A
  // frame needs 2 + 16 = 18 bytes, not sizeof(TW_ONEVALUE), which is 6.
  TW_UINT32 Item;
};

struct TW_ENUMERATION {
  TW_UINT16 ItemType;
  TW_UINT32 NumItems;
  // Both indexes are zero-based positions in ItemList, not values, so they must stay below
  // NumItems.
  TW_UINT32 CurrentIndex;
  TW_UINT32 DefaultIndex;
  // Start of NumItems packed items of the size ItemType gives. Three TWTY_UINT16 items take 14 + 3
  // * 2 = 20 bytes in total; count from the offset of ItemList, because sizeof includes this byte
  // and padding.
  TW_UINT8 ItemList[1];
};

// A list without current or default marks. Its items start at offset 6 instead of 14, so the item
// code of an enumeration cannot be used with the same offset.
struct TW_ARRAY {
  TW_UINT16 ItemType;
  TW_UINT32 NumItems;
  TW_UINT8 ItemList[1];
};

// Each of the five numbers has a 32-bit slot whatever ItemType says, which gives 2 + 5 * 4 = 22
// bytes. A TWTY_FIX32 range keeps the bits of a TW_FIX32 in each slot, not a converted integer.
struct TW_RANGE {
  TW_UINT16 ItemType;
  TW_UINT32 MinValue;
  TW_UINT32 MaxValue;
  TW_UINT32 StepSize;
  TW_UINT32 DefaultValue;
  TW_UINT32 CurrentValue;
};

struct TW_EVENT {
  // On Windows this points to the MSG that the application took from its message loop.
  TW_MEMREF pEvent;
  TW_UINT16 TWMessage;
};

struct TW_PENDINGXFERS {
  // Unsigned here, so the -1 that stands for an unknown number of transfers reads as 65535.
  TW_UINT16 Count;
  // Two names for the same four bytes; writing one changes the other.
  union {
    TW_UINT32 EOJ;
    TW_UINT32 Reserved;
  };
};

struct TW_STATUS {
  TW_UINT16 ConditionCode;
  TW_UINT16 Reserved;
};

struct TW_USERINTERFACE {
  TW_BOOL ShowUI;
  TW_BOOL ModalUI;
  TW_HANDLE hParent;
};

struct TW_SETUPMEMXFER {
  // A buffer size the application picks has to lie between MinBufSize and MaxBufSize; Preferred is
  // a hint within those limits.
  TW_UINT32 MinBufSize;
  TW_UINT32 MaxBufSize;
  TW_UINT32 Preferred;
};

struct TW_SETUPFILEXFER {
  // The terminator must fit into the 256 bytes, which leaves 255 for the path itself.
  TW_STR255 FileName;
  TW_UINT16 Format;
  TW_INT16 VRefNum;
};

struct TW_IMAGEINFO {
  TW_FIX32 XResolution;
  TW_FIX32 YResolution;
  TW_INT32 ImageWidth;
  TW_INT32 ImageLength;
  TW_INT16 SamplesPerPixel;
  // One entry for each sample of a pixel, with room for eight. RGB at 8 bits has SamplesPerPixel
  // 3, the entries 8, 8, 8 and BitsPerPixel 24.
  TW_INT16 BitsPerSample[8];
  TW_INT16 BitsPerPixel;
  TW_BOOL Planar;
  TW_INT16 PixelType;
  TW_UINT16 Compression;
};

struct TW_IMAGELAYOUT {
  // Comes first and takes 16 bytes; the three counters bring the structure to 28.
  TW_FRAME Frame;
  TW_UINT32 DocumentNumber;
  TW_UINT32 PageNumber;
  TW_UINT32 FrameNumber;
};

// Flags combines one owner bit with one form bit. The form decides whether TheMem is used as a
// pointer directly or is a handle that must be locked first.
struct TW_MEMORY {
  TW_UINT32 Flags;
  TW_UINT32 Length;
  TW_MEMREF TheMem;
};

// Describes one block of a memory transfer: its place in the image, its row length and the buffer
// with the data. Memory starts at 2 + 6 * 4 = 26, an offset that exists only with 2-byte packing.
struct TW_IMAGEMEMXFER {
  TW_UINT16 Compression;
  // The distance from one row to the next, padding included, so rows are stepped by this and not
  // by a width computed from Columns.
  TW_UINT32 BytesPerRow;
  TW_UINT32 Columns;
  TW_UINT32 Rows;
  TW_UINT32 XOffset;
  TW_UINT32 YOffset;
  TW_UINT32 BytesWritten;
  TW_MEMORY Memory;
};

struct TW_CUSTOMDSDATA {
  // Length in bytes of the data behind hData. It is carried separately because the block a handle
  // refers to can be larger than what was asked for.
  TW_UINT32 InfoLength;
  TW_HANDLE hData;
};

#pragma pack(pop)

typedef TW_IDENTITY* pTW_IDENTITY;

// Entry points of a data source and of the source manager.
typedef TW_UINT16(TW_CALLINGSTYLE* DSENTRYPROC)(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                                TW_MEMREF pData);
// The manager's entry takes one argument more than a source's: pDest names the source a call is
// meant for and is null when the call is for the manager itself.
typedef TW_UINT16(TW_CALLINGSTYLE* DSMENTRYPROC)(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG,
                                                 TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);

// ---------------------------------------------------------------- layout checks (both architectures)
static_assert(sizeof(TW_FIX32) == 4, "TW_FIX32");
static_assert(sizeof(TW_FRAME) == 16, "TW_FRAME");
static_assert(sizeof(TW_VERSION) == 42, "TW_VERSION");
// A compile-time stop for wrong packing: the other side reads these structures by offset, so a
// shifted field would be read as a different one without an error.
static_assert(sizeof(TW_IDENTITY) == 156, "TW_IDENTITY must be 156 bytes");
static_assert(offsetof(TW_IDENTITY, Version) == 4, "TW_IDENTITY.Version");
static_assert(offsetof(TW_IDENTITY, ProtocolMajor) == 46, "TW_IDENTITY.ProtocolMajor");
static_assert(offsetof(TW_IDENTITY, SupportedGroups) == 50, "TW_IDENTITY.SupportedGroups");
static_assert(offsetof(TW_IDENTITY, Manufacturer) == 54, "TW_IDENTITY.Manufacturer");
static_assert(offsetof(TW_IDENTITY, ProductName) == 122, "TW_IDENTITY.ProductName");
static_assert(sizeof(TW_ONEVALUE) == 6, "TW_ONEVALUE");
// Natural alignment would put Item at offset 4 and leave two bytes of padding before it.
static_assert(offsetof(TW_ONEVALUE, Item) == 2, "TW_ONEVALUE.Item");
static_assert(offsetof(TW_ENUMERATION, NumItems) == 2, "TW_ENUMERATION.NumItems");
static_assert(offsetof(TW_ENUMERATION, CurrentIndex) == 6, "TW_ENUMERATION.CurrentIndex");
static_assert(offsetof(TW_ENUMERATION, DefaultIndex) == 10, "TW_ENUMERATION.DefaultIndex");
static_assert(offsetof(TW_ENUMERATION, ItemList) == 14, "TW_ENUMERATION.ItemList");
static_assert(offsetof(TW_ARRAY, NumItems) == 2, "TW_ARRAY.NumItems");
static_assert(offsetof(TW_ARRAY, ItemList) == 6, "TW_ARRAY.ItemList");
static_assert(sizeof(TW_RANGE) == 22, "TW_RANGE");
static_assert(offsetof(TW_RANGE, StepSize) == 10, "TW_RANGE.StepSize");
static_assert(offsetof(TW_RANGE, CurrentValue) == 18, "TW_RANGE.CurrentValue");
static_assert(offsetof(TW_CAPABILITY, hContainer) == 4, "TW_CAPABILITY.hContainer");
// This makes 8 bytes in a 32-bit build and 12 in a 64-bit one; natural alignment would make the
// latter 16.
static_assert(sizeof(TW_CAPABILITY) == 4 + sizeof(void*), "TW_CAPABILITY");
static_assert(offsetof(TW_PENDINGXFERS, EOJ) == 2, "TW_PENDINGXFERS.EOJ at offset 2");
static_assert(sizeof(TW_PENDINGXFERS) == 6, "TW_PENDINGXFERS");
static_assert(sizeof(TW_STATUS) == 4, "TW_STATUS");
static_assert(offsetof(TW_USERINTERFACE, hParent) == 4, "TW_USERINTERFACE.hParent");
// The pointer comes first, so the message code sits at offset 4 or 8 depending on the
// architecture.
static_assert(offsetof(TW_EVENT, TWMessage) == sizeof(void*), "TW_EVENT.TWMessage");
static_assert(sizeof(TW_SETUPMEMXFER) == 12, "TW_SETUPMEMXFER");
static_assert(sizeof(TW_SETUPFILEXFER) == 260, "TW_SETUPFILEXFER");
static_assert(sizeof(TW_IMAGEINFO) == 42, "TW_IMAGEINFO");
static_assert(offsetof(TW_IMAGEINFO, Compression) == 40, "TW_IMAGEINFO.Compression");
static_assert(sizeof(TW_IMAGELAYOUT) == 28, "TW_IMAGELAYOUT");
static_assert(offsetof(TW_IMAGEMEMXFER, Memory) == 26, "TW_IMAGEMEMXFER.Memory");
static_assert(offsetof(TW_CUSTOMDSDATA, hData) == 4, "TW_CUSTOMDSDATA.hData");

// ---------------------------------------------------------------- data groups
constexpr TW_UINT32 DG_CONTROL = 0x0001;
// Data groups are single bits and can be combined, as in SupportedGroups. The argument types and
// messages that follow are plain numbers and must be compared whole.
constexpr TW_UINT32 DG_IMAGE = 0x0002;
constexpr TW_UINT32 DG_AUDIO = 0x0004;

// ---------------------------------------------------------------- data argument types
constexpr TW_UINT16 DAT_NULL = 0x0000;
constexpr TW_UINT16 DAT_CAPABILITY = 0x0001;
constexpr TW_UINT16 DAT_EVENT = 0x0002;
constexpr TW_UINT16 DAT_IDENTITY = 0x0003;
constexpr TW_UINT16 DAT_PARENT = 0x0004;
constexpr TW_UINT16 DAT_PENDINGXFERS = 0x0005;
constexpr TW_UINT16 DAT_SETUPMEMXFER = 0x0006;
constexpr TW_UINT16 DAT_SETUPFILEXFER = 0x0007;
constexpr TW_UINT16 DAT_STATUS = 0x0008;
constexpr TW_UINT16 DAT_USERINTERFACE = 0x0009;
constexpr TW_UINT16 DAT_XFERGROUP = 0x000a;
constexpr TW_UINT16 DAT_TWUNKIDENTITY = 0x000b;
constexpr TW_UINT16 DAT_CUSTOMDSDATA = 0x000c;
constexpr TW_UINT16 DAT_DEVICEEVENT = 0x000d;
constexpr TW_UINT16 DAT_FILESYSTEM = 0x000e;
constexpr TW_UINT16 DAT_PASSTHRU = 0x000f;
// From here the high byte is 1: these arguments belong to DG_IMAGE, while the ones with high byte
// 0 go with DG_CONTROL.
constexpr TW_UINT16 DAT_IMAGEINFO = 0x0101;
constexpr TW_UINT16 DAT_IMAGELAYOUT = 0x0102;
constexpr TW_UINT16 DAT_IMAGEMEMXFER = 0x0103;
constexpr TW_UINT16 DAT_IMAGENATIVEXFER = 0x0104;
constexpr TW_UINT16 DAT_IMAGEFILEXFER = 0x0105;
constexpr TW_UINT16 DAT_CIECOLOR = 0x0106;
constexpr TW_UINT16 DAT_GRAYRESPONSE = 0x0107;
constexpr TW_UINT16 DAT_RGBRESPONSE = 0x0108;
constexpr TW_UINT16 DAT_JPEGCOMPRESSION = 0x0109;
constexpr TW_UINT16 DAT_PALETTE8 = 0x010a;
constexpr TW_UINT16 DAT_EXTIMAGEINFO = 0x010b;

// ---------------------------------------------------------------- messages
constexpr TW_UINT16 MSG_NULL = 0x0000;
constexpr TW_UINT16 MSG_GET = 0x0001;
constexpr TW_UINT16 MSG_GETCURRENT = 0x0002;
constexpr TW_UINT16 MSG_GETDEFAULT = 0x0003;
constexpr TW_UINT16 MSG_GETFIRST = 0x0004;
constexpr TW_UINT16 MSG_GETNEXT = 0x0005;
constexpr TW_UINT16 MSG_SET = 0x0006;
constexpr TW_UINT16 MSG_RESET = 0x0007;
// The answer is a set of TWQC_ bits, the one CSettings::QuerySupport builds.
constexpr TW_UINT16 MSG_QUERYSUPPORT = 0x0008;
// The codes from 0x0101 to 0x0104 are notices that travel from the source to the application,
// against the direction of the other messages.
constexpr TW_UINT16 MSG_XFERREADY = 0x0101;
constexpr TW_UINT16 MSG_CLOSEDSREQ = 0x0102;
constexpr TW_UINT16 MSG_CLOSEDSOK = 0x0103;
constexpr TW_UINT16 MSG_DEVICEEVENT = 0x0104;
constexpr TW_UINT16 MSG_CHECKSTATUS = 0x0201;
constexpr TW_UINT16 MSG_OPENDSM = 0x0301;
constexpr TW_UINT16 MSG_CLOSEDSM = 0x0302;
constexpr TW_UINT16 MSG_OPENDS = 0x0401;
constexpr TW_UINT16 MSG_CLOSEDS = 0x0402;
constexpr TW_UINT16 MSG_USERSELECT = 0x0403;
constexpr TW_UINT16 MSG_DISABLEDS = 0x0501;
constexpr TW_UINT16 MSG_ENABLEDS = 0x0502;
constexpr TW_UINT16 MSG_ENABLEDSUIONLY = 0x0503;
constexpr TW_UINT16 MSG_PROCESSEVENT = 0x0601;
// Ends one image. The TW_PENDINGXFERS of the call returns how many are left, and 0 there ends the
// transfer loop.
constexpr TW_UINT16 MSG_ENDXFER = 0x0701;
constexpr TW_UINT16 MSG_STOPFEEDER = 0x0702;

// ---------------------------------------------------------------- return codes
constexpr TW_UINT16 TWRC_SUCCESS = 0;
// Says only that the call failed; the reason is a TWCC_ code, fetched afterwards through
// DAT_STATUS.
constexpr TW_UINT16 TWRC_FAILURE = 1;
constexpr TW_UINT16 TWRC_CHECKSTATUS = 2;
constexpr TW_UINT16 TWRC_CANCEL = 3;
// This code and the next answer MSG_PROCESSEVENT: the first says the source has used the event,
// the second leaves it to the application to dispatch.
constexpr TW_UINT16 TWRC_DSEVENT = 4;
constexpr TW_UINT16 TWRC_NOTDSEVENT = 5;
// A finished image transfer returns this instead of TWRC_SUCCESS, so a test for success alone
// would take a complete image for a failure.
constexpr TW_UINT16 TWRC_XFERDONE = 6;
constexpr TW_UINT16 TWRC_ENDOFLIST = 7;

// ---------------------------------------------------------------- condition codes
constexpr TW_UINT16 TWCC_SUCCESS = 0;
constexpr TW_UINT16 TWCC_BUMMER = 1;
constexpr TW_UINT16 TWCC_LOWMEMORY = 2;
constexpr TW_UINT16 TWCC_NODS = 3;
constexpr TW_UINT16 TWCC_MAXCONNECTIONS = 4;
constexpr TW_UINT16 TWCC_OPERATIONERROR = 5;
constexpr TW_UINT16 TWCC_BADCAP = 6;
// The numbering jumps from 6 to 9, so a text table indexed by condition code needs entries for the
// gap.
constexpr TW_UINT16 TWCC_BADPROTOCOL = 9;
constexpr TW_UINT16 TWCC_BADVALUE = 10;
constexpr TW_UINT16 TWCC_SEQERROR = 11;
constexpr TW_UINT16 TWCC_BADDEST = 12;
// The three capability codes differ in cause: this one means an unknown capability, the next an
// operation it does not offer, the third a capability that depends on another one.
constexpr TW_UINT16 TWCC_CAPUNSUPPORTED = 13;
constexpr TW_UINT16 TWCC_CAPBADOPERATION = 14;
constexpr TW_UINT16 TWCC_CAPSEQERROR = 15;
constexpr TW_UINT16 TWCC_DENIED = 16;
constexpr TW_UINT16 TWCC_FILEEXISTS = 17;
constexpr TW_UINT16 TWCC_FILENOTFOUND = 18;
constexpr TW_UINT16 TWCC_NOTEMPTY = 19;
constexpr TW_UINT16 TWCC_PAPERJAM = 20;
constexpr TW_UINT16 TWCC_PAPERDOUBLEFEED = 21;
constexpr TW_UINT16 TWCC_FILEWRITEERROR = 22;
constexpr TW_UINT16 TWCC_CHECKDEVICEONLINE = 23;

// ---------------------------------------------------------------- container types and item types
constexpr TW_UINT16 TWON_ARRAY = 3;
// The container type selects the structure behind TW_CAPABILITY.hContainer; the codes start at 3,
// so a zeroed field names no container.
constexpr TW_UINT16 TWON_ENUMERATION = 4;
constexpr TW_UINT16 TWON_ONEVALUE = 5;
constexpr TW_UINT16 TWON_RANGE = 6;
constexpr TW_UINT16 TWON_DONTCARE16 = 0xffff;

// The order of the item types carries meaning: 0 to 7 are plain numbers of at most four bytes, 8
// is a frame and 9 onwards are texts. ValidateContainer relies on this split with one comparison.
constexpr TW_UINT16 TWTY_INT8 = 0x0000;
constexpr TW_UINT16 TWTY_INT16 = 0x0001;
constexpr TW_UINT16 TWTY_INT32 = 0x0002;
constexpr TW_UINT16 TWTY_UINT8 = 0x0003;
constexpr TW_UINT16 TWTY_UINT16 = 0x0004;
constexpr TW_UINT16 TWTY_UINT32 = 0x0005;
constexpr TW_UINT16 TWTY_BOOL = 0x0006;
constexpr TW_UINT16 TWTY_FIX32 = 0x0007;
constexpr TW_UINT16 TWTY_FRAME = 0x0008;
constexpr TW_UINT16 TWTY_STR32 = 0x0009;
constexpr TW_UINT16 TWTY_STR64 = 0x000a;
constexpr TW_UINT16 TWTY_STR128 = 0x000b;
constexpr TW_UINT16 TWTY_STR255 = 0x000c;
constexpr TW_UINT16 TWTY_STR1024 = 0x000d;
constexpr TW_UINT16 TWTY_UNI512 = 0x000e;

// ---------------------------------------------------------------- capabilities
constexpr TW_UINT16 CAP_CUSTOMBASE = 0x8000;
// CSettings keeps supported codes in an ordered set, so these numbers also fix the order of
// ResetAll: 0x0001 comes first, the 0x01xx codes next, and custom codes from 0x8000 come last.
constexpr TW_UINT16 CAP_XFERCOUNT = 0x0001;
constexpr TW_UINT16 ICAP_COMPRESSION = 0x0100;
// Follows ICAP_COMPRESSION by number, so a full reset handles the compression before the pixel
// type.
constexpr TW_UINT16 ICAP_PIXELTYPE = 0x0101;
constexpr TW_UINT16 ICAP_UNITS = 0x0102;
constexpr TW_UINT16 ICAP_XFERMECH = 0x0103;
constexpr TW_UINT16 CAP_AUTHOR = 0x1000;
constexpr TW_UINT16 CAP_CAPTION = 0x1001;
constexpr TW_UINT16 CAP_FEEDERENABLED = 0x1002;
constexpr TW_UINT16 CAP_FEEDERLOADED = 0x1003;
constexpr TW_UINT16 CAP_TIMEDATE = 0x1004;
constexpr TW_UINT16 CAP_SUPPORTEDCAPS = 0x1005;
constexpr TW_UINT16 CAP_EXTENDEDCAPS = 0x1006;
constexpr TW_UINT16 CAP_AUTOFEED = 0x1007;
constexpr TW_UINT16 CAP_CLEARPAGE = 0x1008;
constexpr TW_UINT16 CAP_FEEDPAGE = 0x1009;
constexpr TW_UINT16 CAP_REWINDPAGE = 0x100a;
constexpr TW_UINT16 CAP_INDICATORS = 0x100b;
constexpr TW_UINT16 CAP_SUPPORTEDCAPSEXT = 0x100c;
constexpr TW_UINT16 CAP_PAPERDETECTABLE = 0x100d;
constexpr TW_UINT16 CAP_UICONTROLLABLE = 0x100e;
constexpr TW_UINT16 CAP_DEVICEONLINE = 0x100f;
constexpr TW_UINT16 CAP_AUTOSCAN = 0x1010;
constexpr TW_UINT16 CAP_THUMBNAILSENABLED = 0x1011;
constexpr TW_UINT16 CAP_DUPLEX = 0x1012;
constexpr TW_UINT16 CAP_DUPLEXENABLED = 0x1013;
constexpr TW_UINT16 CAP_ENABLEDSUIONLY = 0x1014;
constexpr TW_UINT16 CAP_CUSTOMDSDATA = 0x1015;
constexpr TW_UINT16 CAP_ENDORSER = 0x1016;
constexpr TW_UINT16 CAP_JOBCONTROL = 0x1017;
constexpr TW_UINT16 CAP_ALARMS = 0x1018;
constexpr TW_UINT16 CAP_ALARMVOLUME = 0x1019;
constexpr TW_UINT16 CAP_AUTOMATICCAPTURE = 0x101a;
constexpr TW_UINT16 CAP_TIMEBEFOREFIRSTCAPTURE = 0x101b;
constexpr TW_UINT16 CAP_TIMEBETWEENCAPTURES = 0x101c;
constexpr TW_UINT16 CAP_CLEARBUFFERS = 0x101d;
constexpr TW_UINT16 CAP_MAXBATCHBUFFERS = 0x101e;
constexpr TW_UINT16 CAP_DEVICETIMEDATE = 0x101f;
constexpr TW_UINT16 CAP_POWERSUPPLY = 0x1020;
constexpr TW_UINT16 CAP_CAMERAPREVIEWUI = 0x1021;
constexpr TW_UINT16 CAP_DEVICEEVENT = 0x1022;
constexpr TW_UINT16 CAP_SERIALNUMBER = 0x1024;
constexpr TW_UINT16 CAP_PRINTER = 0x1026;
constexpr TW_UINT16 CAP_PRINTERENABLED = 0x1027;
constexpr TW_UINT16 CAP_PRINTERINDEX = 0x1028;
constexpr TW_UINT16 CAP_PRINTERMODE = 0x1029;
constexpr TW_UINT16 CAP_PRINTERSTRING = 0x102a;
constexpr TW_UINT16 CAP_PRINTERSUFFIX = 0x102b;
constexpr TW_UINT16 CAP_LANGUAGE = 0x102c;
constexpr TW_UINT16 CAP_FEEDERALIGNMENT = 0x102d;
constexpr TW_UINT16 CAP_FEEDERORDER = 0x102e;
constexpr TW_UINT16 CAP_REACQUIREALLOWED = 0x1030;
constexpr TW_UINT16 CAP_BATTERYMINUTES = 0x1032;
constexpr TW_UINT16 CAP_BATTERYPERCENTAGE = 0x1033;
constexpr TW_UINT16 ICAP_AUTOBRIGHT = 0x1100;
constexpr TW_UINT16 ICAP_BRIGHTNESS = 0x1101;
constexpr TW_UINT16 ICAP_CONTRAST = 0x1103;
constexpr TW_UINT16 ICAP_CUSTHALFTONE = 0x1104;
constexpr TW_UINT16 ICAP_EXPOSURETIME = 0x1105;
constexpr TW_UINT16 ICAP_FILTER = 0x1106;
constexpr TW_UINT16 ICAP_FLASHUSED = 0x1107;
constexpr TW_UINT16 ICAP_GAMMA = 0x1108;
constexpr TW_UINT16 ICAP_HALFTONES = 0x1109;
constexpr TW_UINT16 ICAP_HIGHLIGHT = 0x110a;
constexpr TW_UINT16 ICAP_IMAGEFILEFORMAT = 0x110c;
constexpr TW_UINT16 ICAP_LAMPSTATE = 0x110d;
constexpr TW_UINT16 ICAP_LIGHTSOURCE = 0x110e;
constexpr TW_UINT16 ICAP_ORIENTATION = 0x1110;
constexpr TW_UINT16 ICAP_PHYSICALWIDTH = 0x1111;
constexpr TW_UINT16 ICAP_PHYSICALHEIGHT = 0x1112;
constexpr TW_UINT16 ICAP_SHADOW = 0x1113;
constexpr TW_UINT16 ICAP_FRAMES = 0x1114;
constexpr TW_UINT16 ICAP_XNATIVERESOLUTION = 0x1116;
constexpr TW_UINT16 ICAP_YNATIVERESOLUTION = 0x1117;
constexpr TW_UINT16 ICAP_XRESOLUTION = 0x1118;
constexpr TW_UINT16 ICAP_YRESOLUTION = 0x1119;
constexpr TW_UINT16 ICAP_MAXFRAMES = 0x111a;
constexpr TW_UINT16 ICAP_TILES = 0x111b;
constexpr TW_UINT16 ICAP_BITORDER = 0x111c;
constexpr TW_UINT16 ICAP_CCITTKFACTOR = 0x111d;
constexpr TW_UINT16 ICAP_LIGHTPATH = 0x111e;
constexpr TW_UINT16 ICAP_PIXELFLAVOR = 0x111f;
constexpr TW_UINT16 ICAP_PLANARCHUNKY = 0x1120;
constexpr TW_UINT16 ICAP_ROTATION = 0x1121;
constexpr TW_UINT16 ICAP_SUPPORTEDSIZES = 0x1122;
constexpr TW_UINT16 ICAP_THRESHOLD = 0x1123;
constexpr TW_UINT16 ICAP_XSCALING = 0x1124;
constexpr TW_UINT16 ICAP_YSCALING = 0x1125;
constexpr TW_UINT16 ICAP_BITORDERCODES = 0x1126;
constexpr TW_UINT16 ICAP_PIXELFLAVORCODES = 0x1127;
constexpr TW_UINT16 ICAP_JPEGPIXELTYPE = 0x1128;
constexpr TW_UINT16 ICAP_TIMEFILL = 0x112a;
constexpr TW_UINT16 ICAP_BITDEPTH = 0x112b;
constexpr TW_UINT16 ICAP_BITDEPTHREDUCTION = 0x112c;
constexpr TW_UINT16 ICAP_UNDEFINEDIMAGESIZE = 0x112d;
constexpr TW_UINT16 ICAP_IMAGEDATASET = 0x112e;
constexpr TW_UINT16 ICAP_EXTIMAGEINFO = 0x112f;
constexpr TW_UINT16 ICAP_MINIMUMHEIGHT = 0x1130;
constexpr TW_UINT16 ICAP_MINIMUMWIDTH = 0x1131;
constexpr TW_UINT16 ICAP_FLIPROTATION = 0x1136;
constexpr TW_UINT16 ICAP_BARCODEDETECTIONENABLED = 0x1137;
constexpr TW_UINT16 ICAP_SUPPORTEDBARCODETYPES = 0x1138;
constexpr TW_UINT16 ICAP_BARCODEMAXSEARCHPRIORITIES = 0x1139;
constexpr TW_UINT16 ICAP_BARCODESEARCHPRIORITIES = 0x113a;
constexpr TW_UINT16 ICAP_BARCODESEARCHMODE = 0x113b;
constexpr TW_UINT16 ICAP_BARCODEMAXRETRIES = 0x113c;
constexpr TW_UINT16 ICAP_BARCODETIMEOUT = 0x113d;
constexpr TW_UINT16 ICAP_ZOOMFACTOR = 0x113e;
constexpr TW_UINT16 ICAP_PATCHCODEDETECTIONENABLED = 0x113f;
constexpr TW_UINT16 ICAP_SUPPORTEDPATCHCODETYPES = 0x1140;
constexpr TW_UINT16 ICAP_PATCHCODEMAXSEARCHPRIORITIES = 0x1141;
constexpr TW_UINT16 ICAP_PATCHCODESEARCHPRIORITIES = 0x1142;
constexpr TW_UINT16 ICAP_PATCHCODESEARCHMODE = 0x1143;
constexpr TW_UINT16 ICAP_PATCHCODEMAXRETRIES = 0x1144;
constexpr TW_UINT16 ICAP_PATCHCODETIMEOUT = 0x1145;
constexpr TW_UINT16 ICAP_FLASHUSED2 = 0x1146;
constexpr TW_UINT16 ICAP_IMAGEFILTER = 0x1147;
constexpr TW_UINT16 ICAP_NOISEFILTER = 0x1148;
constexpr TW_UINT16 ICAP_OVERSCAN = 0x1149;
// The codes are hexadecimal: the step from 0x1149 to 0x1150 leaves 0x114a to 0x114f unused here.
constexpr TW_UINT16 ICAP_AUTOMATICBORDERDETECTION = 0x1150;
constexpr TW_UINT16 ICAP_AUTOMATICDESKEW = 0x1151;
constexpr TW_UINT16 ICAP_AUTOMATICROTATE = 0x1152;
constexpr TW_UINT16 ICAP_JPEGQUALITY = 0x1153;

// ---------------------------------------------------------------- capability values
// ICAP_PIXELTYPE
constexpr TW_UINT16 TWPT_BW = 0;
constexpr TW_UINT16 TWPT_GRAY = 1;
constexpr TW_UINT16 TWPT_RGB = 2;
constexpr TW_UINT16 TWPT_PALETTE = 3;
constexpr TW_UINT16 TWPT_CMY = 4;
constexpr TW_UINT16 TWPT_CMYK = 5;
constexpr TW_UINT16 TWPT_YUV = 6;
constexpr TW_UINT16 TWPT_YUVK = 7;
constexpr TW_UINT16 TWPT_CIEXYZ = 8;
constexpr TW_UINT16 TWPT_LAB = 9;
// ICAP_UNITS
constexpr TW_UINT16 TWUN_INCHES = 0;
// The unit codes index g_unitsPerInch, which has six entries for 0 to 5. Changing a code here
// would make conversions pick the wrong factor.
constexpr TW_UINT16 TWUN_CENTIMETERS = 1;
constexpr TW_UINT16 TWUN_PICAS = 2;
// An inch has 72 points, so a width of 8.5 inches is 612 points; in twips, at 1440 per inch, it is
// 12240.
constexpr TW_UINT16 TWUN_POINTS = 3;
constexpr TW_UINT16 TWUN_TWIPS = 4;
// Not a fixed length: converting needs a resolution. 8.5 inches at 300 dots per inch are 2550
// pixels.
constexpr TW_UINT16 TWUN_PIXELS = 5;
// ICAP_XFERMECH
constexpr TW_UINT16 TWSX_NATIVE = 0;
constexpr TW_UINT16 TWSX_FILE = 1;
constexpr TW_UINT16 TWSX_MEMORY = 2;
// ICAP_COMPRESSION
constexpr TW_UINT16 TWCP_NONE = 0;
constexpr TW_UINT16 TWCP_PACKBITS = 1;
// The Group 3 and Group 4 codes are fax methods for images with one bit per pixel, so they do not
// suit gray or colour pixel types.
constexpr TW_UINT16 TWCP_GROUP31D = 2;
constexpr TW_UINT16 TWCP_GROUP31DEOL = 3;
constexpr TW_UINT16 TWCP_GROUP32D = 4;
constexpr TW_UINT16 TWCP_GROUP4 = 5;
// The compression method; the matching file format is TWFF_JFIF with number 4. The two code lists
// are numbered independently.
constexpr TW_UINT16 TWCP_JPEG = 6;
constexpr TW_UINT16 TWCP_LZW = 7;
constexpr TW_UINT16 TWCP_JBIG = 8;
constexpr TW_UINT16 TWCP_PNG = 9;
constexpr TW_UINT16 TWCP_RLE4 = 10;
constexpr TW_UINT16 TWCP_RLE8 = 11;
constexpr TW_UINT16 TWCP_BITFIELDS = 12;
// ICAP_IMAGEFILEFORMAT
constexpr TW_UINT16 TWFF_TIFF = 0;
constexpr TW_UINT16 TWFF_PICT = 1;
constexpr TW_UINT16 TWFF_BMP = 2;
constexpr TW_UINT16 TWFF_XBM = 3;
constexpr TW_UINT16 TWFF_JFIF = 4;
constexpr TW_UINT16 TWFF_FPX = 5;
// A TIFF file with several pages has a format code of its own, apart from TWFF_TIFF.
constexpr TW_UINT16 TWFF_TIFFMULTI = 6;
constexpr TW_UINT16 TWFF_PNG = 7;
constexpr TW_UINT16 TWFF_SPIFF = 8;
constexpr TW_UINT16 TWFF_EXIF = 9;
// ICAP_ORIENTATION and ICAP_ROTATION
constexpr TW_UINT16 TWOR_ROT0 = 0;
// The code counts quarter turns: code * 90 gives the angle, so 3 is 270 degrees. ICAP_ROTATION
// carries degrees, not these codes.
constexpr TW_UINT16 TWOR_ROT90 = 1;
constexpr TW_UINT16 TWOR_ROT180 = 2;
constexpr TW_UINT16 TWOR_ROT270 = 3;
// An alias, not a fifth value. A switch with cases for both TWOR_PORTRAIT and TWOR_ROT0 would not
// compile.
constexpr TW_UINT16 TWOR_PORTRAIT = TWOR_ROT0;
// Landscape is 270 degrees, so it equals 3 and not TWOR_ROT90.
constexpr TW_UINT16 TWOR_LANDSCAPE = TWOR_ROT270;
// CAP_CLEARBUFFERS
constexpr TW_UINT16 TWCB_AUTO = 0;
constexpr TW_UINT16 TWCB_CLEAR = 1;
constexpr TW_UINT16 TWCB_NOCLEAR = 2;
// CAP_DUPLEX
constexpr TW_UINT16 TWDX_NONE = 0;
// Duplex is a kind, not a switch: 0 is none and the other two tell how the back side is reached.
// CAP_DUPLEXENABLED carries the on or off state.
constexpr TW_UINT16 TWDX_1PASSDUPLEX = 1;
constexpr TW_UINT16 TWDX_2PASSDUPLEX = 2;
// ICAP_BITORDER
constexpr TW_UINT16 TWBO_LSBFIRST = 0;
// With the highest bit first, the leftmost of eight one-bit pixels is bit 7 of the byte.
constexpr TW_UINT16 TWBO_MSBFIRST = 1;
// ICAP_PIXELFLAVOR
constexpr TW_UINT16 TWPF_CHOCOLATE = 0;
// Chocolate stores black as 0, vanilla stores white as 0. Because chocolate has the code 0, a bool
// that is true for chocolate must be mapped to the code and not cast.
constexpr TW_UINT16 TWPF_VANILLA = 1;
// ICAP_PLANARCHUNKY
constexpr TW_UINT16 TWPC_CHUNKY = 0;
// Chunky keeps the samples of a pixel together, as RGBRGB; planar stores each colour as a separate
// plane.
constexpr TW_UINT16 TWPC_PLANAR = 1;
// ICAP_LIGHTPATH
constexpr TW_UINT16 TWLP_REFLECTIVE = 0;
constexpr TW_UINT16 TWLP_TRANSMISSIVE = 1;
// ICAP_LIGHTSOURCE
constexpr TW_UINT16 TWLS_RED = 0;
constexpr TW_UINT16 TWLS_GREEN = 1;
constexpr TW_UINT16 TWLS_BLUE = 2;
constexpr TW_UINT16 TWLS_NONE = 3;
constexpr TW_UINT16 TWLS_WHITE = 4;
// ICAP_FILTER
constexpr TW_UINT16 TWFT_RED = 0;
constexpr TW_UINT16 TWFT_GREEN = 1;
constexpr TW_UINT16 TWFT_BLUE = 2;
// No filter is 3, while 0 is red, so a zeroed setting would ask for the red filter.
constexpr TW_UINT16 TWFT_NONE = 3;
// ICAP_BITDEPTHREDUCTION
constexpr TW_UINT16 TWBR_THRESHOLD = 0;
constexpr TW_UINT16 TWBR_HALFTONE = 1;
constexpr TW_UINT16 TWBR_CUSTHALFTONE = 2;
constexpr TW_UINT16 TWBR_DIFFUSION = 3;
// CAP_JOBCONTROL
constexpr TW_UINT16 TWJC_NONE = 0;
// CAP_FEEDERALIGNMENT / CAP_FEEDERORDER
constexpr TW_UINT16 TWFA_NONE = 0;
constexpr TW_UINT16 TWFO_FIRSTPAGEFIRST = 0;
// ICAP_NOISEFILTER
constexpr TW_UINT16 TWNF_NONE = 0;

// ICAP_SUPPORTEDSIZES
constexpr TW_UINT16 TWSS_NONE = 0;
// The size codes do not follow the dimensions: A4 is 1, A3 is 11 and A0 is 19. They can be
// compared for equality but not for larger or smaller.
constexpr TW_UINT16 TWSS_A4 = 1;
// The Japanese B series differs from the ISO one: JIS B5 is 182 by 257 mm and ISO B5, code 29, is
// 176 by 250 mm.
constexpr TW_UINT16 TWSS_JISB5 = 2;
constexpr TW_UINT16 TWSS_USLETTER = 3;
constexpr TW_UINT16 TWSS_USLEGAL = 4;
constexpr TW_UINT16 TWSS_A5 = 5;
constexpr TW_UINT16 TWSS_ISOB4 = 6;
constexpr TW_UINT16 TWSS_ISOB6 = 7;
// There is no 8 in this list, so a table indexed by size code needs a filler entry there.
constexpr TW_UINT16 TWSS_USLEDGER = 9;
constexpr TW_UINT16 TWSS_USEXECUTIVE = 10;
constexpr TW_UINT16 TWSS_A3 = 11;
constexpr TW_UINT16 TWSS_ISOB3 = 12;
constexpr TW_UINT16 TWSS_A6 = 13;
constexpr TW_UINT16 TWSS_C4 = 14;
constexpr TW_UINT16 TWSS_C5 = 15;
constexpr TW_UINT16 TWSS_C6 = 16;
constexpr TW_UINT16 TWSS_4A0 = 17;
constexpr TW_UINT16 TWSS_2A0 = 18;
constexpr TW_UINT16 TWSS_A0 = 19;
constexpr TW_UINT16 TWSS_A1 = 20;
constexpr TW_UINT16 TWSS_A2 = 21;
constexpr TW_UINT16 TWSS_A7 = 22;
constexpr TW_UINT16 TWSS_A8 = 23;
constexpr TW_UINT16 TWSS_A9 = 24;
constexpr TW_UINT16 TWSS_A10 = 25;
constexpr TW_UINT16 TWSS_ISOB0 = 26;
constexpr TW_UINT16 TWSS_ISOB1 = 27;
constexpr TW_UINT16 TWSS_ISOB2 = 28;
constexpr TW_UINT16 TWSS_ISOB5 = 29;
constexpr TW_UINT16 TWSS_ISOB7 = 30;
constexpr TW_UINT16 TWSS_ISOB8 = 31;
constexpr TW_UINT16 TWSS_ISOB9 = 32;
constexpr TW_UINT16 TWSS_ISOB10 = 33;
constexpr TW_UINT16 TWSS_JISB0 = 34;
constexpr TW_UINT16 TWSS_JISB1 = 35;
constexpr TW_UINT16 TWSS_JISB2 = 36;
constexpr TW_UINT16 TWSS_JISB3 = 37;
constexpr TW_UINT16 TWSS_JISB4 = 38;
constexpr TW_UINT16 TWSS_JISB6 = 39;
constexpr TW_UINT16 TWSS_JISB7 = 40;
constexpr TW_UINT16 TWSS_JISB8 = 41;
constexpr TW_UINT16 TWSS_JISB9 = 42;
constexpr TW_UINT16 TWSS_JISB10 = 43;
constexpr TW_UINT16 TWSS_C0 = 44;
constexpr TW_UINT16 TWSS_C1 = 45;
constexpr TW_UINT16 TWSS_C2 = 46;
constexpr TW_UINT16 TWSS_C3 = 47;
constexpr TW_UINT16 TWSS_C7 = 48;
constexpr TW_UINT16 TWSS_C8 = 49;
constexpr TW_UINT16 TWSS_C9 = 50;
constexpr TW_UINT16 TWSS_C10 = 51;
constexpr TW_UINT16 TWSS_USSTATEMENT = 52;
// The highest size code here; a table indexed directly by code needs 54 entries.
constexpr TW_UINT16 TWSS_BUSINESSCARD = 53;

// TW_MEMORY.Flags
constexpr TW_UINT32 TWMF_APPOWNS = 0x0001;
// The first three bits name who frees the memory and the last two the form of the reference.
// Memory of the application passed by pointer is 1 | 8 = 9.
constexpr TW_UINT32 TWMF_DSMOWNS = 0x0002;
constexpr TW_UINT32 TWMF_DSOWNS = 0x0004;
constexpr TW_UINT32 TWMF_POINTER = 0x0008;
constexpr TW_UINT32 TWMF_HANDLE = 0x0010;

// Languages (CAP_LANGUAGE, TW_VERSION.Language)
constexpr TW_UINT16 TWLG_DUTCH = 1;
constexpr TW_UINT16 TWLG_ENGLISH = 2;
constexpr TW_UINT16 TWLG_FINNISH = 4;
constexpr TW_UINT16 TWLG_FRENCH = 5;
constexpr TW_UINT16 TWLG_GERMAN = 6;
constexpr TW_UINT16 TWLG_ITALIAN = 8;
constexpr TW_UINT16 TWLG_PORTUGUESE = 10;
constexpr TW_UINT16 TWLG_SPANISH = 11;
constexpr TW_UINT16 TWLG_SWEDISH = 12;
// American English has its own code, 13, besides the general TWLG_ENGLISH, 2.
constexpr TW_UINT16 TWLG_USA = 13;
constexpr TW_UINT16 TWLG_PORTUGUESE_BRAZIL = 76;
// As an unsigned 16-bit number this is 65535, while CSettings starts m_nLanguage at -1. The two
// are equal only after the int is cut to 16 bits.
constexpr TW_UINT16 TWLG_USERLOCALE = 0xffff;

// Countries (TW_VERSION.Country)
constexpr TW_UINT16 TWCY_USA = 1;
// Country codes follow the international dialling codes and are unrelated to the language codes:
// Germany is 49 and German is 6.
constexpr TW_UINT16 TWCY_NETHERLANDS = 31;
constexpr TW_UINT16 TWCY_FRANCE = 33;
constexpr TW_UINT16 TWCY_SPAIN = 34;
constexpr TW_UINT16 TWCY_ITALY = 39;
constexpr TW_UINT16 TWCY_GERMANY = 49;
constexpr TW_UINT16 TWCY_BRAZIL = 55;
