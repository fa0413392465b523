// Protection of secrets for the current Windows user (DPAPI). The portable build has no DPAPI:
// it passes the bytes through unchanged and exists for tests only.
#pragma once
#include <string>

namespace plat {
// Encrypts bytes so that only the current user on this machine can decrypt them; false on failure.
bool ProtectForUser(const std::string& plain, std::string& blob);
// Decrypts what ProtectForUser produced; false when the blob cannot be unprotected.
bool UnprotectForUser(const std::string& blob, std::string& plain);
}  // namespace plat
