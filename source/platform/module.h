// Loading libraries by name and finding their entry points.
#pragma once
#include <string>

namespace plat {

using ModuleHandle = void*;

// Loads a library with the system's library search; null when it cannot be loaded.
ModuleHandle LoadModule(const char* name);
void* ModuleSymbol(ModuleHandle module, const char* name);
void ReleaseModule(ModuleHandle module);
// Full path of the module that holds this code (the data source file itself); empty on failure.
std::string OwnModulePath();

#ifndef _WIN32
// Portable build only: libraries are simulated; tests register the names and entry points that
// LoadModule and ModuleSymbol find.
namespace fake {
void RegisterModule(const std::string& name, const std::string& symbol, void* address);
void ClearModules();
int LoadedCount();
// Replaces the path OwnModulePath answers (empty restores "/opt/talvo/pelvor.ds").
void SetOwnModulePath(const std::string& path);
}  // namespace fake
#endif

}  // namespace plat
