/*
 * Loads a template through a byte buffer in one size-capped read; text is assigned only on
 * success, so a failure leaves it unchanged.
 */
#include "device/request_templates.h"

#include <cstdint>
#include <vector>

#include "platform/file_read.h"

namespace {
constexpr uint64_t kMaxTemplateBytes = 1024 * 1024;
}

bool ReadRequestTemplate(const std::string& path, std::string& text) {
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(path, bytes, kMaxTemplateBytes) || bytes.empty()) return false;
  text.assign(bytes.begin(), bytes.end());
  return true;
}
