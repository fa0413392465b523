// Loading libraries by name and finding their entry points.
#pragma once
#include <string>

namespace plat {

using ModuleHandle = void*;

// Loads a library with the system's library search; null when it cannot be loaded.
ModuleHandle LoadModule(const char* name);
// The library of that name if the process has it loaded already, with one more reference held
// (give it back with ReleaseModule); null when it is not loaded. Never loads anything.
ModuleHandle FindLoadedModule(const char* name);
void* ModuleSymbol(ModuleHandle module, const char* name);
void ReleaseModule(ModuleHandle module);
// Full path of the module that holds this code (the data source file itself); empty on failure.
std::string OwnModulePath();

#ifndef _WIN32
// Portable build only: libraries are simulated; tests register the names and entry points that
// LoadModule and ModuleSymbol find.
namespace fake {
void RegisterModule(const std::string& name, const std::string& symbol, void* address);
// Marks a library (registered now if it was not) as loaded by the process before the source
// asked for it, so FindLoadedModule finds it; one the source loaded itself counts as loaded while
// a reference is held.
void MarkModuleLoaded(const std::string& name);
void ClearModules();
int LoadedCount();
// Replaces the path OwnModulePath answers (empty restores "/opt/talvo/pelvor.ds").
void SetOwnModulePath(const std::string& path);
}  // namespace fake
#endif

}  // namespace plat
