// CFtpSession: paths inside the home folder (resolution, links) and the commands on folders and files
// (PWD, CWD, CDUP, MKD, RMD, DELE, RNFR, RNTO, SIZE, MDTM).
#include "net/ftp/ftp_session.h"

#include "net/ftp/ftp_listing.h"
#include "net/ftp/ftp_path.h"
#include "net/ftp/ftp_session_internal.h"

namespace ftp {
using namespace session_internal;

// Turns the client's path arguments into places below the account's home folder and runs the
// folder and file commands on them. Resolve is the gate: it combines the argument with m_strCwd,
// refuses bad paths and links, and only then yields the local path given to m_files. It answers
// the client itself on failure, so handlers simply return. RNFR and RNTO share m_strRenameFrom,
// which carries the source from one command to the next. An account must be logged in, because
// LocalOf reads its home folder without a check.
std::string CFtpSession::LocalOf(const std::string& virtualPath) const {
  return LocalPathOf(m_account->GetHomeUtf8(), virtualPath, m_files.Separator());
}

// Tests the path from the top down: for "/a/b/c" it queries "/a", "/a/b" and "/a/b/c" and stops at
// the first link. The last part counts too, so a command cannot act on a link itself.
bool CFtpSession::CrossesLink(const std::string& virtualPath) {
  std::string prefix;
  for (const std::string& part : SplitVirtualPath(virtualPath)) {
    prefix += '/';
    prefix += part;
    Entry entry;
    Status s = m_files.Query(LocalOf(prefix), entry);
    if (s != Status::kOk) return false;  // this and what follows does not exist (yet)
    if (entry.bLink) return true;
    if (!entry.bFolder) return false;    // a file in the middle: the operation itself fails
  }
  return false;
}

bool CFtpSession::Resolve(const std::string& arg, std::string& virtualPath, std::string& localPath) {
  FtpPathStatus s = ResolveFtpPath(m_strCwd, arg, virtualPath);
  if (s != FtpPathStatus::kOk) {
    m_host.Notify(kFtpEventRefused, std::string(s == FtpPathStatus::kOutside ? "path outside the home folder: "
                                                : s == FtpPathStatus::kTooLong ? "path too long: "
                                                                               : "unsafe name in path: ") +
                                        LoggableCommand(arg));
    Reply("550 Access denied.");
    return false;
  }
  if (CrossesLink(virtualPath)) {
    m_host.Notify(kFtpEventRefused, "path through a link: " + LoggableCommand(arg));
    Reply("550 Access denied.");
    return false;
  }
  localPath = LocalOf(virtualPath);
  return true;
}

void CFtpSession::CmdPwd(const FtpCommand&) {
  Reply("257 \"" + QuoteForReply(m_strCwd) + "\" is the current folder.");
}

void CFtpSession::CmdCwd(const FtpCommand& cmd) {
  std::string vpath, local;
  if (!Resolve(cmd.strArg, vpath, local)) return;
  Entry entry;
  if (m_files.Query(local, entry) != Status::kOk || !entry.bFolder || entry.bLink) {
    Reply("550 Failed to change folder.");
    return;
  }
  // The current folder changes only after the target is known to be an existing folder, so a
  // failed CWD leaves it as it was.
  m_strCwd = vpath;
  Reply("250 Folder successfully changed.");
}

void CFtpSession::CmdCdup(const FtpCommand&) {
  std::string vpath, local;
  if (!Resolve("..", vpath, local)) return;
  m_strCwd = vpath;
  Reply("200 Folder successfully changed.");
}

void CFtpSession::CmdMkd(const FtpCommand& cmd) {
  if (!Require(kFtpRightMakeFolder)) return;
  std::string vpath, local;
  if (!Resolve(cmd.strArg, vpath, local)) return;
  if (!m_account->GetUploadRule().AllowsFolder(vpath)) {
    m_host.Notify(kFtpEventRefused, "folder not allowed: " + LoggableCommand(vpath));
    Reply("550 Permission denied.");
    return;
  }
  // The home folder already exists, so it gets the same text as Status::kExists without a call to
  // the file system.
  if (vpath == "/") {
    Reply("550 A file or folder of that name exists.");
    return;
  }
  ReplyResult(m_files.MakeFolder(local), "257 \"" + QuoteForReply(vpath) + "\" created.");
}

void CFtpSession::CmdRmd(const FtpCommand& cmd) {
  if (!Require(kFtpRightRemoveFolder)) return;
  std::string vpath, local;
  if (!Resolve(cmd.strArg, vpath, local)) return;
  Entry entry;
  // The status runs through the checks below: each acts only while it is still kOk, so the first
  // failure decides the reply and nothing is removed.
  Status s = m_files.Query(local, entry);
  if (s == Status::kOk && !entry.bFolder) s = Status::kNotFolder;
  // The home folder and the current folder or one above it stay.
  if (s == Status::kOk && (vpath == "/" || m_strCwd == vpath || m_strCwd.compare(0, vpath.size() + 1, vpath + "/") == 0)) {
    // With the current folder "/a/b", removing "/a" compares the first three characters with "/a/"
    // and is denied. With "/ab" as the current folder they differ, so "/a" may go; the added slash
    // keeps names with a common beginning apart.
    s = Status::kDenied;
  }
  if (s == Status::kOk) s = m_files.RemoveFolder(local);
  ReplyResult(s, "250 Folder removed.");
}

void CFtpSession::CmdDele(const FtpCommand& cmd) {
  if (!Require(kFtpRightDeleteRename)) return;
  std::string vpath, local;
  if (!Resolve(cmd.strArg, vpath, local)) return;
  Entry entry;
  Status s = m_files.Query(local, entry);
  // Folders are left to RMD, which has its own right and protects the current folder.
  if (s == Status::kOk && entry.bFolder) s = Status::kIsFolder;
  if (s == Status::kOk) s = m_files.RemoveFile(local);
  ReplyResult(s, "250 File deleted.");
}

void CFtpSession::CmdRnfr(const FtpCommand& cmd) {
  if (!Require(kFtpRightDeleteRename)) return;
  std::string vpath, local;
  if (!Resolve(cmd.strArg, vpath, local)) return;
  Entry entry;
  Status s = m_files.Query(local, entry);
  if (s == Status::kOk && vpath == "/") s = Status::kDenied;
  if (s != Status::kOk) {
    Reply(MessageFor(s));
    return;
  }
  // Only the virtual path is remembered; nothing on disk changes until RNTO.
  m_strRenameFrom = vpath;
  Reply("350 Ready for RNTO.");
}

void CFtpSession::CmdRnto(const FtpCommand& cmd) {
  // The source is copied and cleared before any check, so one RNFR serves one RNTO. After a
  // refused or failed RNTO the client must send RNFR again.
  std::string from = m_strRenameFrom;
  m_strRenameFrom.clear();
  if (from.empty()) {
    Reply("503 RNFR required first.");
    return;
  }
  if (!Require(kFtpRightDeleteRename)) return;
  std::string vpath, local;
  if (!Resolve(cmd.strArg, vpath, local)) return;
  // A folder cannot move into itself; the home folder cannot be replaced.
  if (vpath == "/" || vpath.compare(0, from.size() + 1, from + "/") == 0) {
    // Moving "/a" to "/a/b" matches the prefix "/a/" and ends here, while "/ab" does not match and
    // goes on.
    Reply("550 Permission denied.");
    return;
  }
  // The source is checked again: it may have become a link since RNFR.
  if (CrossesLink(from)) {
    Reply("550 Access denied.");
    return;
  }
  // The source is turned into a local path only now, after the second link check; the target was
  // resolved above.
  ReplyResult(m_files.Rename(LocalOf(from), local), "250 Rename successful.");
}

void CFtpSession::CmdSize(const FtpCommand& cmd) {
  if (!Require(kFtpRightList)) return;
  std::string vpath, local;
  if (!Resolve(cmd.strArg, vpath, local)) return;
  Entry entry;
  Status s = m_files.Query(local, entry);
  if (s == Status::kOk && entry.bFolder) s = Status::kIsFolder;
  if (s != Status::kOk) {
    Reply(MessageFor(s));
    return;
  }
  Reply("213 " + std::to_string(entry.nSize));
}

void CFtpSession::CmdMdtm(const FtpCommand& cmd) {
  if (!Require(kFtpRightList)) return;
  std::string vpath, local;
  if (!Resolve(cmd.strArg, vpath, local)) return;
  Entry entry;
  Status s = m_files.Query(local, entry);
  if (s == Status::kOk && entry.bFolder) s = Status::kIsFolder;
  if (s != Status::kOk) {
    Reply(MessageFor(s));
    return;
  }
  Reply("213 " + FormatMdtm(entry.nModified));
}

}  // namespace ftp
