/*
 * Reads, writes, lists and deletes registry data below HKEY_CURRENT_USER through the ANSI calls.
 * Except for the key deletion, every function opens its key through OpenKey, does one job and
 * closes it again, so no handle outlives a call. Failure comes back as false or as a shortened
 * list, and the two readers then leave their output untouched.
 */
#include "platform/registry.h"

#include <windows.h>

namespace plat {
namespace {
// Opens (or creates) a key below HKEY_CURRENT_USER; the caller closes it.
HKEY OpenKey(const std::string& path, bool create, REGSAM access) {
  HKEY key = nullptr;
  LONG rc = create ? ::RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                       nullptr, &key, nullptr)
                   : ::RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, access, &key);
  return rc == ERROR_SUCCESS ? key : nullptr;
}
}  // namespace

// Asks twice: first for type and size, then for the data. With createKey a missing key is created,
// but the result is still false because a new key holds no value.
bool RegReadString(const std::string& keyPath, const std::string& value, std::string& out, bool createKey) {
  HKEY key = OpenKey(keyPath, createKey, KEY_READ | (createKey ? KEY_WRITE : 0));
  if (!key) return false;
  DWORD type = 0, size = 0;
  bool ok = false;
  if (::RegQueryValueExA(key, value.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size <= 1024 * 1024) {
    std::string buf(size + 1, '\0');
    DWORD got = size;
    if (::RegQueryValueExA(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&buf[0]), &got) ==
        ERROR_SUCCESS) {
      // For "abc" stored with its NUL, got is 4 here and the cut below leaves 3 characters.
      buf.resize(got < buf.size() ? got : buf.size());
      // The stored text ends at its first NUL (stored texts usually carry one).
      size_t nul = buf.find('\0');
      if (nul != std::string::npos) buf.resize(nul);
      out = buf;
      ok = true;
    }
  }
  ::RegCloseKey(key);
  return ok;
}

bool RegReadDword(const std::string& keyPath, const std::string& value, uint32_t& out, bool createKey) {
  HKEY key = OpenKey(keyPath, createKey, KEY_READ | (createKey ? KEY_WRITE : 0));
  if (!key) return false;
  DWORD type = 0, data = 0, size = sizeof data;
  bool ok = ::RegQueryValueExA(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof data;
  if (ok) out = data;
  ::RegCloseKey(key);
  return ok;
}

bool RegWriteString(const std::string& keyPath, const std::string& value, const std::string& text) {
  HKEY key = OpenKey(keyPath, true, KEY_WRITE);
  if (!key) return false;
  // The stored size counts the terminating NUL, so "abc" goes in as 4 bytes.
  bool ok = ::RegSetValueExA(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
  ::RegCloseKey(key);
  return ok;
}

bool RegWriteDword(const std::string& keyPath, const std::string& value, uint32_t number) {
  HKEY key = OpenKey(keyPath, true, KEY_WRITE);
  if (!key) return false;
  DWORD data = number;
  bool ok = ::RegSetValueExA(key, value.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) ==
            ERROR_SUCCESS;
  ::RegCloseKey(key);
  return ok;
}

bool RegDeleteValueOf(const std::string& keyPath, const std::string& value) {
  HKEY key = OpenKey(keyPath, false, KEY_WRITE);
  // Without the key there is no value to delete, which counts as success just like a missing value
  // below.
  if (!key) return true;
  LONG rc = ::RegDeleteValueA(key, value.c_str());
  ::RegCloseKey(key);
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

bool RegKeyExists(const std::string& keyPath) {
  HKEY key = OpenKey(keyPath, false, KEY_READ);
  if (!key) return false;
  ::RegCloseKey(key);
  return true;
}

std::vector<std::string> RegSubkeys(const std::string& keyPath) {
  std::vector<std::string> names;
  HKEY key = OpenKey(keyPath, false, KEY_READ);
  if (!key) return names;
  char name[261];
  for (DWORD i = 0;; ++i) {
    // Must be set anew each round: the call takes the buffer's capacity in len and returns the
    // name's length without its NUL.
    DWORD len = sizeof name;
    if (::RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, len);
  }
  ::RegCloseKey(key);
  return names;
}

bool RegDeleteLeafKey(const std::string& keyPath) {
  // The system refuses to delete a key that still has subkeys, so a tree has to be removed from
  // its leaves upwards.
  return ::RegDeleteKeyA(HKEY_CURRENT_USER, keyPath.c_str()) == ERROR_SUCCESS;
}
}  // namespace plat
