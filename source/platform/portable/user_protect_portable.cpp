#include "platform/user_protect.h"

namespace plat {
// Tests only: no protection at all.
bool ProtectForUser(const std::string& plain, std::string& blob) {
  blob = plain;
  return true;
}
bool UnprotectForUser(const std::string& blob, std::string& plain) {
  plain = blob;
  return true;
}
}  // namespace plat
