/*
 * Converts credentials between plain text and their stored form. ProtectCredential encrypts
 * through Protect, encodes the blob as base64 and puts the marker in front; ReadCredential uses
 * that marker to choose between undoing these steps and undoing the legacy scramble. A protector
 * set for tests replaces only the protecting side, while reading still goes to the platform call.
 */
#include "config/credentials.h"

#include <cstring>

#include "net/base64.h"
#include "platform/user_protect.h"
#include "support/log.h"

namespace {
// Fixed for every build that reads the same registry.
constexpr char kScrambleKey[] = "271828182";

CredentialProtector& TestProtector() {
  static CredentialProtector protector;
  return protector;
}

bool Protect(const std::string& plain, std::string& blob) {
  if (const CredentialProtector& protector = TestProtector()) return protector(plain, blob);
  return plat::ProtectForUser(plain, blob);
}
}  // namespace

void SetCredentialProtectorForTest(CredentialProtector protector) { TestProtector() = std::move(protector); }

bool CanProtectCredential(const std::string& plain) {
  std::string blob;
  return plain.empty() || Protect(plain, blob);
}

std::string ScrambleText(const std::string& text) {
  std::string out(text.c_str());  // up to the first NUL
  // The key has nine digits, so i % 9 never reaches its terminating NUL. A masked digit lies
  // between 0x10 and 0x19, so the XOR changes every character but leaves its top three bits alone.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ (kScrambleKey[i % 9] & 0x1f));
  return out;
}

std::string ProtectCredential(const std::string& plain) {
  if (plain.empty()) return {};
  std::string blob;
  if (!Protect(plain, blob)) {
    // Never fall back to storing the secret in a readable form.
    LogMessage("Credential could not be protected; it is not stored.\n");
    return {};
  }
  return kProtectedMarker + Base64Encode(blob);
}

std::string ReadCredential(const std::string& stored, const char* context) {
  size_t markerLength = std::strlen(kProtectedMarker);
  // A value shorter than the marker compares as different and takes the legacy path, where an
  // empty one stays empty.
  if (stored.compare(0, markerLength, kProtectedMarker) != 0) return ScrambleText(stored);
  std::string blob, plain;
  if (!Base64Decode(stored.substr(markerLength), blob) || !plat::UnprotectForUser(blob, plain)) {
    LogMessage("Stored credential %s could not be unprotected; it reads as empty.\n", context);
    return {};
  }
  return plain;
}
