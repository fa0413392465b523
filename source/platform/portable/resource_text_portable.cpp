/*
 * Serves resource texts from a table that tests fill by id.
 */
#include "platform/resource_text.h"

#include <map>

namespace plat {
namespace {
std::map<unsigned, std::string> g_texts;
}

// The module only has to be non-null; the same texts answer for every module. out changes only on
// success.
bool LoadResourceText(ModuleHandle module, unsigned id, std::string& out) {
  if (!module) return false;
  auto it = g_texts.find(id);
  if (it == g_texts.end()) return false;
  out = it->second;
  return true;
}

namespace fake {
void SetResourceText(unsigned id, const std::string& text) { g_texts[id] = text; }
void ClearResourceTexts() { g_texts.clear(); }
}  // namespace fake
}  // namespace plat
