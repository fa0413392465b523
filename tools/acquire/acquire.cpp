// acquire: a command-line TWAIN application. Opens the source manager and a source, negotiates
// capabilities given on the command line, enables the source with or without its user interface,
// takes every image by native, memory or file transfer, writes the images to a folder and prints
// a machine-readable summary (lines "key: value", the last one "RESULT ...").
//
//   acquire [--list] [--source NAME] [--ui|--ui-only] [--xfer native|memory|file] [--out DIR]
//           [--buffer preferred|min|max|whole|BYTES] [--format bmp|tiff|jfif]
//           [--cap CAP=VALUE[:TYPE]]... [--timeout SECONDS] [--trace] [--show-log]
//
// --buffer sets the size of the memory-transfer buffer ("whole": one buffer for the whole image);
// --format the file format of file transfers (pages are named page-NNNN.bmp, .tif or .jpg).
// CAP is a name such as ICAP_XRESOLUTION or a number (0x1118); TYPE is uint16 (default), int16,
// uint32, bool or fix32. --show-log creates an empty diagnostic log file on the desktop before the
// source is loaded and prints the source's log at the end.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/twain_names.h"
#include "twain/twain.h"

namespace {

struct Options {
  bool list = false;
  std::string source;
  bool ui = false;
  bool uiOnly = false;
  std::string xfer = "native";
  std::string buffer = "preferred";
  std::string format = "bmp";
  std::string out = ".";
  std::vector<std::string> caps;
  int timeoutSeconds = 60;
  bool trace = false;
  bool showLog = false;
};

DSMENTRYPROC g_dsm = nullptr;
TW_IDENTITY g_app{};
TW_IDENTITY g_src{};
bool g_trace = false;

TW_UINT16 Dsm(pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  TW_UINT16 rc = g_dsm(&g_app, dest, dg, dat, msg, data);
  if (g_trace && msg != MSG_PROCESSEVENT) {
    std::printf("triplet: %s %s %s -> %s", DataGroupName(dg).c_str(), DataTypeName(dat).c_str(),
                MessageName(msg).c_str(), ReturnCodeName(rc).c_str());
    if (rc == TWRC_FAILURE) {
      TW_STATUS status{};
      g_dsm(&g_app, dest, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
      std::printf(" %s", ConditionCodeName(status.ConditionCode).c_str());
    }
    std::printf("\n");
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
    std::printf("error: unknown capability %s\n", name.c_str());
    return false;
  }
  TW_UINT16 itemType = TWTY_UINT16;
  TW_UINT32 item = 0;
  double v = std::strtod(value.c_str(), nullptr);
  if (type == "fix32") {
    itemType = TWTY_FIX32;
    long scaled = static_cast<long>(v * 65536.0 + (v < 0 ? -0.5 : 0.5));
    TW_FIX32 f;
    f.Whole = static_cast<TW_INT16>(scaled >> 16);
    f.Frac = static_cast<TW_UINT16>(scaled & 0xffff);
    std::memcpy(&item, &f, sizeof f);
  } else {
    itemType = type == "int16" ? TWTY_INT16 : type == "uint32" ? TWTY_UINT32 : type == "bool" ? TWTY_BOOL : TWTY_UINT16;
    item = static_cast<TW_UINT32>(static_cast<long>(v));
    if (itemType == TWTY_INT16) item = static_cast<TW_UINT16>(static_cast<TW_INT16>(v));
  }
  HGLOBAL h = ::GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
  auto* one = static_cast<TW_ONEVALUE*>(::GlobalLock(h));
  one->ItemType = itemType;
  one->Item = item;
  ::GlobalUnlock(h);
  TW_CAPABILITY c{static_cast<TW_UINT16>(cap), TWON_ONEVALUE, h};
  TW_UINT16 rc = Dsm(&g_src, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
  ::GlobalFree(h);
  std::printf("cap: %s=%s %s\n", CapabilityName(static_cast<TW_UINT16>(cap)).c_str(), value.c_str(),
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

bool NativeTransfer(Page& page, const std::string& path) {
  TW_HANDLE handle = nullptr;
  TW_UINT16 rc = Dsm(&g_src, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
  if (rc != TWRC_XFERDONE || !handle) return false;
  auto* dib = static_cast<uint8_t*>(::GlobalLock(handle));
  bool ok = dib && WriteDib(path, dib, ::GlobalSize(handle));
  if (dib) ::GlobalUnlock(handle);
  ::GlobalFree(handle);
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
  std::printf("memory buffer: %zu bytes\n", size);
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

int Run(const Options& opt) {
  g_trace = opt.trace;
  std::string logPath;
  if (opt.showLog) {
    logPath = DesktopLogPath();
    if (!logPath.empty()) std::ofstream(logPath, std::ios::trunc).close();
  }

  HMODULE dsmModule = ::LoadLibraryA(
#ifdef _WIN64
      "TWAINDSM.DLL"
#else
      "TWAIN_32.DLL"
#endif
  );
  if (!dsmModule || !(g_dsm = reinterpret_cast<DSMENTRYPROC>(::GetProcAddress(dsmModule, "DSM_Entry")))) {
    std::printf("RESULT status=failed step=load-dsm\n");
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
    std::printf("RESULT status=failed step=open-dsm\n");
    return 2;
  }

  std::vector<TW_IDENTITY> sources;
  TW_IDENTITY id{};
  for (TW_UINT16 rc = Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS;
       rc = Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id)) {
    sources.push_back(id);
    std::printf("source: %s (%s/%s %s)\n", id.ProductName, id.Manufacturer, id.ProductFamily, id.Version.Info);
  }
  int exitCode = 0;
  int pages = 0;
  std::string failure;
  bool opened = false;

  if (!opt.list) {
    std::memset(&g_src, 0, sizeof g_src);
    std::snprintf(g_src.ProductName, sizeof g_src.ProductName, "%s", opt.source.c_str());
    if (Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &g_src) != TWRC_SUCCESS) {
      failure = "open-ds cc=" + ConditionCodeName(Status(nullptr));
    } else {
      opened = true;
      std::printf("opened: %s\n", g_src.ProductName);
      for (const std::string& cap : opt.caps) {
        if (!SetCapability(cap)) failure = "cap " + cap;
      }
    }
  }

  if (opened && failure.empty()) {
    TW_USERINTERFACE ui{static_cast<TW_BOOL>(opt.ui || opt.uiOnly ? 1 : 0), 0, window};
    TW_UINT16 enableMsg = opt.uiOnly ? MSG_ENABLEDSUIONLY : MSG_ENABLEDS;
    if (Dsm(&g_src, DG_CONTROL, DAT_USERINTERFACE, enableMsg, &ui) != TWRC_SUCCESS) {
      failure = "enable cc=" + ConditionCodeName(Status(&g_src));
    } else {
      std::printf("enabled: %s\n", opt.ui || opt.uiOnly ? "with ui" : "without ui");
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
            std::printf("event: %s\n", MessageName(ev.TWMessage).c_str());
            done = true;
          } else if (ev.TWMessage == MSG_XFERREADY) {
            std::printf("event: XFERREADY\n");
            TW_PENDINGXFERS pending{};
            do {
              Page page;
              char name[64];
              const char* ext = opt.xfer != "file" ? "bmp" : opt.format == "tiff" ? "tif"
                                : opt.format == "jfif"                     ? "jpg"
                                                                           : "bmp";
              std::snprintf(name, sizeof name, "\\page-%04d.%s", pages + 1, ext);
              std::string path = opt.out + name;
              bool ok = ImageInfo(page) &&
                        (opt.xfer == "memory" ? MemoryTransfer(page, path, opt.buffer)
                         : opt.xfer == "file" ? FileTransfer(page, path, opt.format)
                                              : NativeTransfer(page, path));
              if (ok) {
                ++pages;
                std::printf("page: %d width=%d height=%d bpp=%d pixeltype=%d xres=%.2f yres=%.2f file=%s\n", pages,
                            page.width, page.height, page.bpp, page.pixelType, page.xres, page.yres,
                            page.file.c_str());
              } else {
                failure = "transfer cc=" + ConditionCodeName(Status(&g_src));
                Dsm(&g_src, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
                break;
              }
              Dsm(&g_src, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
            } while (pending.Count != 0);
            done = !opt.ui;  // with the dialog, the user may scan again until closing it
          }
        }
      }
      Dsm(&g_src, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    }
  }
  if (opened) Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &g_src);
  Dsm(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window);
  ::FreeLibrary(dsmModule);

  if (!logPath.empty()) {
    std::ifstream f(logPath, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(f), {});
    std::printf("---- source log ----\n%s---- end of source log ----\n", text.c_str());
  }
  if (!opt.list && failure.empty() && pages == 0 && !opt.uiOnly) failure = "no pages";
  if (failure.empty()) {
    std::printf("RESULT status=ok sources=%zu pages=%d\n", sources.size(), pages);
  } else {
    std::printf("RESULT status=failed pages=%d reason=%s\n", pages, failure.c_str());
    exitCode = 1;
  }
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--list") opt.list = true;
    else if (a == "--source") opt.source = next();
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
    else {
      std::fprintf(stderr, "usage: acquire [--list] [--source NAME] [--ui|--ui-only] [--xfer native|memory|file]\n"
                           "               [--buffer preferred|min|max|whole|BYTES] [--format bmp|tiff|jfif]\n"
                           "               [--out DIR] [--cap CAP=VALUE[:TYPE]]... [--timeout S] [--trace] [--show-log]\n");
      return 2;
    }
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  return Run(opt);
}
