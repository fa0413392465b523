// CFtpSession: transfer settings (TYPE, MODE, STRU, REST, ALLO), uploads (STOR, APPE, STOU) with the
// account's name, size and free disk rules, RETR, and the listings (LIST, NLST).
#include "net/ftp/ftp_session.h"

#include <algorithm>

#include "net/ftp/ftp_limits.h"
#include "net/ftp/ftp_listing.h"
#include "net/ftp/ftp_path.h"
#include "net/ftp/ftp_session_internal.h"

namespace ftp {
using namespace session_internal;
namespace {

// A REST offset: decimal digits only, small enough for a signed 64-bit file offset.
bool ParseOffset(const std::string& text, uint64_t& value) {
  // The largest 18-digit value, 999999999999999999, is below 2^63, so the loop cannot overflow.
  // Leading zeros count towards the 18. An empty text, a sign or an inner space fails, and the
  // value must not be used then.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + static_cast<uint64_t>(ch - '0');
  }
  return true;
}

}  // namespace

void CFtpSession::CmdType(const FtpCommand& cmd) {
  std::string type = Upper(Trim(cmd.strArg));
  // The text is matched whole after trimming and upper-casing, so "l 8" is accepted but "L 8" with
  // two spaces inside gets 504.
  if (type == "I" || type == "L 8") {
    m_bBinary = true;
    Reply("200 Switching to Binary mode.");
  } else if (type == "A" || type == "A N") {
    m_bBinary = false;
    Reply("200 Switching to ASCII mode.");
  } else {
    Reply("504 Command not implemented for that parameter.");
  }
}

// Stream mode is the only one accepted, so there is no state to keep.
void CFtpSession::CmdMode(const FtpCommand& cmd) {
  if (Upper(Trim(cmd.strArg)) == "S") {
    Reply("200 Mode set to S.");
  } else {
    Reply("504 Command not implemented for that parameter.");
  }
}

void CFtpSession::CmdStru(const FtpCommand& cmd) {
  if (Upper(Trim(cmd.strArg)) == "F") {
    Reply("200 Structure set to F.");
  } else {
    Reply("504 Command not implemented for that parameter.");
  }
}

void CFtpSession::CmdRest(const FtpCommand& cmd) {
  uint64_t offset = 0;
  if (!ParseOffset(Trim(cmd.strArg), offset)) {
    Reply("501 Syntax error in parameters or arguments.");
    return;
  }
  // The offset waits for the next STOR, APPE, STOU or RETR, each of which clears it. It cannot be
  // compared with a file size here, because the file is not named yet.
  m_nRestOffset = offset;
  Reply("350 Restarting at " + std::to_string(offset) + ". Send STOR or RETR.");
}

void CFtpSession::CmdAllo(const FtpCommand&) { Reply("202 No storage allocation necessary."); }

void CFtpSession::CmdStor(const FtpCommand& cmd) { StoreFile(cmd, StoreKind::kStore); }
void CFtpSession::CmdAppe(const FtpCommand& cmd) { StoreFile(cmd, StoreKind::kAppend); }
void CFtpSession::CmdStou(const FtpCommand& cmd) { StoreFile(cmd, StoreKind::kUnique); }

// Runs all three upload commands along one path: check the rights and rules, open the file, check
// the disk, send 150, open the data connection, copy, then keep or remove the file and answer. The
// file is opened before the 150 reply so that a file error is reported before the client is told
// to send.
void CFtpSession::StoreFile(const FtpCommand& cmd, StoreKind kind) {
  // Only STOR uses the offset. It is cleared before any check, so a refused command cannot pass it
  // on to a later transfer.
  uint64_t offset = kind == StoreKind::kStore ? m_nRestOffset : 0;
  m_nRestOffset = 0;
  if (!Require(kFtpRightStore)) return;
  if (m_dataMode == DataMode::kNone) {
    Reply("425 Use PORT, PASV, EPRT or EPSV first.");
    return;
  }
  // The rule is copied once, so the whole upload is judged by the same limits.
  const FtpUploadRule rule = m_account->GetUploadRule();
  std::string vpath, local;
  std::unique_ptr<IFtpFile> file;
  Status s = Status::kOk;
  WriteMode mode = WriteMode::kTruncate;
  if (rule.HasNameRule()) {
    // Only whole page files under their own names: no unique names, appends or restarts.
    if (kind == StoreKind::kStore && !Resolve(cmd.strArg, vpath, local)) return;
    // The tests for kind and offset stand before AllowsFile because the path is resolved only for
    // STOR; for the other kinds it is still empty.
    if (kind != StoreKind::kStore || offset != 0 || !rule.AllowsFile(vpath)) {
      m_host.Notify(kFtpEventRefused, "file name not allowed: " + LoggableCommand(cmd.strArg));
      Reply("553 File name not allowed.");
      return;
    }
  }
  if (kind == StoreKind::kUnique) {
    mode = WriteMode::kCreateNew;
    // Starting as kExists lets the loop begin, and each kExists moves on to the next number. If
    // upload-1 and upload-2 are taken, the third round tries upload-3. When all 999 are taken the
    // status stays kExists and the client gets a 550. The client's argument plays no part in the
    // name.
    s = Status::kExists;
    for (unsigned i = 1; i <= 999 && s == Status::kExists; ++i) {
      std::string name = "upload-" + std::to_string(i);
      if (!Resolve(name, vpath, local)) return;
      s = m_files.OpenWrite(local, mode, 0, file);
    }
  } else {
    if (!Resolve(cmd.strArg, vpath, local)) return;
    Entry entry;
    Status existing = m_files.Query(local, entry);
    if (existing == Status::kOk && entry.bFolder) {
      Reply("550 That is a folder.");
      return;
    }
    if (kind == StoreKind::kAppend) {
      mode = WriteMode::kAppend;
    } else if (offset > 0) {
      // An offset equal to the size is allowed and continues at the end: for a file of 1000 bytes,
      // 1000 is accepted and 1001 gets 554.
      if (existing != Status::kOk || offset > entry.nSize) {
        Reply("554 Restart position beyond the end of the file.");
        return;
      }
      mode = WriteMode::kAt;
    }
    s = m_files.OpenWrite(local, mode, offset, file);
  }
  if (s != Status::kOk) {
    Reply(MessageFor(s));
    return;
  }
  // Only a file this command created or emptied is removed again when the upload fails.
  const bool removeOnFailure = mode == WriteMode::kTruncate || mode == WriteMode::kCreateNew;
  const std::string folder = LocalOf(VirtualParent(vpath));
  if (!EnoughFreeSpace(rule, folder)) {
    // The file is closed before it is removed, since some platforms refuse to delete an open file.
    file->Close();
    if (removeOnFailure) m_files.RemoveFile(local);
    m_host.Notify(kFtpEventRefused, "not enough free disk space for " + local);
    Reply("552 Not enough free disk space.");
    return;
  }
  m_host.Notify(kFtpEventUpload, local);
  // STOU tells the client the chosen name, which it could not know otherwise.
  Reply(kind == StoreKind::kUnique ? "150 FILE: " + VirtualBaseName(vpath) : std::string("150 Ok to send data."));
  std::unique_ptr<IFtpDataConnection> data = OpenDataConnection();
  if (!data) {
    file->Close();
    if (removeOnFailure) m_files.RemoveFile(local);
    m_host.Notify(kFtpEventUploadFailed, local);
    Reply("425 Can't open data connection.");
    return;
  }
  // The buffer belongs to the session and only grows here, so later uploads and downloads reuse
  // it.
  if (m_buffer.size() < m_nBufferSize) m_buffer.resize(m_nBufferSize);
  long long n = 0;
  bool written = true;
  const char* cutOff = nullptr;  // the 552 reply when a limit stopped the upload
  // This is the length the file will have, not the bytes received, so the size limit covers
  // restarts and appends too. Appending to a file of 900 bytes under a limit of 1000 leaves room
  // for 100 more.
  uint64_t size = mode == WriteMode::kAt ? offset : 0;
  if (mode == WriteMode::kAppend) {
    Entry entry;
    if (m_files.Query(local, entry) == Status::kOk) size = entry.nSize;
  }
  uint64_t nextSpaceCheck = kFreeSpaceCheckBytes;
  uint64_t nextDataNotice = size + kUploadDataNoticeBytes;
  for (;;) {
    n = data->Receive(m_buffer.data(), m_buffer.size());
    // Zero is the orderly end and a negative value any other end; n outlives the loop because the
    // result is decided from it below.
    if (n <= 0) break;
    size += static_cast<uint64_t>(n);
    // Checked before the write, so the block that would pass the limit never reaches the file.
    // Reaching the limit exactly is allowed.
    if (rule.nMaxFileBytes != 0 && size > rule.nMaxFileBytes) {
      cutOff = "552 File too large; upload stopped.";
      break;
    }
    if (size >= nextSpaceCheck) {
      // The next check is counted from the current size, so a block that jumps far past the mark
      // causes one check, not several.
      nextSpaceCheck = size + kFreeSpaceCheckBytes;
      if (!EnoughFreeSpace(rule, folder)) {
        cutOff = "552 Not enough free disk space; upload stopped.";
        break;
      }
    }
    if (!file->Write(m_buffer.data(), static_cast<size_t>(n))) {
      written = false;
      break;
    }
    if (size >= nextDataNotice) {
      // What is written so far may be read already (a page decoded while it arrives).
      nextDataNotice = size + kUploadDataNoticeBytes;
      m_host.Notify(kFtpEventUploadData, local);
    }
  }
  if (cutOff) {
    // The data connection is reset unread; the partial file goes.
    data->Abort();
    data.reset();
    file->Close();
    m_files.RemoveFile(local);
    // Adding 4 skips the code and space of "552 ", so the event text starts with the reason.
    m_host.Notify(kFtpEventRefused, std::string(cutOff + 4) + ": " + local);
    m_host.Notify(kFtpEventUploadFailed, local);
    Reply(cutOff);
    return;
  }
  // The file is complete on disk (written and closed) before it is counted and answered.
  bool closed = file->Close();
  // All three conditions are needed: n is still positive after a failed write, and a close can
  // fail after every write succeeded.
  if (n == 0 && written && closed) {
    m_host.UploadCompleted();
    m_host.Notify(kFtpEventUploadComplete, local);
    Reply("226 Transfer complete.");
    return;
  }
  // The outcome is read before the connection object is destroyed on the next line.
  FtpDataEnd outcome = data->Outcome();
  data.reset();
  if (removeOnFailure) m_files.RemoveFile(local);
  m_host.Notify(kFtpEventUploadFailed, local);
  // A file error is reported ahead of the connection's outcome, which says nothing about the disk.
  if (!written || !closed) {
    Reply("451 Error writing the file; transfer aborted.");
  } else {
    ReplyTransferFailure(outcome);
  }
}

// Compares the space free now with the reserve, without the upload's size, which is not known in
// advance; this is why uploads repeat the check as they grow. A reserve of 0 turns it off, and
// having exactly the reserve free still passes.
bool CFtpSession::EnoughFreeSpace(const FtpUploadRule& rule, const std::string& folder) {
  if (rule.nDiskReserveBytes == 0) return true;
  uint64_t free = 0;
  // A volume whose free space cannot be read is written until it is full.
  if (!m_files.FreeSpace(folder, free)) return true;
  return free >= rule.nDiskReserveBytes;
}

void CFtpSession::CmdRetr(const FtpCommand& cmd) {
  uint64_t offset = m_nRestOffset;
  m_nRestOffset = 0;
  if (!Require(kFtpRightRead)) return;
  if (m_dataMode == DataMode::kNone) {
    Reply("425 Use PORT, PASV, EPRT or EPSV first.");
    return;
  }
  std::string vpath, local;
  if (!Resolve(cmd.strArg, vpath, local)) return;
  Entry entry;
  Status s = m_files.Query(local, entry);
  if (s == Status::kOk && entry.bFolder) s = Status::kIsFolder;
  // An offset equal to the size passes, and the transfer then carries no data.
  if (s == Status::kOk && offset > entry.nSize) {
    Reply("554 Restart position beyond the end of the file.");
    return;
  }
  std::unique_ptr<IFtpFile> file;
  if (s == Status::kOk) s = m_files.OpenRead(local, offset, file);
  if (s != Status::kOk) {
    Reply(MessageFor(s));
    return;
  }
  m_host.Notify(kFtpEventDownload, local);
  Reply("150 Opening data connection for " + VirtualBaseName(vpath) + " (" + std::to_string(entry.nSize) + " bytes).");
  std::unique_ptr<IFtpDataConnection> data = OpenDataConnection();
  if (!data) {
    Reply("425 Can't open data connection.");
    return;
  }
  if (m_buffer.size() < m_nBufferSize) m_buffer.resize(m_nBufferSize);
  for (;;) {
    long long n = file->Read(m_buffer.data(), m_buffer.size());
    if (n < 0) {
      // Returning here and below destroys the file and data objects, so no explicit clean-up is
      // needed.
      Reply("451 Error reading the file; transfer aborted.");
      return;
    }
    if (n == 0) break;
    if (!data->Send(m_buffer.data(), static_cast<size_t>(n))) {
      ReplyTransferFailure(data->Outcome());
      return;
    }
  }
  // Send may leave data on its way, so 226 waits until Finish reports that it went out and the
  // connection closed.
  if (!data->Finish()) {
    ReplyTransferFailure(data->Outcome());
    return;
  }
  Reply("226 Transfer complete.");
}

// Builds the whole listing before the data connection is opened, so errors can be answered without
// a 150 reply. The ok flag tells an empty folder, which is true with an empty text, from a failure
// that has already been answered.
std::string CFtpSession::ListingText(const std::string& arg, bool namesOnly, bool& ok) {
  ok = false;
  // "ls" options that clients put in front of the path ("-a", "-la") are ignored.
  std::string path = Trim(arg);
  // "-a -l docs" loses one option per round and leaves "docs"; "-la" alone leaves an empty path. A
  // name that starts with a dash is taken for an option as well.
  while (!path.empty() && path[0] == '-') {
    size_t space = path.find(' ');
    path = space == std::string::npos ? std::string() : Trim(path.substr(space + 1));
  }
  std::string vpath, local;
  if (!Resolve(path, vpath, local)) return std::string();
  Entry entry;
  Status s = m_files.Query(local, entry);
  std::vector<Entry> entries;
  if (s == Status::kOk && entry.bFolder) {
    s = m_files.ListFolder(local, entries);
  } else if (s == Status::kOk) {
    // A path to a single file gives a listing of one entry, named by the last part of the
    // requested path.
    entry.strName = VirtualBaseName(vpath);
    entries.push_back(entry);
  }
  if (s != Status::kOk) {
    Reply(MessageFor(s));
    return std::string();
  }
  // The order is by character value, so capital letters come before small ones in ASCII names.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.strName < b.strName; });
  std::string text;
  // Read once, so all lines are formatted against the same moment.
  int64_t now = m_host.Now();
  for (const Entry& e : entries) {
    // Links and names that no command could reach are not shown.
    if (e.bLink || !IsSafeFtpName(e.strName)) continue;
    text += namesOnly ? e.strName + "\r\n" : FormatListLine(e, now);
  }
  ok = true;
  return text;
}

bool CFtpSession::SendList(const std::string& text, const char* opening) {
  Reply(opening);
  std::unique_ptr<IFtpDataConnection> data = OpenDataConnection();
  if (!data) {
    Reply("425 Can't open data connection.");
    return false;
  }
  // An empty listing also goes through Send and Finish, so the client sees an empty result rather
  // than an error.
  if (!data->Send(text.data(), text.size()) || !data->Finish()) {
    ReplyTransferFailure(data->Outcome());
    return false;
  }
  Reply("226 Directory send OK.");
  return true;
}

void CFtpSession::CmdList(const FtpCommand& cmd) { SendListing(cmd, false, "150 Here comes the folder listing."); }

void CFtpSession::CmdNlst(const FtpCommand& cmd) { SendListing(cmd, true, "150 Here comes the name list."); }

void CFtpSession::SendListing(const FtpCommand& cmd, bool namesOnly, const char* opening) {
  if (!Require(kFtpRightList)) return;
  if (m_dataMode == DataMode::kNone) {
    Reply("425 Use PORT, PASV, EPRT or EPSV first.");
    return;
  }
  bool ok = false;
  std::string text = ListingText(cmd.strArg, namesOnly, ok);
  // When the listing failed, the reply has gone out and the data mode is untouched, so the client
  // can try another path without a new PASV or PORT.
  if (ok) SendList(text, opening);
}

}  // namespace ftp
