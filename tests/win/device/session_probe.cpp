// session_probe: an application that opens one source through the source manager the way imaging
// applications do and reports, one "key: value" line each, what the device session shows it:
// the open (with its time and condition code), capability values, the enable, every message box
// the source puts up (answered with OK by a watcher thread, as a user would) and every dialog it
// shows on its own (cancelled).
//
//   session_probe [--list] [--source NAME] [--get CAP]... [--values CAP]... [--enable] [--hold]
//                 [--log]
//
// --get prints the current value (MSG_GETCURRENT), --values every allowed value (MSG_GET);
// --hold keeps the source open until the process is ended; --log prints what the source wrote
// to its diagnostic log (the file on the desktop is made when missing) during this run.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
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

DSMENTRYPROC g_dsm = nullptr;
TW_IDENTITY g_app{};
TW_IDENTITY g_src{};
std::mutex g_print;

void Print(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_print);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string LogPath() {
  char path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                path)))
    return {};
  return std::string(path) + "\\kdslog.txt";
}

// Answers the process's message boxes: prints their text and presses OK.
std::atomic<bool> g_watching{true};
std::set<HWND> g_answered;  // the watcher thread's own
BOOL CALLBACK AnswerBox(HWND window, LPARAM) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  char cls[32] = {};
  ::GetClassNameA(window, cls, sizeof cls);
  if (pid != ::GetCurrentProcessId() || std::strcmp(cls, "#32770") != 0 || !::IsWindowVisible(window) ||
      !g_answered.insert(window).second)
    return TRUE;
  char text[1024] = {};
  if (!::GetDlgItem(window, 0xFFFF)) {
    // A dialog of the source rather than a message box: cancelled, as a user would.
    ::GetWindowTextA(window, text, sizeof text);
    Print(std::string("dialog: ") + text);
    ::PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
  }
  ::GetDlgItemTextA(window, 0xFFFF, text, sizeof text);  // the message box's text
  for (char* p = text; *p; ++p) {
    if (*p == '\r' || *p == '\n') *p = ' ';
  }
  Print(std::string("box: ") + text);
  ::PostMessageA(window, WM_COMMAND, IDOK, 0);
  return TRUE;
}
void WatchBoxes() {
  while (g_watching) {
    ::EnumWindows(AnswerBox, 0);
    ::Sleep(50);
  }
}

TW_UINT16 Status(pTW_IDENTITY dest) {
  TW_STATUS status{};
  g_dsm(&g_app, dest, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
  return status.ConditionCode;
}

int CapabilityId(const std::string& name) {
  for (int id = 0; id < 0x10000; ++id) {
    if (CapabilityName(static_cast<TW_UINT16>(id)) == name) return id;
  }
  return -1;
}

double ItemValue(TW_UINT16 type, const unsigned char* p) {
  switch (type) {
    case TWTY_INT8: return *reinterpret_cast<const TW_INT8*>(p);
    case TWTY_UINT8: return *p;
    case TWTY_INT16: return *reinterpret_cast<const TW_INT16*>(p);
    case TWTY_BOOL:
    case TWTY_UINT16: return *reinterpret_cast<const TW_UINT16*>(p);
    case TWTY_INT32: return *reinterpret_cast<const TW_INT32*>(p);
    case TWTY_UINT32: return *reinterpret_cast<const TW_UINT32*>(p);
    case TWTY_FIX32: {
      const auto* f = reinterpret_cast<const TW_FIX32*>(p);
      return f->Whole + f->Frac / 65536.0;
    }
    default: return -1;
  }
}

size_t ItemSize(TW_UINT16 type) {
  switch (type) {
    case TWTY_INT8:
    case TWTY_UINT8: return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL: return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32: return 4;
    default: return 0;
  }
}

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// "cap: NAME=value" (ONEVALUE; strings as text) or "cap: NAME=[v1,v2,...]" (ENUMERATION), or the failure.
void PrintCapability(const std::string& name, TW_UINT16 msg) {
  int id = CapabilityId(name);
  if (id < 0) {
    Print("cap: " + name + " unknown");
    return;
  }
  TW_CAPABILITY cap{static_cast<TW_UINT16>(id), TWON_DONTCARE16, nullptr};
  TW_UINT16 rc = g_dsm(&g_app, &g_src, DG_CONTROL, DAT_CAPABILITY, msg, &cap);
  if (rc != TWRC_SUCCESS) {
    Print("cap: " + name + " failed cc=" + ConditionCodeName(Status(&g_src)));
    return;
  }
  auto* p = static_cast<unsigned char*>(::GlobalLock(cap.hContainer));
  std::string value = "?";
  if (p && cap.ConType == TWON_ONEVALUE) {
    TW_UINT16 type = *reinterpret_cast<TW_UINT16*>(p);
    value = ItemSize(type) ? Number(ItemValue(type, p + 2)) : std::string(reinterpret_cast<char*>(p + 2));
  } else if (p && cap.ConType == TWON_ENUMERATION) {
    TW_UINT16 type = *reinterpret_cast<TW_UINT16*>(p);
    TW_UINT32 count;
    std::memcpy(&count, p + 2, 4);
    value = "[";
    for (TW_UINT32 i = 0; i < count && ItemSize(type); ++i) {
      value += (i ? "," : "") + Number(ItemValue(type, p + 14 + i * ItemSize(type)));
    }
    value += "]";
  } else if (p && cap.ConType == TWON_RANGE) {
    value = "range";
  }
  if (p) ::GlobalUnlock(cap.hContainer);
  ::GlobalFree(cap.hContainer);
  Print("cap: " + name + "=" + value);
}

struct Options {
  bool list = false, enable = false, hold = false, log = false;
  std::string source;
  std::vector<std::pair<std::string, TW_UINT16>> caps;
};

int Run(const Options& opt) {
  std::string logPath;
  std::streamoff logStart = 0;
  if (opt.log) {
    logPath = LogPath();
    std::ofstream(logPath, std::ios::app).close();  // logging is on while the file exists
    std::ifstream f(logPath, std::ios::binary | std::ios::ate);
    logStart = f.tellg();
  }
  std::thread watcher(WatchBoxes);
  HMODULE dsmModule = ::LoadLibraryA("TWAINDSM.DLL");
  g_dsm = dsmModule ? reinterpret_cast<DSMENTRYPROC>(::GetProcAddress(dsmModule, "DSM_Entry")) : nullptr;
  if (!g_dsm) {
    Print("dsm: missing");
    g_watching = false;
    watcher.join();
    return 2;
  }
  HWND window = ::CreateWindowExA(0, "STATIC", "probe", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  g_app.ProtocolMajor = 1;
  g_app.ProtocolMinor = 9;
  g_app.SupportedGroups = DG_CONTROL | DG_IMAGE;
  std::strcpy(g_app.ProductName, "session probe");
  g_dsm(&g_app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window);

  if (opt.list) {
    TW_IDENTITY id{};
    for (TW_UINT16 rc = g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS;
         rc = g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id)) {
      Print(std::string("source: ") + id.ProductName);
    }
  }
  bool open = false;
  if (!opt.source.empty()) {
    std::snprintf(g_src.ProductName, sizeof g_src.ProductName, "%s", opt.source.c_str());
    DWORD start = ::GetTickCount();
    TW_UINT16 rc = g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &g_src);
    std::string ms = std::to_string(::GetTickCount() - start);
    open = rc == TWRC_SUCCESS;
    Print(open ? "open: ok ms=" + ms : "open: failed cc=" + ConditionCodeName(Status(nullptr)) + " ms=" + ms);
  }
  if (open) {
    for (const auto& [name, msg] : opt.caps) PrintCapability(name, msg);
    if (opt.enable) {
      TW_USERINTERFACE ui{0, 0, window};
      TW_UINT16 rc = g_dsm(&g_app, &g_src, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
      Print(rc == TWRC_SUCCESS ? "enable: ok" : "enable: failed cc=" + ConditionCodeName(Status(&g_src)));
      if (rc == TWRC_SUCCESS) g_dsm(&g_app, &g_src, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    }
    if (opt.hold) {
      Print("holding");
      for (;;) ::Sleep(1000);
    }
    TW_UINT16 rc = g_dsm(&g_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &g_src);
    Print(rc == TWRC_SUCCESS ? "close: ok" : "close: failed");
  }
  g_dsm(&g_app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window);
  ::FreeLibrary(dsmModule);
  g_watching = false;
  watcher.join();
  if (opt.log) {
    std::ifstream f(logPath, std::ios::binary);
    f.seekg(logStart);
    std::string text(std::istreambuf_iterator<char>(f), {});
    Print("---- log ----\n" + text + "---- end of log ----");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--list") opt.list = true;
    else if (a == "--source") opt.source = next();
    else if (a == "--get") opt.caps.push_back({next(), MSG_GETCURRENT});
    else if (a == "--values") opt.caps.push_back({next(), MSG_GET});
    else if (a == "--enable") opt.enable = true;
    else if (a == "--hold") opt.hold = true;
    else if (a == "--log") opt.log = true;
    else {
      std::fprintf(stderr, "usage: session_probe [--list] [--source NAME] [--get CAP]... [--values CAP]... "
                           "[--enable] [--hold] [--log]\n");
      return 2;
    }
  }
  // The log's own line ends go out unchanged.
  _setmode(_fileno(stdout), _O_BINARY);
  return Run(opt);
}
