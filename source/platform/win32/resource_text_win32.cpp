#include "platform/resource_text.h"

#include <windows.h>

namespace plat {
bool LoadResourceText(ModuleHandle module, unsigned id, std::string& out) {
  if (!module) return false;
  // With a zero length LoadString hands out a read-only pointer to the text itself, so texts of
  // any length load whole (they are stored as UTF-16 and converted to the ANSI code page here).
  const wchar_t* text = nullptr;
  int n = ::LoadStringW(static_cast<HINSTANCE>(module), id, reinterpret_cast<LPWSTR>(&text), 0);
  if (n <= 0 || !text) return false;
  int bytes = ::WideCharToMultiByte(CP_ACP, 0, text, n, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  out.assign(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text, n, &out[0], bytes, nullptr, nullptr);
  return true;
}
}  // namespace plat
