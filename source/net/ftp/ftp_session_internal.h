// Helpers shared by the files of CFtpSession: short names for the file system's types, reply text
// for file system outcomes, and the argument clean-up of command handlers.
#pragma once
#include <cctype>
#include <string>

#include "net/ftp/ftp_file_system.h"

namespace ftp {
namespace session_internal {

using Status = IFtpFileSystem::Status;
using Entry = IFtpFileSystem::Entry;
using WriteMode = IFtpFileSystem::WriteMode;

inline std::string Upper(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

inline std::string Trim(const std::string& text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  size_t e = text.find_last_not_of(' ');
  return text.substr(b, e - b + 1);
}

// The 550 reply for a failed file system operation.
inline const char* MessageFor(Status s) {
  switch (s) {
    case Status::kNotFound: return "550 No such file or folder.";
    case Status::kExists: return "550 A file or folder of that name exists.";
    case Status::kNotEmpty: return "550 Folder not empty.";
    case Status::kDenied: return "550 Permission denied.";
    case Status::kIsFolder: return "550 That is a folder.";
    case Status::kNotFolder: return "550 Not a folder.";
    case Status::kIsLink:
    case Status::kBadName: return "550 Access denied.";
    default: return "550 Requested action not taken.";
  }
}

}  // namespace session_internal
}  // namespace ftp
