// Random bytes from the system's cryptographic generator.
#pragma once
#include <cstddef>
#include <string>

namespace plat {
// Fills buffer with size random bytes; false when the system's generator failed.
bool CryptoRandomBytes(void* buffer, size_t size);
}  // namespace plat
