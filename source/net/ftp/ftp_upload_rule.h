// What an account may upload: which folder may be made, which file names may be stored there, how
// large one file may grow and how much of the disk must stay free. An empty rule allows any name
// anywhere in the home folder and no size limit of its own (the standalone receiver, tests).
#pragma once
#include <cstdint>
#include <string>

namespace ftp {

struct FtpUploadRule {
  // Virtual folder of the uploads ("/Talvo-Scans-1"); empty: no name rule at all.
  std::string strFolder;
  // Accepted names are strPrefix, kPageDigits decimal digits and ".tif" or ".jpg" (any case).
  std::string strPrefix;
  uint64_t nMaxFileBytes = 0;      // 0: no limit
  uint64_t nDiskReserveBytes = 0;  // 0: no check of the free space

  static constexpr unsigned kPageDigits = 4;

  bool HasNameRule() const { return !strFolder.empty(); }
  // Whether MKD of this virtual path is allowed: the upload folder only (any path without a rule).
  bool AllowsFolder(const std::string& virtualPath) const;
  // Whether STOR of this virtual path is allowed: a page name in the upload folder.
  bool AllowsFile(const std::string& virtualPath) const;
};

}  // namespace ftp
