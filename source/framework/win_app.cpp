#include "framework/win_app.h"

#include <mutex>

namespace {
CWinApp* g_pApp = nullptr;
std::mutex g_initLock;
// kReleased: initialised once, resource module released since (the next call initialises again;
// the exit at unload still runs).
enum class InitState { kNone, kDone, kFailed, kReleased };
InitState g_initState = InitState::kNone;
}  // namespace

CWinApp::CWinApp(const char* appName) : m_strAppName(appName ? appName : "") { g_pApp = this; }

CWinApp::~CWinApp() {
  if (g_pApp == this) g_pApp = nullptr;
}

bool CWinApp::InitInstance() {
  m_hLangResourceDLL = LoadAppLangResourceDLL();
  return true;
}

int CWinApp::ExitInstance() {
  // This runs at unload, under the loader lock, where freeing a library is unsafe: a module still
  // held here stays with the process. ReleaseResourceModule frees it earlier, at a safe moment.
  m_hLangResourceDLL = nullptr;
  return 0;
}

void CWinApp::ReleaseResourceModule() {
  if (m_hLangResourceDLL) {
    plat::ReleaseModule(m_hLangResourceDLL);
    m_hLangResourceDLL = nullptr;
  }
  std::lock_guard<std::mutex> lock(g_initLock);
  if (g_pApp == this && g_initState == InitState::kDone) g_initState = InitState::kReleased;
}

plat::ModuleHandle CWinApp::LoadAppLangResourceDLL() { return nullptr; }

void CWinApp::SetRegistryKey(const char* company) { m_strRegistryKey = company ? company : ""; }

CWinApp* AfxGetApp() { return g_pApp; }

CModuleStateScope::CModuleStateScope() {
  std::lock_guard<std::mutex> lock(g_initLock);
  if ((g_initState == InitState::kNone || g_initState == InitState::kReleased) && g_pApp) {
    g_initState = g_pApp->InitInstance() ? InitState::kDone : InitState::kFailed;
  }
  m_ok = g_initState == InitState::kDone;
}

void AfxShutdownApp() {
  std::lock_guard<std::mutex> lock(g_initLock);
  if ((g_initState == InitState::kDone || g_initState == InitState::kReleased) && g_pApp) g_pApp->ExitInstance();
  g_initState = InitState::kNone;
}

void AfxResetInitialisationForTest() {
  std::lock_guard<std::mutex> lock(g_initLock);
  g_initState = InitState::kNone;
}
