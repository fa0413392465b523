// acquire: a command-line TWAIN application. Opens the source manager and a source, negotiates
// capabilities given on the command line, enables the source with or without its user interface,
// takes every image by native, memory or file transfer, writes the images to a folder and prints
// a machine-readable summary (lines "key: value", the last one "RESULT ...").
//
//   acquire [--list] [--source NAME] [--ui|--ui-only] [--xfer native|memory|file] [--out DIR]
//           [--buffer preferred|min|max|whole|BYTES] [--format bmp|tiff|jfif]
//           [--cap CAP=VALUE[:TYPE]]... [--timeout SECONDS] [--trace] [--show-log]
//           [--answer-boxes ok|cancel] [--timestamps] [--no-save] [--first-xfer-delay SECONDS]
//           [--wait-after-close SECONDS] [--load-custom FILE] [--save-custom FILE] [--print-caps]
//           [--print-caps-after-close]
//
// --buffer sets the size of the memory-transfer buffer ("whole": one buffer for the whole image);
// --format the file format of file transfers (pages are named page-NNNN.bmp, .tif or .jpg).
// CAP is a name such as ICAP_XRESOLUTION or a number (0x1118); TYPE is uint16 (default), int16,
// uint32, bool or fix32. --show-log creates an empty diagnostic log file on the desktop before the
// source is loaded and prints the source's log at the end.
//
// Every MSG_ENDXFER prints "endxfer: page=N rc=RC count=C cc=CC" (C as a signed number: -1 while
// the source does not know how many follow; CC from DAT_STATUS right after the call). A job that
// ends with a condition code other than TWCC_SUCCESS fails the run (reason=end cc=CC).
//
// --answer-boxes watches for the source's message boxes, prints "box: TEXT" for each (line ends
// as spaces) and presses OK (or Cancel); any other dialog of the source (the progress indicator)
// is printed once as "dialog: TITLE" and left alone.
// --timestamps adds "XFERREADY N t=SECONDS" for every MSG_XFERREADY received, "TRANSFER N
// t=SECONDS" before each transfer and "t0=SECONDS t=SECONDS" (call and return) to the endxfer
// lines: wall-clock Unix time (the system time, comparable with other processes' clocks).
// --no-save transfers the images without writing them; --first-xfer-delay waits before the first
// transfer without serving the message loop (so that the source can do nothing meanwhile);
// --wait-after-close prints "closed" once the source and the manager are closed and waits before
// exiting.
// --dsm loads that source manager (default TWAINDSM.DLL for 64-bit, TWAIN_32.DLL for 32-bit).
// --address-space prints "address space: peak N MB committed of M MB" at the end: the most address
// space the process had committed, sampled every few milliseconds.
// --keep-pages holds every native page until the end instead of freeing each once it is saved.
// A run that stays inside one call of the source for 20 s beyond its time-out prints
// "RESULT status=failed reason=hung call=DG/DAT/MSG" and exits with code 3.
//
// Settings without the dialog, after the --cap negotiation and before enabling, in this order:
// --load-custom FILE gives the source the custom data block in FILE (DAT_CUSTOMDSDATA / MSG_SET) and
// prints "custom: loaded N bytes rc=RC cc=CC" (a failure fails the run, reason=load-custom cc=CC);
// --save-custom FILE writes the source's block (MSG_GET) to FILE and prints "custom: saved N bytes";
// --print-caps prints "current: 0xID NAME=tTYPE VALUE" for every capability in CAP_SUPPORTEDCAPS
// (MSG_GETCURRENT): one value, range and enumeration by their current value, arrays as "[a, b]",
// fix32 with up to six decimals, strings in double quotes.
// --print-caps-after-close prints "caps after close:" and the same lines once the source has been
// disabled (after the user closed its dialog).
// --conformance checks, for every capability in CAP_SUPPORTEDCAPS, that MSG_QUERYSUPPORT, MSG_GET,
// MSG_GETCURRENT, MSG_GETDEFAULT, MSG_SET of the current value and MSG_RESET agree (the current value
// is among the offered ones, a reported operation works, the default is what MSG_RESET brings back);
// prints "conformance: CAP: fault" for each disagreement and "conformance: N capabilities, F faults"
// (any fault fails the run, reason=conformance).
// --states sends, in each of the states 4 to 7 (open; enabled; a page pending; a page transferred),
// triplets that the state does not allow, and checks that each fails with TWCC_SEQERROR, that
// DAT_STATUS reports that code to two calls in a row, and that the source still answers DAT_STATUS
// and MSG_GETCURRENT there; prints "states: S: fault" for each fault and, at the end,
// "states: N checks, F faults" (any fault fails the run, reason=states).
// --cycles N runs the whole session (open, settings, enable, every transfer, disable, close) N times
// in one process and prints "cycle: K pages=P" after each; a cycle without pages fails the run.
// --jobs N enables, transfers every page and disables N times in each session and prints
// "job: K pages=P handles=H private_kb=M" after each (the process's handle count and private
// memory); a job without pages fails the run.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <psapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "twain/twain_names.h"
#include "twain/twain.h"

namespace {

struct Options {
  bool list = false;
  std::string source;
  // The source manager to load: 64-bit applications have TWAINDSM.DLL only; 32-bit ones either.
#ifdef _WIN64
  std::string dsm = "TWAINDSM.DLL";
#else
  std::string dsm = "TWAIN_32.DLL";
#endif
  bool ui = false;
  bool uiOnly = false;
  bool addressSpace = false;
  std::string xfer = "native";
  std::string buffer = "preferred";
  std::string format = "bmp";
  std::string out = ".";
  std::vector<std::string> caps;
  int timeoutSeconds = 60;
  bool trace = false;
  bool showLog = false;
  std::string answerBoxes;  // "", "ok" or "cancel"
  bool timestamps = false;
  bool noSave = false;
  double firstXferDelay = 0;
  double waitAfterClose = 0;
  std::string loadCustom;  // --load-custom FILE
  std::string saveCustom;  // --save-custom FILE
  bool printCaps = false;  // --print-caps
  bool printCapsAfter = false;  // --print-caps-after-close
  bool conformance = false;  // --conformance
  bool states = false;       // --states
  int cycles = 1;            // --cycles N
  int jobs = 1;              // --jobs N
};

DSMENTRYPROC g_dsm = nullptr;
TW_IDENTITY g_app{};
TW_IDENTITY g_src{};
bool g_trace = false;
bool g_noSave = false;

// Serialises output of the main thread, the message box watcher and the watchdog.
std::mutex g_print;
void PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_print);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Wall-clock time as Unix seconds (microsecond resolution).
double UnixNow() {
  FILETIME ft;
  ::GetSystemTimePreciseAsFileTime(&ft);
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  return (static_cast<double>(t.QuadPart) - 116444736000000000.0) / 1e7;
}

// printf to stdout, one whole piece at a time.
void Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(&text[0], text.size() + 1, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(g_print);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string Stamp() {
  char buf[40];
  std::snprintf(buf, sizeof buf, "t=%.6f", UnixNow());
  return buf;
}

// The call that the application is in, for the watchdog.
std::mutex g_callLock;
std::string g_call;
std::atomic<DWORD> g_callStart{0};
std::atomic<bool> g_inCall{false};

// The triplet as names; the source manager's own messages, which the source's name tables leave
// out, are named here.
std::string TripletName(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg) {
  std::string datName = dat == DAT_PARENT ? "PARENT" : DataTypeName(dat);
  std::string msgName = msg == MSG_OPENDSM    ? "OPENDSM"
                        : msg == MSG_CLOSEDSM ? "CLOSEDSM"
                        : msg == MSG_GETFIRST ? "GETFIRST"
                        : msg == MSG_GETNEXT  ? "GETNEXT"
                                              : MessageName(msg);
  return DataGroupName(dg) + " " + datName + " " + msgName;
}

TW_UINT16 Dsm(pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  if (msg != MSG_PROCESSEVENT) {
    std::lock_guard<std::mutex> lock(g_callLock);
    g_call = TripletName(dg, dat, msg);
    g_callStart = ::GetTickCount();
    g_inCall = true;
  }
  TW_UINT16 rc = g_dsm(&g_app, dest, dg, dat, msg, data);
  g_inCall = false;
  if (g_trace && msg != MSG_PROCESSEVENT) {
    std::string line = "triplet: " + TripletName(dg, dat, msg) + " -> " + ReturnCodeName(rc);
    if (rc == TWRC_FAILURE) {
      TW_STATUS status{};
      g_dsm(&g_app, dest, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
      line += " " + ConditionCodeName(status.ConditionCode);
    }
    PrintLine(line);
  }
  return rc;
}

TW_UINT16 Status(pTW_IDENTITY dest) {
  TW_STATUS status{};
  g_dsm(&g_app, dest, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
  return status.ConditionCode;
}

std::string DesktopLogPath() {
  char path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                path)))
    return {};
  return std::string(path) + "\\kdslog.txt";
}

int CapabilityId(const std::string& name) {
  if (!name.empty() && (name[0] >= '0' && name[0] <= '9')) return static_cast<int>(std::strtoul(name.c_str(), nullptr, 0));
  for (int id = 0; id < 0x10000; ++id) {
    if (CapabilityName(static_cast<TW_UINT16>(id)) == name) return id;
  }
  return -1;
}

// A TW_ONEVALUE container in a new global block, for MSG_SET; the caller frees it.
HGLOBAL OneValueHandle(TW_UINT16 itemType, TW_UINT32 item) {
  HGLOBAL h = ::GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
  auto* one = static_cast<TW_ONEVALUE*>(::GlobalLock(h));
  one->ItemType = itemType;
  one->Item = item;
  ::GlobalUnlock(h);
  return h;
}

// A number as the item of a TWTY_FIX32 container, rounded to the nearest 1/65536.
TW_UINT32 Fix32Item(double v) {
  long long scaled = std::llround(std::floor(v * 65536 + 0.5));
  TW_FIX32 f;
  f.Whole = static_cast<TW_INT16>(scaled >> 16);
  f.Frac = static_cast<TW_UINT16>(scaled & 0xffff);
  TW_UINT32 item = 0;
  std::memcpy(&item, &f, sizeof f);
  return item;
}

// Sets a capability to one value (TW_ONEVALUE).
bool SetCapability(const std::string& spec) {
  size_t eq = spec.find('=');
  if (eq == std::string::npos) return false;
  std::string name = spec.substr(0, eq), value = spec.substr(eq + 1), type = "uint16";
  size_t colon = value.find(':');
  if (colon != std::string::npos) {
    type = value.substr(colon + 1);
    value = value.substr(0, colon);
  }
  int cap = CapabilityId(name);
  if (cap < 0) {
    Printf("error: unknown capability %s\n", name.c_str());
    return false;
  }
  TW_UINT16 itemType = TWTY_UINT16;
  TW_UINT32 item = 0;
  double v = std::strtod(value.c_str(), nullptr);
  if (type == "fix32") {
    itemType = TWTY_FIX32;
    item = Fix32Item(v);
  } else {
    itemType = type == "int16" ? TWTY_INT16 : type == "uint32" ? TWTY_UINT32 : type == "bool" ? TWTY_BOOL : TWTY_UINT16;
    item = static_cast<TW_UINT32>(static_cast<long>(v));
    if (itemType == TWTY_INT16) item = static_cast<TW_UINT16>(static_cast<TW_INT16>(v));
  }
  HGLOBAL h = OneValueHandle(itemType, item);
  TW_CAPABILITY c{static_cast<TW_UINT16>(cap), TWON_ONEVALUE, h};
  TW_UINT16 rc = Dsm(&g_src, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
  ::GlobalFree(h);
  Printf("cap: %s=%s %s\n", CapabilityName(static_cast<TW_UINT16>(cap)).c_str(), value.c_str(),
              rc == TWRC_SUCCESS ? "ok" : rc == TWRC_CHECKSTATUS ? "checkstatus" : "failed");
  return rc == TWRC_SUCCESS || rc == TWRC_CHECKSTATUS;
}

bool WriteFileBytes(const std::string& path, const void* a, size_t an, const void* b, size_t bn) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(a, 1, an, f) == an && (bn == 0 || std::fwrite(b, 1, bn, f) == bn);
  return std::fclose(f) == 0 && ok;
}

#pragma pack(push, 2)
struct BmpFileHeader {
  uint16_t type;
  uint32_t size;
  uint16_t r1, r2;
  uint32_t offBits;
};
#pragma pack(pop)

// Writes a packed DIB (header, colour table, pixels) as a .bmp file.
bool WriteDib(const std::string& path, const uint8_t* dib, size_t size) {
  if (size < sizeof(BITMAPINFOHEADER)) return false;
  if (g_noSave) return true;
  const auto* bih = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
  size_t colors = bih->biClrUsed ? bih->biClrUsed : (bih->biBitCount <= 8 ? (1u << bih->biBitCount) : 0);
  BmpFileHeader fh{0x4d42, static_cast<uint32_t>(sizeof fh + size), 0, 0,
                   static_cast<uint32_t>(sizeof fh + bih->biSize + colors * 4)};
  return WriteFileBytes(path, &fh, sizeof fh, dib, size);
}

struct Page {
  int width = 0, height = 0, bpp = 0, pixelType = -1;
  double xres = 0, yres = 0;
  std::string file;
};

bool ImageInfo(Page& page) {
  TW_IMAGEINFO info{};
  if (Dsm(&g_src, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS) return false;
  page.width = info.ImageWidth;
  page.height = info.ImageLength;
  page.bpp = info.BitsPerPixel;
  page.pixelType = info.PixelType;
  page.xres = info.XResolution.Whole + info.XResolution.Frac / 65536.0;
  page.yres = info.YResolution.Whole + info.YResolution.Frac / 65536.0;
  return true;
}

// --keep-pages: native pages are held until the run ends, as an application that collects a
// job's pages before it does anything with them.
bool g_keepPages = false;
std::vector<TW_HANDLE> g_keptPages;

bool NativeTransfer(Page& page, const std::string& path) {
  TW_HANDLE handle = nullptr;
  TW_UINT16 rc = Dsm(&g_src, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
  if (rc != TWRC_XFERDONE || !handle) return false;
  auto* dib = static_cast<uint8_t*>(::GlobalLock(handle));
  bool ok = dib && WriteDib(path, dib, ::GlobalSize(handle));
  if (dib) ::GlobalUnlock(handle);
  if (g_keepPages) {
    g_keptPages.push_back(handle);
  } else {
    ::GlobalFree(handle);
  }
  page.file = path;
  return ok;
}

bool MemoryTransfer(Page& page, const std::string& path, const std::string& bufferSize) {
  TW_SETUPMEMXFER setup{};
  if (Dsm(&g_src, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) != TWRC_SUCCESS) return false;
  size_t size = setup.Preferred ? setup.Preferred : 65536;
  if (bufferSize == "min") {
    size = setup.MinBufSize;
  } else if (bufferSize == "max") {
    size = setup.MaxBufSize;
  } else if (bufferSize == "whole") {
    size = ((static_cast<size_t>(page.width) * page.bpp + 31) / 32) * 4 * static_cast<size_t>(page.height);
  } else if (bufferSize != "preferred") {
    size = std::strtoul(bufferSize.c_str(), nullptr, 10);
  }
  Printf("memory buffer: %zu bytes\n", size);
  std::vector<uint8_t> buffer(size);
  std::vector<uint8_t> pixels;
  uint32_t bytesPerRow = 0, rows = 0;
  for (;;) {
    TW_IMAGEMEMXFER mx{};
    mx.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    mx.Memory.Length = static_cast<TW_UINT32>(buffer.size());
    mx.Memory.TheMem = buffer.data();
    TW_UINT16 rc = Dsm(&g_src, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mx);
    if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) return false;
    if (mx.BytesWritten > buffer.size()) return false;
    bytesPerRow = mx.BytesPerRow;
    rows += mx.Rows;
    // Memory transfers carry red, green, blue; a bitmap keeps blue, green, red.
    if (page.bpp == 24) {
      for (uint32_t r = 0; r < mx.Rows; ++r) {
        uint8_t* row = buffer.data() + static_cast<size_t>(r) * mx.BytesPerRow;
        for (int x = 0; x < page.width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
      }
    }
    pixels.insert(pixels.end(), buffer.begin(), buffer.begin() + mx.BytesWritten);
    if (rc == TWRC_XFERDONE) break;
    if (mx.Rows == 0) return false;
  }
  // A top-down DIB with a grey (or black-and-white) colour table where the depth needs one.
  int colors = page.bpp == 1 ? 2 : page.bpp == 4 ? 16 : page.bpp == 8 ? 256 : 0;
  std::vector<uint8_t> dib(sizeof(BITMAPINFOHEADER) + colors * 4);
  auto* bih = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
  bih->biSize = sizeof(BITMAPINFOHEADER);
  bih->biWidth = page.width;
  bih->biHeight = -static_cast<LONG>(rows);
  bih->biPlanes = 1;
  bih->biBitCount = static_cast<WORD>(page.bpp);
  bih->biSizeImage = bytesPerRow * rows;
  bih->biClrUsed = colors;
  for (int i = 0; i < colors; ++i) {
    uint8_t g = static_cast<uint8_t>(i * 255 / (colors - 1));
    uint8_t* q = dib.data() + sizeof(BITMAPINFOHEADER) + i * 4;
    q[0] = q[1] = q[2] = g;
  }
  dib.insert(dib.end(), pixels.begin(), pixels.end());
  page.file = path;
  return WriteDib(path, dib.data(), dib.size());
}

bool FileTransfer(Page& page, const std::string& path, const std::string& format) {
  TW_SETUPFILEXFER setup{};
  if (Dsm(&g_src, DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &setup) != TWRC_SUCCESS) return false;
  std::snprintf(setup.FileName, sizeof setup.FileName, "%s", path.c_str());
  setup.Format = format == "tiff" ? TWFF_TIFF : format == "jfif" ? TWFF_JFIF : TWFF_BMP;
  if (Dsm(&g_src, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup) != TWRC_SUCCESS) return false;
  if (Dsm(&g_src, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr) != TWRC_XFERDONE) return false;
  page.file = path;
  return true;
}

// Answers the process's message boxes as a user would: prints their text and presses the button
// asked for. Other dialogs of the source (the progress indicator) are printed once and left alone.
std::atomic<bool> g_watching{true};
std::set<HWND> g_answered;  // the watcher thread's own
WPARAM g_boxAnswer = IDOK;
BOOL CALLBACK AnswerBox(HWND window, LPARAM) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  char cls[32] = {};
  ::GetClassNameA(window, cls, sizeof cls);
  if (pid != ::GetCurrentProcessId() || std::strcmp(cls, "#32770") != 0 || !::IsWindowVisible(window) ||
      !g_answered.insert(window).second)
    return TRUE;
  char text[2048] = {};
  // A message box: the text in the static control 0xFFFF and no progress bar.
  if (!::GetDlgItem(window, 0xFFFF) || ::FindWindowExA(window, nullptr, "msctls_progress32", nullptr)) {
    ::GetWindowTextA(window, text, sizeof text);
    PrintLine(std::string("dialog: ") + text);
    return TRUE;
  }
  ::GetDlgItemTextA(window, 0xFFFF, text, sizeof text);
  for (char* p = text; *p; ++p) {
    if (*p == '\r' || *p == '\n') *p = ' ';
  }
  PrintLine(std::string("box: ") + text);
  // A box with OK only has no Cancel: Cancel there means OK (as Escape does).
  WPARAM answer = g_boxAnswer == IDCANCEL && !::GetDlgItem(window, IDCANCEL) ? IDOK : g_boxAnswer;
  ::PostMessageA(window, WM_COMMAND, answer, 0);
  return TRUE;
}
void WatchBoxes() {
  while (g_watching) {
    ::EnumWindows(AnswerBox, 0);
    ::Sleep(50);
  }
}

// Ends the process with a clear report when one call of the source does not return.
void Watchdog(DWORD limitMs) {
  for (;;) {
    ::Sleep(250);
    if (!g_inCall) continue;
    std::string call;
    {
      std::lock_guard<std::mutex> lock(g_callLock);
      call = g_call;
    }
    if (g_inCall && ::GetTickCount() - g_callStart.load() > limitMs) {
      for (char& c : call) {
        if (c == ' ') c = '/';
      }
      PrintLine("RESULT status=failed reason=hung call=" + call);
      ::ExitProcess(3);
    }
  }
}

// The address space this process has committed, in bytes: what runs out first in a 32-bit process,
// long before physical memory does. (Reserved regions are left out: Wine keeps most of a 32-bit
// process's address space reserved for the process's own allocations.)
size_t AddressSpaceInUse() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  size_t used = 0;
  auto* p = static_cast<char*>(info.lpMinimumApplicationAddress);
  auto* end = static_cast<char*>(info.lpMaximumApplicationAddress);
  MEMORY_BASIC_INFORMATION m;
  while (p < end && ::VirtualQuery(p, &m, sizeof m) == sizeof m && m.RegionSize > 0) {
    if (m.State == MEM_COMMIT) used += m.RegionSize;
    p = static_cast<char*>(m.BaseAddress) + m.RegionSize;
  }
  return used;
}

// --address-space: the highest AddressSpaceInUse seen, sampled every few milliseconds while the
// run lasts, and the size of the whole address space.
std::atomic<size_t> g_addressSpacePeak{0};
std::atomic<bool> g_sampling{false};
void SampleAddressSpace() {
  while (g_sampling) {
    size_t used = AddressSpaceInUse();
    size_t peak = g_addressSpacePeak.load();
    while (used > peak && !g_addressSpacePeak.compare_exchange_weak(peak, used)) {
    }
    ::Sleep(5);
  }
}
size_t AddressSpaceSize() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return static_cast<char*>(info.lpMaximumApplicationAddress) - static_cast<char*>(info.lpMinimumApplicationAddress);
}

// ---- The source's custom data block (DAT_CUSTOMDSDATA) and the current value of every capability.

// Bytes of one item of a container, by TWTY_ item type; 0 for types this tool does not read.
size_t ItemBytes(TW_UINT16 itemType) {
  static const size_t sizes[] = {1, 2, 4, 1, 2, 4, 2, 4, 16, 34, 66, 130, 256};
  return itemType < sizeof sizes / sizeof sizes[0] ? sizes[itemType] : 0;
}

// One item as text: numbers in decimal (fix32 with up to six decimals), frames as
// Frame(l, t, r, b), strings in double quotes.
std::string ItemText(TW_UINT16 itemType, const uint8_t* p) {
  auto fix32 = [](const uint8_t* q) {
    TW_FIX32 f;
    std::memcpy(&f, q, sizeof f);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", f.Whole + f.Frac / 65536.0);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
  };
  char buf[32];
  switch (itemType) {
    case TWTY_INT8: return std::to_string(static_cast<int8_t>(p[0]));
    case TWTY_UINT8: return std::to_string(p[0]);
    case TWTY_INT16: { int16_t v; std::memcpy(&v, p, 2); return std::to_string(v); }
    case TWTY_UINT16:
    case TWTY_BOOL: { uint16_t v; std::memcpy(&v, p, 2); return std::to_string(v); }
    case TWTY_INT32: { int32_t v; std::memcpy(&v, p, 4); return std::to_string(v); }
    case TWTY_UINT32: { uint32_t v; std::memcpy(&v, p, 4); return std::to_string(v); }
    case TWTY_FIX32: return fix32(p);
    case TWTY_FRAME:
      return "Frame(" + fix32(p) + ", " + fix32(p + 4) + ", " + fix32(p + 8) + ", " + fix32(p + 12) + ")";
    default: {
      size_t n = ItemBytes(itemType);
      if (itemType < TWTY_STR32 || n == 0) {
        std::snprintf(buf, sizeof buf, "<type %u>", itemType);
        return buf;
      }
      return "\"" + std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n)) + "\"";
    }
  }
}

// A container the source answered with, as "TYPE VALUE": one value and range by their current value,
// enumerations by their current item, arrays by all items "[a, b]". Read within the handle's size.
std::string ContainerText(TW_UINT16 conType, TW_HANDLE handle) {
  const auto* p = static_cast<const uint8_t*>(::GlobalLock(handle));
  if (!p) return "<unreadable>";
  const size_t size = ::GlobalSize(handle);
  std::string text = "<malformed>";
  uint16_t itemType = 0;
  if (size >= 2) std::memcpy(&itemType, p, 2);
  const size_t item = ItemBytes(itemType);
  auto u32 = [&](size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, p + offset, 4);
    return v;
  };
  char type[16];
  std::snprintf(type, sizeof type, "t%u ", itemType);
  if (item != 0) {
    if (conType == TWON_ONEVALUE && size >= 2 + item) {
      text = type + ItemText(itemType, p + 2);
    } else if (conType == TWON_RANGE && size >= 22 && item <= 4) {
      uint8_t current[4];
      std::memcpy(current, p + 18, 4);
      text = type + ItemText(itemType, current);
    } else if (conType == TWON_ENUMERATION && size >= 14) {
      uint32_t count = u32(2), index = u32(6);
      if (index < count && count <= (size - 14) / item) text = type + ItemText(itemType, p + 14 + index * item);
    } else if (conType == TWON_ARRAY && size >= 6) {
      uint32_t count = u32(2);
      if (count <= (size - 6) / item) {
        text = std::string(type) + "[";
        for (uint32_t i = 0; i < count; ++i) text += (i ? ", " : "") + ItemText(itemType, p + 6 + i * item);
        text += "]";
      }
    }
  }
  ::GlobalUnlock(handle);
  return text;
}

// Prints "current: 0xID NAME=TEXT" for every capability in CAP_SUPPORTEDCAPS (MSG_GETCURRENT).
bool PrintCurrentCapabilities() {
  TW_CAPABILITY supported{CAP_SUPPORTEDCAPS, TWON_DONTCARE16, nullptr};
  if (Dsm(&g_src, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &supported) != TWRC_SUCCESS || !supported.hContainer) {
    return false;
  }
  std::vector<TW_UINT16> ids;
  const auto* p = static_cast<const uint8_t*>(::GlobalLock(supported.hContainer));
  const size_t size = ::GlobalSize(supported.hContainer);
  if (p && supported.ConType == TWON_ARRAY && size >= 6) {
    uint32_t count;
    std::memcpy(&count, p + 2, 4);
    for (uint32_t i = 0; i < count && 6 + 2 * (i + 1) <= size; ++i) {
      TW_UINT16 id;
      std::memcpy(&id, p + 6 + 2 * i, 2);
      ids.push_back(id);
    }
  }
  if (p) ::GlobalUnlock(supported.hContainer);
  ::GlobalFree(supported.hContainer);
  for (TW_UINT16 id : ids) {
    TW_CAPABILITY cap{id, TWON_DONTCARE16, nullptr};
    TW_UINT16 rc = Dsm(&g_src, DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap);
    std::string text = rc == TWRC_SUCCESS && cap.hContainer ? ContainerText(cap.ConType, cap.hContainer)
                                                            : "failed " + ConditionCodeName(Status(&g_src));
    if (cap.hContainer) ::GlobalFree(cap.hContainer);
    Printf("current: 0x%04x %s=%s\n", id, CapabilityName(id).c_str(), text.c_str());
  }
  return !ids.empty();
}

// MSG_SET of a block read from a file: "custom: loaded N bytes rc=RC cc=CC". Empty on success, else
// the reason of the failure.
std::string LoadCustomData(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "load-custom file=unreadable";
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  HGLOBAL h = ::GlobalAlloc(GHND, text.size() ? text.size() : 1);
  if (!h) return "load-custom memory=low";
  std::memcpy(::GlobalLock(h), text.data(), text.size());
  ::GlobalUnlock(h);
  TW_CUSTOMDSDATA data{static_cast<TW_UINT32>(text.size()), h};
  TW_UINT16 rc = Dsm(&g_src, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &data);
  TW_UINT16 cc = rc == TWRC_SUCCESS ? TWCC_SUCCESS : Status(&g_src);
  ::GlobalFree(h);
  Printf("custom: loaded %zu bytes rc=%s cc=%s\n", text.size(), ReturnCodeName(rc).c_str(),
         ConditionCodeName(cc).c_str());
  return rc == TWRC_SUCCESS ? std::string() : "load-custom cc=" + ConditionCodeName(cc);
}

// MSG_GET of the block, written to a file as it came: "custom: saved N bytes".
std::string SaveCustomData(const std::string& path) {
  TW_CUSTOMDSDATA data{};
  TW_UINT16 rc = Dsm(&g_src, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, &data);
  if (rc != TWRC_SUCCESS || !data.hData) return "save-custom cc=" + ConditionCodeName(Status(&g_src));
  const char* p = static_cast<const char*>(::GlobalLock(data.hData));
  const size_t size = ::GlobalSize(data.hData);
  bool ok = p && data.InfoLength <= size && WriteFileBytes(path, p, data.InfoLength, nullptr, 0);
  if (p) ::GlobalUnlock(data.hData);
  ::GlobalFree(data.hData);
  if (!ok) return "save-custom file=unwritable";
  Printf("custom: saved %u bytes\n", static_cast<unsigned>(data.InfoLength));
  return {};
}

// "handles=H private_kb=M": this process's handle count and private memory.
std::string ProcessFigures() {
  DWORD handles = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &handles);
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  ::K32GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                            sizeof counters);
  char text[64];
  std::snprintf(text, sizeof text, "handles=%lu private_kb=%llu", static_cast<unsigned long>(handles),
                static_cast<unsigned long long>(counters.PrivateUsage / 1024));
  return text;
}

// A numeric container as the source answered it: kind, item type, items (ranges: min, max, step),
// the current and default values it names. Read within the handle's size.
struct Numbers {
  TW_UINT16 conType = 0, itemType = 0;
  std::vector<double> items;
  double current = 0, def = 0;
  bool names = false;  // names a current and a default value
  bool ok = false;
};

double ItemNumber(TW_UINT16 itemType, const uint8_t* p) {
  switch (itemType) {
    case TWTY_INT8: return static_cast<int8_t>(p[0]);
    case TWTY_UINT8: return p[0];
    case TWTY_INT16: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case TWTY_UINT16:
    case TWTY_BOOL: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case TWTY_INT32: { int32_t v; std::memcpy(&v, p, 4); return v; }
    case TWTY_UINT32: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    case TWTY_FIX32: { TW_FIX32 f; std::memcpy(&f, p, 4); return f.Whole + f.Frac / 65536.0; }
    default: return 0;
  }
}

Numbers ReadNumbers(TW_UINT16 conType, TW_HANDLE handle) {
  Numbers n;
  n.conType = conType;
  const auto* p = static_cast<const uint8_t*>(::GlobalLock(handle));
  if (!p) return n;
  const size_t size = ::GlobalSize(handle);
  if (size >= 2) std::memcpy(&n.itemType, p, 2);
  const size_t item = ItemBytes(n.itemType);
  auto u32 = [&](size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, p + offset, 4);
    return v;
  };
  if (n.itemType <= TWTY_FIX32 && item != 0) {
    if (conType == TWON_ONEVALUE && size >= 6) {
      n.current = n.def = ItemNumber(n.itemType, p + 2);
      n.items = {n.current};
      n.names = n.ok = true;
    } else if (conType == TWON_RANGE && size >= 22) {
      for (size_t o : {2, 6, 10}) n.items.push_back(ItemNumber(n.itemType, p + o));
      n.def = ItemNumber(n.itemType, p + 14);
      n.current = ItemNumber(n.itemType, p + 18);
      n.names = n.ok = true;
    } else if (conType == TWON_ENUMERATION && size >= 14) {
      uint32_t count = u32(2), cur = u32(6), def = u32(10);
      if (count <= (size - 14) / item && cur < count && def < count) {
        for (uint32_t i = 0; i < count; ++i) n.items.push_back(ItemNumber(n.itemType, p + 14 + i * item));
        n.current = n.items[cur];
        n.def = n.items[def];
        n.names = n.ok = true;
      }
    } else if (conType == TWON_ARRAY && size >= 6) {
      uint32_t count = u32(2);
      if (count <= (size - 6) / item) {
        for (uint32_t i = 0; i < count; ++i) n.items.push_back(ItemNumber(n.itemType, p + 6 + i * item));
        n.ok = true;
      }
    }
  }
  ::GlobalUnlock(handle);
  return n;
}

// Equal as TW_FIX32 values, or as the same item of an unsigned type (-1 and 65535 in a TW_UINT16).
bool SameValue(double a, double b, TW_UINT16 itemType) {
  if (std::llround(a * 65536) == std::llround(b * 65536)) return true;
  if (itemType == TWTY_UINT16 || itemType == TWTY_BOOL) return (std::llround(a) & 0xFFFF) == (std::llround(b) & 0xFFFF);
  return false;
}

// One capability triplet into a Numbers; rc out.
Numbers Ask(TW_UINT16 id, TW_UINT16 msg, TW_UINT16& rc) {
  TW_CAPABILITY cap{id, TWON_DONTCARE16, nullptr};
  rc = Dsm(&g_src, DG_CONTROL, DAT_CAPABILITY, msg, &cap);
  Numbers n;
  if (rc == TWRC_SUCCESS && cap.hContainer) n = ReadNumbers(cap.ConType, cap.hContainer);
  if (cap.hContainer) ::GlobalFree(cap.hContainer);
  return n;
}

std::string CheckConformance() {
  TW_UINT16 rc;
  Numbers supported = Ask(CAP_SUPPORTEDCAPS, MSG_GET, rc);
  if (!supported.ok || supported.items.empty()) return "conformance supported-caps";
  int faults = 0;
  auto fault = [&](TW_UINT16 id, const std::string& what) {
    ++faults;
    Printf("conformance: %s: %s\n", CapabilityName(id).c_str(), what.c_str());
  };
  const auto number = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return std::string(buf);
  };
  std::vector<std::pair<TW_UINT16, int>> caps;
  for (double v : supported.items) {
    auto id = static_cast<TW_UINT16>(v);
    Numbers q = Ask(id, MSG_QUERYSUPPORT, rc);
    if (rc != TWRC_SUCCESS || !q.ok) {
      fault(id, "MSG_QUERYSUPPORT failed");
      continue;
    }
    const int flags = static_cast<int>(q.current);
    caps.push_back({id, flags});
    TW_UINT16 rcGet, rcCur, rcDef;
    Numbers get = Ask(id, MSG_GET, rcGet), cur = Ask(id, MSG_GETCURRENT, rcCur), def = Ask(id, MSG_GETDEFAULT, rcDef);
    if ((flags & 0x0001) && rcGet != TWRC_SUCCESS) fault(id, "MSG_GET failed although reported");
    if ((flags & 0x0008) && rcCur != TWRC_SUCCESS) fault(id, "MSG_GETCURRENT failed although reported");
    if ((flags & 0x0004) && rcDef != TWRC_SUCCESS) fault(id, "MSG_GETDEFAULT failed although reported");
    if (!get.ok || !cur.ok || !def.ok || cur.conType != TWON_ONEVALUE) continue;
    const TW_UINT16 type = cur.itemType;
    // The scaling range's grid does not hold 100 %: its CurrentValue is the grid value next to it.
    const bool offGrid = id == ICAP_XSCALING || id == ICAP_YSCALING;
    if (!offGrid && get.names && !SameValue(get.current, cur.current, type)) {
      fault(id, "MSG_GET names current " + number(get.current) + ", MSG_GETCURRENT " + number(cur.current));
    }
    if (!offGrid && get.names && !SameValue(get.def, def.current, type)) {
      fault(id, "MSG_GET names default " + number(get.def) + ", MSG_GETDEFAULT " + number(def.current));
    }
    if (get.conType == TWON_ENUMERATION &&
        std::none_of(get.items.begin(), get.items.end(), [&](double v) { return SameValue(v, cur.current, type); })) {
      fault(id, "the current value " + number(cur.current) + " is not offered");
    }
    if (get.conType == TWON_RANGE && (cur.current < get.items[0] - 1e-4 || cur.current > get.items[1] + 1e-4)) {
      fault(id, "the current value " + number(cur.current) + " is outside the range");
    }
    const bool action = id == CAP_CLEARPAGE || id == CAP_FEEDPAGE || id == CAP_REWINDPAGE || id == CAP_CLEARBUFFERS;
    if (!(flags & 0x0002) || action) continue;
    // MSG_SET of the current value: accepted as it is, nothing changes.
    HGLOBAL h = OneValueHandle(type, type == TWTY_FIX32 ? Fix32Item(cur.current)
                                                       : static_cast<TW_UINT32>(std::llround(cur.current)));
    TW_CAPABILITY set{id, TWON_ONEVALUE, h};
    TW_UINT16 rcSet = Dsm(&g_src, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &set);
    ::GlobalFree(h);
    if (rcSet != TWRC_SUCCESS) {
      fault(id, "MSG_SET of the current value gave " + ReturnCodeName(rcSet) + " " + ConditionCodeName(Status(&g_src)));
    }
    Numbers after = Ask(id, MSG_GETCURRENT, rc);
    if (after.ok && !SameValue(after.current, cur.current, type)) {
      fault(id, "MSG_SET of the current value changed it to " + number(after.current));
    }
  }
  // MSG_RESET brings the default back; a pass of its own, as a reset may move other capabilities.
  for (const auto& [id, flags] : caps) {
    if (!(flags & 0x0010) || id == CAP_CLEARBUFFERS) continue;
    TW_CAPABILITY cap{id, TWON_DONTCARE16, nullptr};
    TW_UINT16 rcReset = Dsm(&g_src, DG_CONTROL, DAT_CAPABILITY, MSG_RESET, &cap);
    if (cap.hContainer) ::GlobalFree(cap.hContainer);
    if (rcReset != TWRC_SUCCESS) {
      fault(id, "MSG_RESET failed although reported: " + ConditionCodeName(Status(&g_src)));
      continue;
    }
    Numbers cur = Ask(id, MSG_GETCURRENT, rc), def = Ask(id, MSG_GETDEFAULT, rc);
    if (cur.ok && def.ok && cur.conType == TWON_ONEVALUE && def.conType == TWON_ONEVALUE &&
        !SameValue(cur.current, def.current, cur.itemType)) {
      fault(id, "after MSG_RESET the current value " + number(cur.current) + " is not the default " +
                    number(def.current));
    }
  }
  Printf("conformance: %zu capabilities, %d faults\n", caps.size(), faults);
  return faults == 0 ? std::string() : "conformance";
}

// Triplets sent out of sequence, per state. Each gets data of its own type and size, so that a
// source that wrongly accepted one would answer it rather than read or write out of bounds.
struct StateChecks {
  int checks = 0;
  int faults = 0;
  std::set<int> seen;  // states checked once per run

  void Fault(int state, const std::string& what) {
    ++faults;
    Printf("states: %d: %s\n", state, what.c_str());
  }

  // The triplet must fail with TWCC_SEQERROR, reported to two DAT_STATUS calls in a row.
  void ExpectSeqError(int state, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    ++checks;
    TW_UINT16 rc = Dsm(&g_src, dg, dat, msg, data);
    TW_UINT16 first = Status(&g_src), second = Status(&g_src);
    if (rc != TWRC_FAILURE || first != TWCC_SEQERROR || second != TWCC_SEQERROR) {
      Fault(state, TripletName(dg, dat, msg) + " gave " + ReturnCodeName(rc) + " " + ConditionCodeName(first) +
                       ", then " + ConditionCodeName(second));
    }
  }

  // What every state answers: DAT_STATUS and the current value of a capability.
  void ExpectAnswers(int state) {
    ++checks;
    TW_STATUS status{};
    if (Dsm(&g_src, DG_CONTROL, DAT_STATUS, MSG_GET, &status) != TWRC_SUCCESS) {
      Fault(state, "DAT_STATUS failed");
    }
    TW_UINT16 rc;
    Numbers count = Ask(CAP_XFERCOUNT, MSG_GETCURRENT, rc);
    if (rc != TWRC_SUCCESS || !count.ok) Fault(state, "MSG_GETCURRENT of CAP_XFERCOUNT gave " + ReturnCodeName(rc));
  }

  void Check(int state) {
    if (!seen.insert(state).second) return;
    TW_IMAGEINFO info{};
    TW_HANDLE native = nullptr;
    std::vector<uint8_t> buffer(65536);
    TW_IMAGEMEMXFER mem{};
    mem.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    mem.Memory.Length = static_cast<TW_UINT32>(buffer.size());
    mem.Memory.TheMem = buffer.data();
    TW_PENDINGXFERS pending{};
    TW_UINT32 group = DG_IMAGE;
    TW_USERINTERFACE ui{0, 0, nullptr};
    TW_CUSTOMDSDATA custom{};
    TW_IMAGELAYOUT layout{};
    TW_SETUPFILEXFER file{};
    TW_SETUPMEMXFER setup{};
    // MSG_SET of CAP_XFERCOUNT to -1: allowed in state 4 only.
    HGLOBAL h = OneValueHandle(TWTY_INT16, 0xFFFFFFFFu);
    TW_CAPABILITY cap{CAP_XFERCOUNT, TWON_ONEVALUE, h};

    ExpectAnswers(state);
    if (state == 4) {
      ExpectSeqError(4, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
      ExpectSeqError(4, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &native);
      ExpectSeqError(4, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mem);
      ExpectSeqError(4, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
      ExpectSeqError(4, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
      ExpectSeqError(4, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
      ExpectSeqError(4, DG_CONTROL, DAT_XFERGROUP, MSG_SET, &group);
    } else if (state == 5 || state == 6) {
      ExpectSeqError(state, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
      cap.ConType = TWON_DONTCARE16;
      cap.hContainer = nullptr;
      ExpectSeqError(state, DG_CONTROL, DAT_CAPABILITY, MSG_RESET, &cap);
      ExpectSeqError(state, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
      ExpectSeqError(state, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &ui);
      ExpectSeqError(state, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, &custom);
      ExpectSeqError(state, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
      ExpectSeqError(state, DG_CONTROL, DAT_SETUPFILEXFER, MSG_RESET, &file);
      if (state == 5) {
        ExpectSeqError(5, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
        ExpectSeqError(5, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &native);
        ExpectSeqError(5, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mem);
        ExpectSeqError(5, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        ExpectSeqError(5, DG_CONTROL, DAT_XFERGROUP, MSG_SET, &group);
      }
    } else if (state == 7) {
      ExpectSeqError(7, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &native);
      ExpectSeqError(7, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
      ExpectSeqError(7, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout);
      ExpectSeqError(7, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
      ExpectSeqError(7, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
      ExpectSeqError(7, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
      ExpectSeqError(7, DG_CONTROL, DAT_XFERGROUP, MSG_SET, &group);
      ExpectSeqError(7, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    }
    if (native) ::GlobalFree(native);  // a wrongly accepted transfer
    ::GlobalFree(h);
  }

  // The result line; any fault, or a state never reached, fails the run.
  std::string Finish() {
    for (int state = 4; state <= 7; ++state) {
      if (!seen.count(state)) Fault(state, "never reached");
    }
    Printf("states: %d checks, %d faults\n", checks, faults);
    return faults == 0 ? std::string() : "states";
  }
};

int Run(const Options& opt) {
  g_trace = opt.trace;
  g_noSave = opt.noSave;
  std::thread watcher;
  if (!opt.answerBoxes.empty()) {
    g_boxAnswer = opt.answerBoxes == "cancel" ? IDCANCEL : IDOK;
    watcher = std::thread(WatchBoxes);
  }
  std::thread(Watchdog, static_cast<DWORD>(opt.timeoutSeconds + 20) * 1000).detach();
  std::thread sampler;
  if (opt.addressSpace) {
    g_sampling = true;
    sampler = std::thread(SampleAddressSpace);
  }
  std::string logPath;
  if (opt.showLog) {
    logPath = DesktopLogPath();
    if (!logPath.empty()) std::ofstream(logPath, std::ios::trunc).close();
  }

  HMODULE dsmModule = ::LoadLibraryA(opt.dsm.c_str());
  if (!dsmModule || !(g_dsm = reinterpret_cast<DSMENTRYPROC>(::GetProcAddress(dsmModule, "DSM_Entry")))) {
    Printf("RESULT status=failed step=load-dsm\n");
    return 2;
  }

  HWND window = ::CreateWindowExA(0, "STATIC", "acquire", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  g_app.Version.MajorNum = 1;
  g_app.Version.Language = TWLG_ENGLISH;
  g_app.Version.Country = TWCY_USA;
  std::strcpy(g_app.Version.Info, "acquire test tool");
  g_app.ProtocolMajor = 1;
  g_app.ProtocolMinor = 9;
  g_app.SupportedGroups = DG_CONTROL | DG_IMAGE;
  std::strcpy(g_app.Manufacturer, "Talvo Corporation");
  std::strcpy(g_app.ProductFamily, "Tools");
  std::strcpy(g_app.ProductName, "acquire");

  if (Dsm(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window) != TWRC_SUCCESS) {
    Printf("RESULT status=failed step=open-dsm\n");
    return 2;
  }

  std::vector<TW_IDENTITY> sources;
  TW_IDENTITY id{};
  for (TW_UINT16 rc = Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS;
       rc = Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id)) {
    sources.push_back(id);
    Printf("source: %s (%s/%s %s)\n", id.ProductName, id.Manufacturer, id.ProductFamily, id.Version.Info);
  }
  int exitCode = 0;
  int pages = 0;
  std::string failure;
  StateChecks states;
  for (int cycle = 1; cycle <= opt.cycles && failure.empty(); ++cycle) {
  const int pagesBefore = pages;
  int xferReadyCount = 0;
  bool opened = false;

  if (!opt.list) {
    std::memset(&g_src, 0, sizeof g_src);
    std::snprintf(g_src.ProductName, sizeof g_src.ProductName, "%s", opt.source.c_str());
    if (Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &g_src) != TWRC_SUCCESS) {
      failure = "open-ds cc=" + ConditionCodeName(Status(nullptr));
    } else {
      opened = true;
      Printf("opened: %s\n", g_src.ProductName);
      for (const std::string& cap : opt.caps) {
        if (!SetCapability(cap)) failure = "cap " + cap;
      }
      // The custom data block and the capabilities' values, after the negotiation and before enabling.
      if (failure.empty() && !opt.loadCustom.empty()) failure = LoadCustomData(opt.loadCustom);
      if (failure.empty() && !opt.saveCustom.empty()) failure = SaveCustomData(opt.saveCustom);
      if (failure.empty() && opt.printCaps && !PrintCurrentCapabilities()) failure = "print-caps";
      if (failure.empty() && opt.conformance) failure = CheckConformance();
      if (failure.empty() && opt.states) states.Check(4);
    }
  }

  for (int job = 1; job <= opt.jobs && opened && failure.empty(); ++job) {
    const int pagesBeforeJob = pages;
    xferReadyCount = 0;
    TW_USERINTERFACE ui{static_cast<TW_BOOL>(opt.ui || opt.uiOnly ? 1 : 0), 0, window};
    TW_UINT16 enableMsg = opt.uiOnly ? MSG_ENABLEDSUIONLY : MSG_ENABLEDS;
    if (Dsm(&g_src, DG_CONTROL, DAT_USERINTERFACE, enableMsg, &ui) != TWRC_SUCCESS) {
      failure = "enable cc=" + ConditionCodeName(Status(&g_src));
    } else {
      Printf("enabled: %s\n", opt.ui || opt.uiOnly ? "with ui" : "without ui");
      // Until the application's loop hands over a message, the pending page is not announced.
      if (opt.states && !opt.uiOnly) states.Check(5);
      DWORD deadline = ::GetTickCount() + static_cast<DWORD>(opt.timeoutSeconds) * 1000;
      bool done = false;
      while (!done) {
        if (static_cast<int32_t>(deadline - ::GetTickCount()) <= 0) {
          failure = "timeout";
          break;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG msg;
        while (!done && ::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
          TW_EVENT ev{&msg, MSG_NULL};
          TW_UINT16 rc = Dsm(&g_src, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev);
          if (rc != TWRC_DSEVENT) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
          }
          if (ev.TWMessage == MSG_CLOSEDSREQ || ev.TWMessage == MSG_CLOSEDSOK) {
            Printf("event: %s\n", MessageName(ev.TWMessage).c_str());
            done = true;
          } else if (ev.TWMessage == MSG_XFERREADY) {
            ++xferReadyCount;
            if (opt.timestamps) {
              Printf("XFERREADY %d %s\n", xferReadyCount, Stamp().c_str());
            } else {
              Printf("event: XFERREADY\n");
            }
            if (xferReadyCount == 1 && opt.firstXferDelay > 0) {
              ::Sleep(static_cast<DWORD>(opt.firstXferDelay * 1000));
              // The delay is the application's own: it does not count against the time-out.
              deadline = ::GetTickCount() + static_cast<DWORD>(opt.timeoutSeconds) * 1000;
            }
            TW_PENDINGXFERS pending{};
            do {
              Page page;
              char name[64];
              const char* ext = opt.xfer != "file" ? "bmp" : opt.format == "tiff" ? "tif"
                                : opt.format == "jfif"                     ? "jpg"
                                                                           : "bmp";
              std::snprintf(name, sizeof name, "\\page-%04d.%s", pages + 1, ext);
              std::string path = opt.out + name;
              if (opt.timestamps) Printf("TRANSFER %d %s\n", pages + 1, Stamp().c_str());
              if (opt.states) states.Check(6);
              bool ok = ImageInfo(page) &&
                        (opt.xfer == "memory" ? MemoryTransfer(page, path, opt.buffer)
                         : opt.xfer == "file" ? FileTransfer(page, path, opt.format)
                                              : NativeTransfer(page, path));
              if (ok && opt.states) states.Check(7);
              if (ok) {
                ++pages;
                Printf("page: %d width=%d height=%d bpp=%d pixeltype=%d xres=%.2f yres=%.2f file=%s\n", pages,
                       page.width, page.height, page.bpp, page.pixelType, page.xres, page.yres, page.file.c_str());
              } else {
                failure = "transfer cc=" + ConditionCodeName(Status(&g_src));
                Dsm(&g_src, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
                break;
              }
              std::string stamp = opt.timestamps ? " " + Stamp() : std::string();
              TW_UINT16 rc = Dsm(&g_src, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
              if (opt.timestamps) stamp = " t0=" + stamp.substr(3) + " " + Stamp();
              TW_UINT16 cc = Status(&g_src);
              Printf("endxfer: page=%d rc=%s count=%d cc=%s%s\n", pages, ReturnCodeName(rc).c_str(),
                     static_cast<int>(static_cast<TW_INT16>(pending.Count)), ConditionCodeName(cc).c_str(),
                     stamp.c_str());
              if (rc != TWRC_SUCCESS) {
                failure = "endxfer cc=" + ConditionCodeName(cc);
                Dsm(&g_src, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
                break;
              }
              if (pending.Count == 0 && cc != TWCC_SUCCESS) failure = "end cc=" + ConditionCodeName(cc);
            } while (pending.Count != 0);
            done = !opt.ui;  // with the dialog, the user may scan again until closing it
          }
        }
      }
      Dsm(&g_src, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
      if (opt.printCapsAfter) {
        Printf("caps after close:\n");
        if (!PrintCurrentCapabilities() && failure.empty()) failure = "print-caps-after-close";
      }
    }
    if (opt.jobs > 1) {
      Printf("job: %d pages=%d %s\n", job, pages - pagesBeforeJob, ProcessFigures().c_str());
      if (failure.empty() && pages == pagesBeforeJob) failure = "no pages in a job";
    }
  }
  if (opened && Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &g_src) != TWRC_SUCCESS && failure.empty()) {
    failure = "close-ds cc=" + ConditionCodeName(Status(nullptr));
  }
  if (opt.cycles > 1) {
    Printf("cycle: %d pages=%d\n", cycle, pages - pagesBefore);
    if (failure.empty() && pages == pagesBefore && !opt.list && !opt.uiOnly) failure = "no pages in a cycle";
  }
  }
  Dsm(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window);
  ::FreeLibrary(dsmModule);
  if (opt.waitAfterClose > 0) {
    Printf("closed %s\n", Stamp().c_str());
    ::Sleep(static_cast<DWORD>(opt.waitAfterClose * 1000));
  }
  g_watching = false;
  if (watcher.joinable()) watcher.join();

  if (!logPath.empty()) {
    std::ifstream f(logPath, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(f), {});
    Printf("---- source log ----\n%s---- end of source log ----\n", text.c_str());
  }
  if (sampler.joinable()) {
    g_sampling = false;
    sampler.join();
    Printf("address space: peak %zu MB committed of %zu MB\n", g_addressSpacePeak.load() >> 20,
           AddressSpaceSize() >> 20);
  }
  if (!opt.list && failure.empty() && pages == 0 && !opt.uiOnly) failure = "no pages";
  if (opt.states && failure.empty()) failure = states.Finish();
  if (failure.empty()) {
    Printf("RESULT status=ok sources=%zu pages=%d\n", sources.size(), pages);
  } else {
    Printf("RESULT status=failed pages=%d reason=%s\n", pages, failure.c_str());
    exitCode = 1;
  }
  return exitCode;
}

// The command line's summary; --help prints it to stdout, a wrong argument to stderr.
void PrintUsage(FILE* to) {
  std::fputs("usage: acquire [--list] [--dsm DLL] [--source NAME] [--ui|--ui-only] [--xfer native|memory|file]\n"
             "               [--buffer preferred|min|max|whole|BYTES] [--format bmp|tiff|jfif]\n"
             "               [--out DIR] [--cap CAP=VALUE[:TYPE]]... [--timeout S] [--trace] [--show-log]\n"
             "               [--answer-boxes ok|cancel] [--timestamps] [--no-save]\n"
             "               [--first-xfer-delay S] [--wait-after-close S]\n"
             "               [--load-custom FILE] [--save-custom FILE] [--print-caps]\n"
             "               [--print-caps-after-close] [--conformance] [--states]\n"
             "               [--cycles N] [--jobs N] [--address-space] [--keep-pages]\n",
             to);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--list") opt.list = true;
    else if (a == "--source") opt.source = next();
    else if (a == "--dsm") opt.dsm = next();
    else if (a == "--address-space") opt.addressSpace = true;
    else if (a == "--keep-pages") g_keepPages = true;
    else if (a == "--ui") opt.ui = true;
    else if (a == "--ui-only") opt.uiOnly = true;
    else if (a == "--xfer") opt.xfer = next();
    else if (a == "--out") opt.out = next();
    else if (a == "--buffer") opt.buffer = next();
    else if (a == "--format") opt.format = next();
    else if (a == "--cap") opt.caps.push_back(next());
    else if (a == "--timeout") opt.timeoutSeconds = std::atoi(next().c_str());
    else if (a == "--trace") opt.trace = true;
    else if (a == "--show-log") opt.showLog = true;
    else if (a == "--answer-boxes") opt.answerBoxes = next();
    else if (a == "--timestamps") opt.timestamps = true;
    else if (a == "--no-save") opt.noSave = true;
    else if (a == "--first-xfer-delay") opt.firstXferDelay = std::atof(next().c_str());
    else if (a == "--wait-after-close") opt.waitAfterClose = std::atof(next().c_str());
    else if (a == "--load-custom") opt.loadCustom = next();
    else if (a == "--save-custom") opt.saveCustom = next();
    else if (a == "--print-caps") opt.printCaps = true;
    else if (a == "--print-caps-after-close") opt.printCapsAfter = true;
    else if (a == "--conformance") opt.conformance = true;
    else if (a == "--states") opt.states = true;
    else if (a == "--cycles") opt.cycles = std::max(1, std::atoi(next().c_str()));
    else if (a == "--jobs") opt.jobs = std::max(1, std::atoi(next().c_str()));
    else if (a == "--help") {
      PrintUsage(stdout);
      return 0;
    }
    else {
      PrintUsage(stderr);
      return 2;
    }
  }
  // Lines end as the source's log has them; the tool adds no carriage returns of its own.
  _setmode(_fileno(stdout), _O_BINARY);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  return Run(opt);
}
