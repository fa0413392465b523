// Paths of the FTP receiver. A client sees its account's home folder as "/"; every path it sends is
// resolved lexically against its current folder into such a virtual path, and only names that are safe
// on every platform are allowed, so that no path can lead outside the home folder.
#pragma once
#include <string>
#include <vector>

namespace ftp {

constexpr size_t kMaxNameLength = 255;     // one path component
constexpr size_t kMaxVirtualPath = 1024;   // a whole virtual path

enum class FtpPathStatus {
  kOk,
  kOutside,   // ".." above the home folder
  kBadName,   // a component that is not a safe name (drive, stream, device, wildcard, control char...)
  kTooLong,
};

// Resolves `arg` (absolute from the home folder when it starts with '/' or '\', else relative to
// `cwd`) into a normalised virtual path: "/" or "/a/b". Both separators are accepted; empty and "."
// components are skipped. `cwd` must itself be a normalised virtual path.
FtpPathStatus ResolveFtpPath(const std::string& cwd, const std::string& arg, std::string& out);

// Whether one path component may name a file or folder: not empty, at most kMaxNameLength bytes,
// no control characters, none of  \ / : * ? " < > |  (drive letters and alternate data streams need
// ':'), no trailing dot or space (Windows drops them), not "." or "..", and not a DOS device name
// (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, CLOCK$, also with an extension).
bool IsSafeFtpName(const std::string& name);

// The components of a normalised virtual path ("/" has none).
std::vector<std::string> SplitVirtualPath(const std::string& path);

// The last component of a virtual path ("" for "/").
std::string VirtualBaseName(const std::string& path);

// The parent of a virtual path ("/" for "/" and for "/a").
std::string VirtualParent(const std::string& path);

// Joins a virtual path below a local home folder with the given separator.
std::string LocalPathOf(const std::string& home, const std::string& virtualPath, char separator);

// A path as it goes into a reply: double quotes doubled (RFC 959 257 replies), line ends removed.
std::string QuoteForReply(const std::string& path);

}  // namespace ftp
