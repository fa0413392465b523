// Numbered text resources of the language resource library.
#pragma once
#include <string>

#include "platform/module.h"

namespace plat {
// Text resource id of the module; false when the module is null or has no such text.
bool LoadResourceText(ModuleHandle module, unsigned id, std::string& out);

#ifndef _WIN32
namespace fake {
// Portable build only: texts that LoadResourceText finds for any non-null module.
void SetResourceText(unsigned id, const std::string& text);
void ClearResourceTexts();
}  // namespace fake
#endif
}  // namespace plat
