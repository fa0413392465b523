/*
 * Counts the numbered copies of the data source file by reducing a path to its base name and
 * probing successive numbers through an existence test the caller supplies.
 */
#include "config/unit_count.h"

#include <cstdint>

#include "platform/module.h"
#include "platform/paths.h"

int CountUnitCopies(const std::string& dataSourcePath, const std::function<bool(const std::string&)>& fileExists) {
  static const std::string kExtension = ".ds";
  std::string base = dataSourcePath;
  if (base.size() >= kExtension.size() && base.compare(base.size() - kExtension.size(), kExtension.size(), kExtension) == 0) {
    base.resize(base.size() - kExtension.size());
  }
  while (!base.empty() && base.back() >= '0' && base.back() <= '9') base.pop_back();
  int count = 1;
  for (int n = 2; n <= kMaxUnits; ++n) {
    // The first gap ends the count: with copies 2, 3 and 5 present, the result is 3.
    if (!fileExists(base + std::to_string(n) + kExtension)) break;
    count = n;
  }
  return count;
}

int CountUnits() {
  std::string path = plat::OwnModulePath();
  if (path.empty()) return 1;
  return CountUnitCopies(path, [](const std::string& candidate) {
    uint64_t size = 0;
    return plat::FileSize(candidate, size);
  });
}
