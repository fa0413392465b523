/*
 * Fills the buffer from the system's preferred generator, in chunks because BCryptGenRandom takes
 * a 32-bit length and size_t can be wider; zero bytes succeed at once.
 */
#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>

namespace plat {
bool CryptoRandomBytes(void* buffer, size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ULONG chunk = size > 0x10000000u ? 0x10000000u : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    p += chunk;
    size -= chunk;
  }
  return true;
}
}  // namespace plat
