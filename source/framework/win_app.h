// The application object of a library built on our small framework: one instance per loaded
// library, instance initialisation on first use and exit at unload, the language resource module.
#pragma once
#include <string>

#include "platform/module.h"

class CWinApp {
 public:
  explicit CWinApp(const char* appName);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Framework initialisation: makes the module returned by LoadAppLangResourceDLL the source of
  // every resource. Returns false when the library cannot be used.
  virtual bool InitInstance();
  // Framework exit at unload: frees nothing (the loader lock is held); a language resource module
  // still held is left to the process. Returns the exit code.
  virtual int ExitInstance();
  // Frees the language resource module now, outside the loader lock, and lets the next exported
  // call run InitInstance again (which loads it again).
  void ReleaseResourceModule();
  // Hook: the language resource module, or null for none.
  virtual plat::ModuleHandle LoadAppLangResourceDLL();

  // The profile functions read and write under Software\<registry key>\<application name>.
  void SetRegistryKey(const char* company);

  const std::string& AppName() const { return m_strAppName; }
  const std::string& RegistryKey() const { return m_strRegistryKey; }
  plat::ModuleHandle ResourceModule() const { return m_hLangResourceDLL; }

 protected:
  std::string m_strAppName;
  std::string m_strRegistryKey;
  plat::ModuleHandle m_hLangResourceDLL = nullptr;
};

// The library's application object (null before construction and after destruction).
CWinApp* AfxGetApp();

// Module state at an exported entry point: runs the application object's instance initialisation
// on the first call into the library (never under the loader lock), so that every call sees an
// initialised object. Returns false when initialisation failed; callers then fail the call.
class CModuleStateScope {
 public:
  CModuleStateScope();
  bool ok() const { return m_ok; }

 private:
  bool m_ok;
};

// Called when the library is unloaded: runs ExitInstance if InitInstance ran.
void AfxShutdownApp();
// Tests only: forget that initialisation ran, so the next scope runs it again.
void AfxResetInitialisationForTest();
