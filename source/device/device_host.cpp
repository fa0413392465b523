/*
 * Builds a device text by passing its variable arguments to the resource formatter.
 */
#include "device/device_host.h"

#include <cstdarg>

#include "support/resource_format.h"

std::string IDeviceHost::FormatText(unsigned id, ...) {
  va_list args;
  va_start(args, id);
  std::string text = FormatResourceTextV(TextModule(), id, args);
  va_end(args);
  return text;
}
