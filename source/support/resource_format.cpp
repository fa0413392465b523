/*
 * Loads a text and formats it into a fixed buffer; a failed load or a formatting error gives an
 * empty string.
 */
#include "support/resource_format.h"

#include <cstdio>

#include "platform/resource_text.h"

std::string FormatResourceTextV(plat::ModuleHandle module, unsigned id, va_list args) {
  constexpr size_t kMaxFormattedText = 399;
  std::string format;
  if (!plat::LoadResourceText(module, id, format)) return {};
  char buf[kMaxFormattedText + 1];
  int n = std::vsnprintf(buf, sizeof buf, format.c_str(), args);
  if (n < 0) return {};
  return buf;
}
