// Stored form of credentials (user names and passwords) in the unit store.
//
// Values are written protected for the current user: the marker "dpapi:" followed by the base64
// text of a DPAPI blob, in the same REG_SZ value. Values written by older builds hold the
// character-wise scramble and are still read.
#pragma once
#include <functional>
#include <string>

// The legacy scramble: character i XORed with the low five bits of key digit (i mod 9). Symmetric;
// the text's length is its length up to the first NUL.
std::string ScrambleText(const std::string& text);

// The stored form of a plain credential (empty stays empty).
std::string ProtectCredential(const std::string& plain);
// Whether the credential can be stored protected (empty ones always can). A dialog asks this before
// it saves, so that a credential that cannot be protected is never stored empty without a word.
bool CanProtectCredential(const std::string& plain);
// Tests only: replaces the protection for the current user (an empty function restores it).
using CredentialProtector = std::function<bool(const std::string& plain, std::string& blob)>;
void SetCredentialProtectorForTest(CredentialProtector protector);

// The plain credential of a stored value: protected form, or else the legacy scramble. A protected
// value that cannot be unprotected (another user, another machine, damaged) reads as empty and is
// logged without the value; what names it is given in context.
std::string ReadCredential(const std::string& stored, const char* context);

constexpr const char* kProtectedMarker = "dpapi:";
