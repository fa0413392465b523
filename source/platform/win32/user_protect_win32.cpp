/*
 * Encrypts and decrypts byte strings with the Windows data protection API, tied to the current
 * user. Both directions share Run, which copies the result out and then wipes and frees the buffer
 * the system allocated.
 */
#include "platform/user_protect.h"

#include <windows.h>
#include <wincrypt.h>

namespace plat {
namespace {
bool Run(bool protect, const std::string& in, std::string& out) {
  DATA_BLOB input{static_cast<DWORD>(in.size()), reinterpret_cast<BYTE*>(const_cast<char*>(in.data()))};
  DATA_BLOB output{};
  // With the UI forbidden the call fails where it would otherwise have to show a prompt.
  BOOL ok = protect ? ::CryptProtectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)
                    : ::CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                           &output);
  if (!ok) return false;
  out.assign(reinterpret_cast<const char*>(output.pbData), output.cbData);
  ::SecureZeroMemory(output.pbData, output.cbData);
  ::LocalFree(output.pbData);
  return true;
}
}  // namespace

bool ProtectForUser(const std::string& plain, std::string& blob) { return Run(true, plain, blob); }
bool UnprotectForUser(const std::string& blob, std::string& plain) { return Run(false, blob, plain); }
}  // namespace plat
