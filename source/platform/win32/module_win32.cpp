#include "platform/module.h"

#include <windows.h>

namespace plat {
namespace {
// Any address inside this module identifies it.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThisModule), &module);
  return module;
}
}  // namespace

ModuleHandle LoadModule(const char* name) { return ::LoadLibraryA(name); }

ModuleHandle FindLoadedModule(const char* name) {
  // Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the reference is taken in the same step
  // as the look-up, so the module cannot go away in between.
  HMODULE module = nullptr;
  if (!name || !::GetModuleHandleExA(0, name, &module)) return nullptr;
  return module;
}

void* ModuleSymbol(ModuleHandle module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void ReleaseModule(ModuleHandle module) {
  if (module) ::FreeLibrary(static_cast<HMODULE>(module));
}

std::string OwnModulePath() {
  char path[MAX_PATH];
  DWORD n = ::GetModuleFileNameA(ThisModule(), path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::string(path, n);
}
}  // namespace plat
