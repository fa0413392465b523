/*
 * Stands in for the system's module loader with a table of registered names and symbols. Tests
 * fill the table first; loading or finding a module then returns a handle to its entry, and
 * symbols are looked up through that handle.
 */
#include "platform/module.h"

#include <map>
#include <string>

namespace plat {
namespace {
struct FakeModule {
  std::map<std::string, void*> symbols;
  // Open references: LoadModule and FindLoadedModule each add one, ReleaseModule takes one away.
  int loads = 0;
  bool loadedByProcess = false;
};
std::map<std::string, FakeModule> g_modules;
std::string g_ownPath;
}  // namespace

ModuleHandle LoadModule(const char* name) {
  auto it = g_modules.find(name ? name : "");
  if (it == g_modules.end()) return nullptr;
  ++it->second.loads;
  // The handle is the address of the map entry. Adding other modules does not move it, but
  // ClearModules ends it.
  return &it->second;
}

// Finds a module only if it is marked as loaded or still has references. Success adds a reference,
// which the caller must release too.
ModuleHandle FindLoadedModule(const char* name) {
  auto it = g_modules.find(name ? name : "");
  if (it == g_modules.end() || (!it->second.loadedByProcess && it->second.loads == 0)) return nullptr;
  ++it->second.loads;
  return &it->second;
}

void* ModuleSymbol(ModuleHandle module, const char* name) {
  if (!module || !name) return nullptr;
  auto* m = static_cast<FakeModule*>(module);
  auto it = m->symbols.find(name);
  return it == m->symbols.end() ? nullptr : it->second;
}

void ReleaseModule(ModuleHandle module) {
  if (module) --static_cast<FakeModule*>(module)->loads;
}

std::string OwnModulePath() { return g_ownPath.empty() ? "/opt/talvo/pelvor.ds" : g_ownPath; }

namespace fake {
void RegisterModule(const std::string& name, const std::string& symbol, void* address) {
  g_modules[name].symbols[symbol] = address;
}
void MarkModuleLoaded(const std::string& name) { g_modules[name].loadedByProcess = true; }
void ClearModules() { g_modules.clear(); }
void SetOwnModulePath(const std::string& path) { g_ownPath = path; }
// Sums the references over all modules, so a balanced caller brings it back to its earlier value.
int LoadedCount() {
  int n = 0;
  for (auto& m : g_modules) n += m.second.loads;
  return n;
}
}  // namespace fake
}  // namespace plat
