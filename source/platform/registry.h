// Values and keys below HKEY_CURRENT_USER (Windows: the real registry; portable build: an
// in-memory tree, for tests only). Key paths use backslashes, e.g.
// "Software\\Talvo Corporation\\Talvo Document Scan\\Unit1".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Reads a REG_SZ (or REG_EXPAND_SZ) value. With createKey the key is created when missing.
// False when the key or value is missing or has another type.
bool RegReadString(const std::string& keyPath, const std::string& value, std::string& out, bool createKey);
// Reads a REG_DWORD value.
bool RegReadDword(const std::string& keyPath, const std::string& value, uint32_t& out, bool createKey);
bool RegWriteString(const std::string& keyPath, const std::string& value, const std::string& text);
bool RegWriteDword(const std::string& keyPath, const std::string& value, uint32_t number);
// Deletes one value; a missing value is no error.
bool RegDeleteValueOf(const std::string& keyPath, const std::string& value);
// Whether the key exists.
bool RegKeyExists(const std::string& keyPath);
// Names of the key's direct subkeys (empty when the key is missing).
std::vector<std::string> RegSubkeys(const std::string& keyPath);
// Deletes a key that has no subkeys (its values go with it).
bool RegDeleteLeafKey(const std::string& keyPath);

#ifndef _WIN32
namespace fake {
void ClearRegistry();
}  // namespace fake
#endif

}  // namespace plat
