#include "device/device_host.h"

#include <cstdarg>
#include <cstdio>

#include "platform/resource_text.h"

namespace {
// The longest text a formatted message may have.
constexpr size_t kMaxFormattedText = 399;
}  // namespace

std::string IDeviceHost::FormatText(unsigned id, ...) {
  std::string format;
  if (!plat::LoadResourceText(TextModule(), id, format)) return {};
  char buf[kMaxFormattedText + 1];
  va_list args;
  va_start(args, id);
  int n = std::vsnprintf(buf, sizeof buf, format.c_str(), args);
  va_end(args);
  if (n < 0) return {};
  return buf;
}
