/*
 * Imitates a registry as an in-memory tree of keys and typed values. The tree is stored flat: each
 * key's full lower-case path indexes its values, and parent and child are told apart by path
 * prefixes alone. A second map keeps the spelling used at creation for listing. Every public call
 * holds one lock for its whole duration, so each is atomic towards other threads.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace plat {
namespace {
// isDword tells which of text and number counts; the other may still hold an older value.
struct Value {
  bool isDword = false;
  std::string text;
  uint32_t number = 0;
};
// Key paths compare without regard to case, as registry paths do.
std::string Norm(const std::string& path) {
  std::string s = path;
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
// Guards both maps. It is not recursive, so code that holds it calls CreateKeyLocked and not the
// public functions.
std::mutex g_lock;
std::map<std::string, std::map<std::string, Value>> g_keys;  // normalised path -> values
// Has the same set of paths as g_keys; creating and deleting must change both.
std::map<std::string, std::string> g_names;                  // normalised path -> path as created

// The caller holds g_lock. For A\B\C it adds A, then A\B, then A\B\C.
void CreateKeyLocked(const std::string& path) {
  // Every parent exists too.
  for (size_t at = 0;; ++at) {
    at = path.find('\\', at);
    std::string part = path.substr(0, at);
    std::string n = Norm(part);
    // A key that exists keeps its values and its first spelling.
    if (!g_keys.count(n)) {
      g_keys[n];
      g_names[n] = part;
    }
    // No backslash was left, so part was the whole path.
    if (at == std::string::npos) break;
  }
}
}  // namespace

bool RegReadString(const std::string& keyPath, const std::string& value, std::string& out, bool createKey) {
  std::lock_guard<std::mutex> lock(g_lock);
  // The key stays created even when the value is then missing and the read returns false.
  if (createKey) CreateKeyLocked(keyPath);
  auto k = g_keys.find(Norm(keyPath));
  if (k == g_keys.end()) return false;
  auto v = k->second.find(Norm(value));
  // Types are not converted: a number read as text counts as missing, and out is unchanged.
  if (v == k->second.end() || v->second.isDword) return false;
  out = v->second.text;
  return true;
}

bool RegReadDword(const std::string& keyPath, const std::string& value, uint32_t& out, bool createKey) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (createKey) CreateKeyLocked(keyPath);
  auto k = g_keys.find(Norm(keyPath));
  if (k == g_keys.end()) return false;
  auto v = k->second.find(Norm(value));
  if (v == k->second.end() || !v->second.isDword) return false;
  out = v->second.number;
  return true;
}

bool RegWriteString(const std::string& keyPath, const std::string& value, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_lock);
  CreateKeyLocked(keyPath);
  Value& v = g_keys[Norm(keyPath)][Norm(value)];
  v.isDword = false;
  // Text ends at its first NUL, as a C string does; without one, find gives npos and all of it is
  // kept.
  v.text = text.substr(0, text.find('\0'));
  return true;
}

bool RegWriteDword(const std::string& keyPath, const std::string& value, uint32_t number) {
  std::lock_guard<std::mutex> lock(g_lock);
  CreateKeyLocked(keyPath);
  Value& v = g_keys[Norm(keyPath)][Norm(value)];
  v.isDword = true;
  v.number = number;
  return true;
}

bool RegDeleteValueOf(const std::string& keyPath, const std::string& value) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto k = g_keys.find(Norm(keyPath));
  if (k != g_keys.end()) k->second.erase(Norm(value));
  // Succeeds as well when the key or the value was not there.
  return true;
}

bool RegKeyExists(const std::string& keyPath) {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_keys.count(Norm(keyPath)) != 0;
}

std::vector<std::string> RegSubkeys(const std::string& keyPath) {
  std::lock_guard<std::mutex> lock(g_lock);
  std::vector<std::string> names;
  std::string prefix = Norm(keyPath) + "\\";
  for (auto& k : g_keys) {
    // Below "a\", the key "a\b" is listed but "a\b\c" is not, since another backslash follows the
    // prefix.
    if (k.first.compare(0, prefix.size(), prefix) == 0 && k.first.find('\\', prefix.size()) == std::string::npos) {
      const std::string& shown = g_names[k.first];
      // The prefix length fits the original spelling too, because Norm changes bytes one for one.
      names.push_back(shown.substr(prefix.size()));
    }
  }
  return names;
}

bool RegDeleteLeafKey(const std::string& keyPath) {
  std::lock_guard<std::mutex> lock(g_lock);
  std::string n = Norm(keyPath);
  if (!g_keys.count(n)) return false;
  // The trailing backslash keeps a sibling such as "ab" from passing for a subkey of "a".
  std::string prefix = n + "\\";
  for (auto& k : g_keys) {
    if (k.first.compare(0, prefix.size(), prefix) == 0) return false;  // has subkeys
  }
  g_keys.erase(n);
  g_names.erase(n);
  return true;
}

namespace fake {
void ClearRegistry() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_keys.clear();
  g_names.clear();
}
}  // namespace fake
}  // namespace plat
