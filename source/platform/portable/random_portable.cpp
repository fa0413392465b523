/*
 * Fills a buffer from the kernel's random generator with getrandom.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace plat {
bool CryptoRandomBytes(void* buffer, size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t n = ::getrandom(p, size, 0);
    if (n < 0) {
      // A signal interrupted the call before it gave any bytes, so it is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // getrandom may return fewer bytes than asked for; the loop fetches the rest.
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
}  // namespace plat
