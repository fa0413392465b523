#include "net/ftp/ftp_session.h"

#include <algorithm>
#include <cctype>

#include "net/ftp/ftp_limits.h"
#include "net/ftp/ftp_listing.h"
#include "net/ftp/ftp_path.h"

namespace ftp {
namespace {

using Status = IFtpFileSystem::Status;
using Entry = IFtpFileSystem::Entry;
using WriteMode = IFtpFileSystem::WriteMode;

std::string Upper(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

std::string Trim(const std::string& text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  size_t e = text.find_last_not_of(' ');
  return text.substr(b, e - b + 1);
}

// A REST offset: decimal digits only, small enough for a signed 64-bit file offset.
bool ParseOffset(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + static_cast<uint64_t>(ch - '0');
  }
  return true;
}

// Commands that leave a pending REST offset for the transfer command that follows.
bool KeepsRestOffset(const std::string& verb) {
  static const char* const kVerbs[] = {"REST", "STOR", "RETR", "PASV", "EPSV", "PORT", "EPRT", "TYPE", "MODE", "STRU", "NOOP"};
  for (const char* v : kVerbs) {
    if (verb == v) return true;
  }
  return false;
}

const char* MessageFor(Status s) {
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

}  // namespace

const CFtpSession::CommandEntry CFtpSession::kCommands[] = {
    {"USER", &CFtpSession::CmdUser, false, true},  {"PASS", &CFtpSession::CmdPass, false, false},
    {"QUIT", &CFtpSession::CmdQuit, false, false}, {"NOOP", &CFtpSession::CmdNoop, false, false},
    {"SYST", &CFtpSession::CmdSyst, false, false}, {"FEAT", &CFtpSession::CmdFeat, false, false},
    {"OPTS", &CFtpSession::CmdOpts, false, true},  {"HELP", &CFtpSession::CmdHelp, false, false},
    {"TYPE", &CFtpSession::CmdType, true, true},   {"MODE", &CFtpSession::CmdMode, true, true},
    {"STRU", &CFtpSession::CmdStru, true, true},   {"PWD", &CFtpSession::CmdPwd, true, false},
    {"XPWD", &CFtpSession::CmdPwd, true, false},   {"CWD", &CFtpSession::CmdCwd, true, true},
    {"XCWD", &CFtpSession::CmdCwd, true, true},    {"CDUP", &CFtpSession::CmdCdup, true, false},
    {"XCUP", &CFtpSession::CmdCdup, true, false},  {"MKD", &CFtpSession::CmdMkd, true, true},
    {"XMKD", &CFtpSession::CmdMkd, true, true},    {"RMD", &CFtpSession::CmdRmd, true, true},
    {"XRMD", &CFtpSession::CmdRmd, true, true},    {"DELE", &CFtpSession::CmdDele, true, true},
    {"RNFR", &CFtpSession::CmdRnfr, true, true},   {"RNTO", &CFtpSession::CmdRnto, true, true},
    {"STOR", &CFtpSession::CmdStor, true, true},   {"APPE", &CFtpSession::CmdAppe, true, true},
    {"STOU", &CFtpSession::CmdStou, true, false},  {"RETR", &CFtpSession::CmdRetr, true, true},
    {"LIST", &CFtpSession::CmdList, true, false},  {"NLST", &CFtpSession::CmdNlst, true, false},
    {"SIZE", &CFtpSession::CmdSize, true, true},   {"MDTM", &CFtpSession::CmdMdtm, true, true},
    {"PASV", &CFtpSession::CmdPasv, true, false},  {"EPSV", &CFtpSession::CmdEpsv, true, false},
    {"PORT", &CFtpSession::CmdPort, true, true},   {"EPRT", &CFtpSession::CmdEprt, true, true},
    {"ABOR", &CFtpSession::CmdAbor, true, false},  {"REST", &CFtpSession::CmdRest, true, true},
    {"ALLO", &CFtpSession::CmdAllo, true, false},  {"STAT", &CFtpSession::CmdStat, true, false},
};

CFtpSession::CFtpSession(IFtpSessionHost& host, IFtpFileSystem& files, CFtpAccountList& accounts,
                         const FtpSettings& settings, size_t bufferSize)
    : m_host(host), m_files(files), m_accounts(accounts), m_settings(settings), m_nBufferSize(bufferSize ? bufferSize : 1) {}

CFtpSession::~CFtpSession() { Logout(); }

void CFtpSession::Logout() {
  if (m_account) {
    CFtpAccountList::Logout(m_account);
    m_account.reset();
  }
}

std::string CFtpSession::UserName() const { return m_account ? m_account->GetName() : std::string(); }

void CFtpSession::Start() { Reply("220 FTP receiver ready."); }

void CFtpSession::Reply(const std::string& text) {
  m_host.Notify(kFtpEventSentReply, text.substr(0, text.find('\r')));
  m_host.SendReply(text);
}

void CFtpSession::ReplyResult(Status s, const std::string& success) {
  Reply(s == Status::kOk ? success : std::string(MessageFor(s)));
}

void CFtpSession::HandleLine(const std::string& line) {
  m_host.Notify(kFtpEventReceivedCommand, LoggableCommand(line));
  FtpCommand cmd = ParseFtpCommand(line);
  if (cmd.strVerb != "RNTO") m_strRenameFrom.clear();
  if (!KeepsRestOffset(cmd.strVerb)) m_nRestOffset = 0;
  if (cmd.strVerb.empty()) {
    Reply("500 Syntax error, command unrecognized.");
    return;
  }
  for (const CommandEntry& known : kCommands) {
    if (cmd.strVerb != known.pszVerb) continue;
    if (known.bNeedsLogin && !IsLoggedIn()) {
      Reply("530 Please log in with USER and PASS.");
    } else if (known.bNeedsArg && Trim(cmd.strArg).empty()) {
      Reply("501 Syntax error in parameters or arguments.");
    } else {
      (this->*known.handler)(cmd);
    }
    return;
  }
  Reply("502 Command not implemented.");
}

bool CFtpSession::Require(unsigned right) {
  if (m_account && m_account->HasRight(right) && !m_account->IsDeleted()) return true;
  Reply("550 Permission denied.");
  return false;
}

std::string CFtpSession::LocalOf(const std::string& virtualPath) const {
  return LocalPathOf(m_account->GetHomeUtf8(), virtualPath, m_files.Separator());
}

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

// ---- login and session -------------------------------------------------------------------------

void CFtpSession::CmdUser(const FtpCommand& cmd) {
  if (IsLoggedIn()) {
    Reply("530 Can't change to another user.");
    return;
  }
  m_strPendingUser = cmd.strArg;
  m_bUserGiven = true;
  Reply("331 Please specify the password.");
}

void CFtpSession::CmdPass(const FtpCommand& cmd) {
  if (IsLoggedIn()) {
    Reply("230 Already logged in.");
    return;
  }
  if (!m_bUserGiven) {
    Reply("503 Login with USER first.");
    return;
  }
  m_bUserGiven = false;
  m_host.Pause(m_settings.nCheckPassDelayMs);
  std::shared_ptr<CFtpAccount> account;
  FtpLoginResult result = m_accounts.Login(m_strPendingUser, cmd.strArg, account);
  if (result == FtpLoginResult::kOk) {
    m_account = account;
    m_strCwd = "/";
    m_host.TransferActivity();
    m_host.Notify(kFtpEventLoggedIn, m_account->GetName());
    Reply("230 Login successful.");
    return;
  }
  if (result == FtpLoginResult::kTooManyLogins) {
    m_host.Notify(kFtpEventRefused, "too many logins for account " + LoggableCommand(m_strPendingUser));
    Reply("530 Too many users logged in with this account.");
    return;
  }
  ++m_nFailedLogins;
  m_host.Notify(kFtpEventLoginFailed, LoggableCommand(m_strPendingUser));
  Reply("530 Login incorrect.");
  if (m_settings.nMaxPasswordTries != 0 && m_nFailedLogins >= m_settings.nMaxPasswordTries) {
    m_host.Notify(kFtpEventRefused, "too many failed password attempts");
    m_bClose = true;
  }
}

void CFtpSession::CmdQuit(const FtpCommand&) {
  Reply("221 Goodbye.");
  m_bClose = true;
}

void CFtpSession::CmdNoop(const FtpCommand&) { Reply("200 NOOP ok."); }

void CFtpSession::CmdSyst(const FtpCommand&) { Reply("215 UNIX Type: L8"); }

void CFtpSession::CmdFeat(const FtpCommand&) {
  Reply("211-Features:\r\n EPRT\r\n EPSV\r\n MDTM\r\n PASV\r\n REST STREAM\r\n SIZE\r\n TVFS\r\n UTF8\r\n211 End");
}

void CFtpSession::CmdOpts(const FtpCommand& cmd) {
  std::string option = Upper(Trim(cmd.strArg));
  if (option == "UTF8 ON" || option == "UTF8" || option == "UTF-8 ON") {
    Reply("200 Always in UTF8 mode.");
  } else {
    Reply("501 Option not understood.");
  }
}

void CFtpSession::CmdHelp(const FtpCommand&) {
  std::string text = "214-The following commands are recognized:\r\n";
  int n = 0;
  for (const CommandEntry& known : kCommands) {
    text += (n % 8 == 0) ? " " : "";
    text += known.pszVerb;
    text += (++n % 8 == 0) ? "\r\n" : " ";
  }
  if (n % 8 != 0) text += "\r\n";
  Reply(text + "214 Help OK.");
}

void CFtpSession::CmdType(const FtpCommand& cmd) {
  std::string type = Upper(Trim(cmd.strArg));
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

// ---- folders -----------------------------------------------------------------------------------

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
  Status s = m_files.Query(local, entry);
  if (s == Status::kOk && !entry.bFolder) s = Status::kNotFolder;
  // The home folder and the current folder or one above it stay.
  if (s == Status::kOk && (vpath == "/" || m_strCwd == vpath || m_strCwd.compare(0, vpath.size() + 1, vpath + "/") == 0)) {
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
  m_strRenameFrom = vpath;
  Reply("350 Ready for RNTO.");
}

void CFtpSession::CmdRnto(const FtpCommand& cmd) {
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
    Reply("550 Permission denied.");
    return;
  }
  // The source is checked again: it may have become a link since RNFR.
  if (CrossesLink(from)) {
    Reply("550 Access denied.");
    return;
  }
  ReplyResult(m_files.Rename(LocalOf(from), local), "250 Rename successful.");
}

// ---- data connections --------------------------------------------------------------------------

void CFtpSession::ResetDataMode() {
  if (m_dataMode == DataMode::kPassive) m_host.ClosePassive();
  m_dataMode = DataMode::kNone;
}

std::unique_ptr<IFtpDataConnection> CFtpSession::OpenDataConnection() {
  std::unique_ptr<IFtpDataConnection> data;
  if (m_dataMode == DataMode::kPassive) {
    data = m_host.AcceptPassive();
  } else if (m_dataMode == DataMode::kActive) {
    data = m_host.ConnectActive(m_activeTarget);
  }
  ResetDataMode();
  return data;
}

void CFtpSession::CmdPasv(const FtpCommand&) {
  if (m_bEpsvAll) {
    Reply("501 Only EPSV is allowed after EPSV ALL.");
    return;
  }
  uint8_t v4[4];
  if (!m_host.ControlLocal().GetV4(v4)) {
    Reply("500 PASV is for IPv4 connections; use EPSV.");
    return;
  }
  ResetDataMode();
  uint16_t port = 0;
  if (!m_host.OpenPassive(port)) {
    Reply("425 Can't open passive connection.");
    return;
  }
  m_dataMode = DataMode::kPassive;
  Reply(FormatPasvReply(v4, port));
}

void CFtpSession::CmdEpsv(const FtpCommand& cmd) {
  std::string arg = Upper(Trim(cmd.strArg));
  uint8_t v4[4];
  const char* own = m_host.ControlLocal().GetV4(v4) ? "1" : "2";
  if (arg == "ALL") {
    m_bEpsvAll = true;
    Reply("200 EPSV ALL ok.");
    return;
  }
  if (!arg.empty() && arg != "1" && arg != "2") {
    Reply("501 Syntax error in parameters or arguments.");
    return;
  }
  if (!arg.empty() && arg != own) {
    Reply(std::string("522 Network protocol not supported, use (") + own + ")");
    return;
  }
  ResetDataMode();
  uint16_t port = 0;
  if (!m_host.OpenPassive(port)) {
    Reply("425 Can't open passive connection.");
    return;
  }
  m_dataMode = DataMode::kPassive;
  Reply(FormatEpsvReply(port));
}

void CFtpSession::CmdPort(const FtpCommand& cmd) {
  if (m_bEpsvAll) {
    Reply("501 Only EPSV is allowed after EPSV ALL.");
    return;
  }
  CFtpEndpoint target;
  if (!ParsePortArgument(Trim(cmd.strArg), target)) {
    Reply("501 Syntax error in parameters or arguments.");
    return;
  }
  // Data connections go only to the client itself, and never to a privileged port (no FTP bounce).
  if (!target.SameHost(m_host.ControlPeer()) || target.Port() < 1024) {
    m_host.Notify(kFtpEventRefused, "PORT to " + target.ToText());
    Reply("504 Command not implemented for that parameter.");
    return;
  }
  ResetDataMode();
  m_activeTarget = target;
  m_dataMode = DataMode::kActive;
  Reply("200 PORT command successful.");
}

void CFtpSession::CmdEprt(const FtpCommand& cmd) {
  if (m_bEpsvAll) {
    Reply("501 Only EPSV is allowed after EPSV ALL.");
    return;
  }
  CFtpEndpoint target;
  bool protocolKnown = true;
  if (!ParseEprtArgument(Trim(cmd.strArg), target, protocolKnown)) {
    Reply(protocolKnown ? "501 Syntax error in parameters or arguments." : "522 Network protocol not supported, use (1,2)");
    return;
  }
  if (!target.SameHost(m_host.ControlPeer()) || target.Port() < 1024) {
    m_host.Notify(kFtpEventRefused, "EPRT to " + target.ToText());
    Reply("504 Command not implemented for that parameter.");
    return;
  }
  ResetDataMode();
  m_activeTarget = target;
  m_dataMode = DataMode::kActive;
  Reply("200 EPRT command successful.");
}

void CFtpSession::CmdAbor(const FtpCommand&) {
  ResetDataMode();
  Reply("225 No transfer to abort.");
}

void CFtpSession::CmdRest(const FtpCommand& cmd) {
  uint64_t offset = 0;
  if (!ParseOffset(Trim(cmd.strArg), offset)) {
    Reply("501 Syntax error in parameters or arguments.");
    return;
  }
  m_nRestOffset = offset;
  Reply("350 Restarting at " + std::to_string(offset) + ". Send STOR or RETR.");
}

void CFtpSession::CmdAllo(const FtpCommand&) { Reply("202 No storage allocation necessary."); }

void CFtpSession::ReplyTransferFailure(FtpDataEnd outcome) {
  switch (outcome) {
    case FtpDataEnd::kAborted:
      Reply("426 Transfer aborted.");
      Reply("226 ABOR command successful.");
      break;
    case FtpDataEnd::kTimeout: Reply("426 Data connection timed out; transfer aborted."); break;
    default: Reply("426 Connection closed; transfer aborted."); break;
  }
}

// ---- transfers ---------------------------------------------------------------------------------

void CFtpSession::CmdStor(const FtpCommand& cmd) { StoreFile(cmd, StoreKind::kStore); }
void CFtpSession::CmdAppe(const FtpCommand& cmd) { StoreFile(cmd, StoreKind::kAppend); }
void CFtpSession::CmdStou(const FtpCommand& cmd) { StoreFile(cmd, StoreKind::kUnique); }

void CFtpSession::StoreFile(const FtpCommand& cmd, StoreKind kind) {
  uint64_t offset = kind == StoreKind::kStore ? m_nRestOffset : 0;
  m_nRestOffset = 0;
  if (!Require(kFtpRightStore)) return;
  if (m_dataMode == DataMode::kNone) {
    Reply("425 Use PORT, PASV, EPRT or EPSV first.");
    return;
  }
  const FtpUploadRule rule = m_account->GetUploadRule();
  std::string vpath, local;
  std::unique_ptr<IFtpFile> file;
  Status s = Status::kOk;
  WriteMode mode = WriteMode::kTruncate;
  if (rule.HasNameRule()) {
    // Only whole page files under their own names: no unique names, appends or restarts.
    if (kind == StoreKind::kStore && !Resolve(cmd.strArg, vpath, local)) return;
    if (kind != StoreKind::kStore || offset != 0 || !rule.AllowsFile(vpath)) {
      m_host.Notify(kFtpEventRefused, "file name not allowed: " + LoggableCommand(cmd.strArg));
      Reply("553 File name not allowed.");
      return;
    }
  }
  if (kind == StoreKind::kUnique) {
    mode = WriteMode::kCreateNew;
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
    file->Close();
    if (removeOnFailure) m_files.RemoveFile(local);
    m_host.Notify(kFtpEventRefused, "not enough free disk space for " + local);
    Reply("552 Not enough free disk space.");
    return;
  }
  m_host.Notify(kFtpEventUpload, local);
  Reply(kind == StoreKind::kUnique ? "150 FILE: " + VirtualBaseName(vpath) : std::string("150 Ok to send data."));
  std::unique_ptr<IFtpDataConnection> data = OpenDataConnection();
  if (!data) {
    file->Close();
    if (removeOnFailure) m_files.RemoveFile(local);
    m_host.Notify(kFtpEventUploadFailed, local);
    Reply("425 Can't open data connection.");
    return;
  }
  if (m_buffer.size() < m_nBufferSize) m_buffer.resize(m_nBufferSize);
  long long n = 0;
  bool written = true;
  const char* cutOff = nullptr;  // the 552 reply when a limit stopped the upload
  uint64_t size = mode == WriteMode::kAt ? offset : 0;
  if (mode == WriteMode::kAppend) {
    Entry entry;
    if (m_files.Query(local, entry) == Status::kOk) size = entry.nSize;
  }
  uint64_t nextSpaceCheck = kFreeSpaceCheckBytes;
  for (;;) {
    n = data->Receive(m_buffer.data(), m_buffer.size());
    if (n <= 0) break;
    size += static_cast<uint64_t>(n);
    if (rule.nMaxFileBytes != 0 && size > rule.nMaxFileBytes) {
      cutOff = "552 File too large; upload stopped.";
      break;
    }
    if (size >= nextSpaceCheck) {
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
  }
  if (cutOff) {
    // The data connection closes unread; the partial file goes.
    data.reset();
    file->Close();
    m_files.RemoveFile(local);
    m_host.Notify(kFtpEventRefused, std::string(cutOff + 4) + ": " + local);
    m_host.Notify(kFtpEventUploadFailed, local);
    Reply(cutOff);
    return;
  }
  // The file is complete on disk (written and closed) before it is counted and answered.
  bool closed = file->Close();
  if (n == 0 && written && closed) {
    m_host.UploadCompleted();
    m_host.Notify(kFtpEventUploadComplete, local);
    Reply("226 Transfer complete.");
    return;
  }
  FtpDataEnd outcome = data->Outcome();
  data.reset();
  if (removeOnFailure) m_files.RemoveFile(local);
  m_host.Notify(kFtpEventUploadFailed, local);
  if (!written || !closed) {
    Reply("451 Error writing the file; transfer aborted.");
  } else {
    ReplyTransferFailure(outcome);
  }
}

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
      Reply("451 Error reading the file; transfer aborted.");
      return;
    }
    if (n == 0) break;
    if (!data->Send(m_buffer.data(), static_cast<size_t>(n))) {
      ReplyTransferFailure(data->Outcome());
      return;
    }
  }
  if (!data->Finish()) {
    ReplyTransferFailure(data->Outcome());
    return;
  }
  Reply("226 Transfer complete.");
}

std::string CFtpSession::ListingText(const std::string& arg, bool namesOnly, bool& ok) {
  ok = false;
  // "ls" options that clients put in front of the path ("-a", "-la") are ignored.
  std::string path = Trim(arg);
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
    entry.strName = VirtualBaseName(vpath);
    entries.push_back(entry);
  }
  if (s != Status::kOk) {
    Reply(MessageFor(s));
    return std::string();
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.strName < b.strName; });
  std::string text;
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
  if (ok) SendList(text, opening);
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

void CFtpSession::CmdStat(const FtpCommand& cmd) {
  if (Trim(cmd.strArg).empty()) {
    std::string text = "211-FTP receiver status:\r\n Connected to " + m_host.ControlPeer().AddressText() +
                       "\r\n Logged in as " + UserName() + "\r\n TYPE: " + (m_bBinary ? "BINARY" : "ASCII") +
                       "\r\n211 End of status";
    Reply(text);
    return;
  }
  if (!Require(kFtpRightList)) return;
  bool ok = false;
  std::string listing = ListingText(cmd.strArg, false, ok);
  if (!ok) return;
  // Every listing line starts with 'd' or '-', so none can end the multi-line reply early.
  Reply("213-Status follows:\r\n" + listing + "213 End of status");
}

}  // namespace ftp
