// A small TWAIN source manager for tests (TWAINDSM.DLL in the 64-bit build, TWAIN_32.DLL in the
// 32-bit build). It behaves like the TWAIN Working Group's manager in what a data source can see:
//  - MSG_OPENDSM takes the application's window and finds every *.ds under %WINDIR%\twain_64
//    (or twain_32), loading each, asking DAT_IDENTITY/MSG_GET and unloading it again; a source whose
//    MSG_GET fails is left out;
//  - MSG_OPENDS loads the source again; MSG_CLOSEDS unloads it once it closed successfully;
//  - the application's identity is handed to a source as a fresh copy on every call;
//  - DAT_NULL from a source is kept as its one pending message and a WM_NULL is posted to the
//    application's window; the next MSG_PROCESSEVENT is answered with it without calling the source;
//  - a call from the application while the source is still inside DS_Entry fails with
//    TWCC_SEQERROR, and a nested MSG_PROCESSEVENT answers TWRC_NOTDSEVENT.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "twain/twain.h"

namespace {

#ifdef _WIN64
constexpr const char* kSourceFolder = "\\twain_64";
#else
constexpr const char* kSourceFolder = "\\twain_32";
#endif

struct Source {
  std::string path;
  TW_IDENTITY identity;
  HMODULE module = nullptr;
  DSENTRYPROC entry = nullptr;
  bool open = false;
  TW_UINT16 pendingMessage = MSG_NULL;
  int depth = 0;  // calls of the source's DS_Entry in progress
};

struct Manager {
  bool open = false;
  HWND window = nullptr;
  TW_IDENTITY app{};
  std::vector<Source> sources;
  size_t next = 0;  // enumeration position for MSG_GETNEXT
  TW_UINT16 conditionCode = TWCC_SUCCESS;
  TW_UINT32 nextId = 1;
};
Manager g_dsm;

TW_UINT16 Fail(TW_UINT16 cc) {
  g_dsm.conditionCode = cc;
  return TWRC_FAILURE;
}

void FindSources(const std::string& folder, std::vector<std::string>& out) {
  WIN32_FIND_DATAA data;
  HANDLE find = ::FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    std::string path = folder + "\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      FindSources(path, out);
    } else if (name.size() > 3 && _stricmp(name.c_str() + name.size() - 3, ".ds") == 0) {
      out.push_back(path);
    }
  } while (::FindNextFileA(find, &data));
  ::FindClose(find);
}

bool LoadSource(Source& s) {
  s.module = ::LoadLibraryA(s.path.c_str());
  if (!s.module) return false;
  s.entry = reinterpret_cast<DSENTRYPROC>(::GetProcAddress(s.module, "DS_Entry"));
  if (!s.entry) {
    ::FreeLibrary(s.module);
    s.module = nullptr;
    return false;
  }
  return true;
}

void UnloadSource(Source& s) {
  if (s.module) ::FreeLibrary(s.module);
  s.module = nullptr;
  s.entry = nullptr;
}

// Calls the source with a fresh copy of the application's identity, as the real manager does.
TW_UINT16 CallSource(Source& s, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  TW_IDENTITY app = g_dsm.app;
  ++s.depth;
  TW_UINT16 rc = s.entry(&app, dg, dat, msg, data);
  --s.depth;
  return rc;
}

void ScanSources() {
  g_dsm.sources.clear();
  char windows[MAX_PATH];
  UINT n = ::GetWindowsDirectoryA(windows, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  std::vector<std::string> paths;
  FindSources(std::string(windows) + kSourceFolder, paths);
  for (const std::string& path : paths) {
    Source s;
    s.path = path;
    std::memset(&s.identity, 0, sizeof s.identity);
    if (!LoadSource(s)) continue;
    s.identity.Id = g_dsm.nextId++;
    TW_UINT16 rc = CallSource(s, DG_CONTROL, DAT_IDENTITY, MSG_GET, &s.identity);
    UnloadSource(s);
    if (rc == TWRC_SUCCESS) g_dsm.sources.push_back(s);
  }
}

Source* FindById(TW_UINT32 id) {
  for (Source& s : g_dsm.sources) {
    if (s.identity.Id == id) return &s;
  }
  return nullptr;
}

Source* FindByName(const char* name) {
  for (Source& s : g_dsm.sources) {
    if (std::strncmp(s.identity.ProductName, name, sizeof s.identity.ProductName) == 0) return &s;
  }
  return nullptr;
}

TW_UINT16 ToManager(pTW_IDENTITY origin, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  switch (dat) {
    case DAT_PARENT:
      if (msg == MSG_OPENDSM) {
        if (g_dsm.open) return Fail(TWCC_SEQERROR);
        if (!data) return Fail(TWCC_BADVALUE);
        g_dsm.window = *static_cast<HWND*>(data);
        if (origin->Id == 0) origin->Id = g_dsm.nextId++;
        g_dsm.app = *origin;
        g_dsm.open = true;
        ScanSources();
        return TWRC_SUCCESS;
      }
      if (msg == MSG_CLOSEDSM) {
        if (!g_dsm.open) return Fail(TWCC_SEQERROR);
        for (Source& s : g_dsm.sources) {
          if (s.open) return Fail(TWCC_SEQERROR);
        }
        g_dsm.open = false;
        g_dsm.sources.clear();
        return TWRC_SUCCESS;
      }
      return Fail(TWCC_BADPROTOCOL);

    case DAT_IDENTITY: {
      if (!g_dsm.open) return Fail(TWCC_SEQERROR);
      auto* id = static_cast<TW_IDENTITY*>(data);
      if (!id) return Fail(TWCC_BADVALUE);
      switch (msg) {
        case MSG_GETDEFAULT:
        case MSG_GETFIRST:
          g_dsm.next = 0;
          if (g_dsm.sources.empty()) return Fail(TWCC_NODS);
          *id = g_dsm.sources[g_dsm.next++].identity;
          return TWRC_SUCCESS;
        case MSG_GETNEXT:
          if (g_dsm.next >= g_dsm.sources.size()) return TWRC_ENDOFLIST;
          *id = g_dsm.sources[g_dsm.next++].identity;
          return TWRC_SUCCESS;
        case MSG_OPENDS: {
          Source* s = id->Id ? FindById(id->Id) : FindByName(id->ProductName);
          if (!s && id->ProductName[0] == 0 && !g_dsm.sources.empty()) s = &g_dsm.sources[0];
          if (!s) return Fail(TWCC_NODS);
          if (s->open) return Fail(TWCC_SEQERROR);
          if (!LoadSource(*s)) return Fail(TWCC_NODS);
          *id = s->identity;
          TW_UINT16 rc = CallSource(*s, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, id);
          if (rc != TWRC_SUCCESS) {
            TW_STATUS status{};
            CallSource(*s, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
            UnloadSource(*s);
            return Fail(status.ConditionCode ? status.ConditionCode : TWCC_OPERATIONERROR);
          }
          s->open = true;
          s->pendingMessage = MSG_NULL;
          return TWRC_SUCCESS;
        }
        case MSG_CLOSEDS: {
          Source* s = FindById(id->Id);
          if (!s || !s->open) return Fail(TWCC_NODS);
          if (s->depth > 0) return Fail(TWCC_SEQERROR);
          TW_UINT16 rc = CallSource(*s, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, id);
          if (rc == TWRC_SUCCESS) {
            s->open = false;
            s->pendingMessage = MSG_NULL;
            UnloadSource(*s);
          }
          return rc;
        }
        default:
          return Fail(TWCC_BADPROTOCOL);
      }
    }

    case DAT_STATUS:
      if (msg != MSG_GET || !data) return Fail(TWCC_BADPROTOCOL);
      static_cast<TW_STATUS*>(data)->ConditionCode = g_dsm.conditionCode;
      return TWRC_SUCCESS;

    default:
      return Fail(TWCC_BADPROTOCOL);
  }
}

// A notification from a source: kept until the application's next MSG_PROCESSEVENT.
TW_UINT16 FromSource(pTW_IDENTITY origin, TW_UINT16 msg) {
  Source* s = origin ? FindById(origin->Id) : nullptr;
  if (!s || !s->open) return Fail(TWCC_BADDEST);
  switch (msg) {
    case MSG_XFERREADY:
    case MSG_CLOSEDSREQ:
    case MSG_CLOSEDSOK:
    case MSG_DEVICEEVENT:
      s->pendingMessage = msg;
      if (g_dsm.window) ::PostMessageA(g_dsm.window, WM_NULL, 0, 0);
      return TWRC_SUCCESS;
    default:
      return Fail(TWCC_BADPROTOCOL);
  }
}

TW_UINT16 ToSource(pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  Source* s = FindById(dest->Id);
  if (!s || !s->open) return Fail(TWCC_BADDEST);
  if (msg == MSG_PROCESSEVENT) {
    if (s->depth > 0) return TWRC_NOTDSEVENT;
    if (s->pendingMessage != MSG_NULL && data) {
      static_cast<TW_EVENT*>(data)->TWMessage = s->pendingMessage;
      s->pendingMessage = MSG_NULL;
      return TWRC_DSEVENT;
    }
  } else if (s->depth > 0) {
    return Fail(TWCC_SEQERROR);
  }
  if (dg == DG_CONTROL && dat == DAT_IDENTITY) return ToManager(&g_dsm.app, dat, msg, data);
  return CallSource(*s, dg, dat, msg, data);
}

}  // namespace

extern "C" TW_UINT16 TW_CALLINGSTYLE DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT,
                                               TW_UINT16 MSG, TW_MEMREF pData) {
  if (!pOrigin) return Fail(TWCC_BADVALUE);
  if (DG == DG_CONTROL && DAT == DAT_NULL) return FromSource(pOrigin, MSG);
  if (!pDest) return ToManager(pOrigin, DAT, MSG, pData);
  if (!g_dsm.open) return Fail(TWCC_SEQERROR);
  return ToSource(pDest, DG, DAT, MSG, pData);
}
