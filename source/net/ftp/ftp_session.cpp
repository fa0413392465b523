// CFtpSession: construction, the command table and dispatch, replies, and the commands about the
// session itself (NOOP, SYST, FEAT, OPTS, HELP, STAT). Login, paths, data connections and transfers
// live in ftp_session_login.cpp, ftp_session_paths.cpp, ftp_session_data.cpp, ftp_session_transfers.cpp.
#include "net/ftp/ftp_session.h"

#include "net/ftp/ftp_session_internal.h"

namespace ftp {
using namespace session_internal;
namespace {

// Commands that leave a pending REST offset for the transfer command that follows.
bool KeepsRestOffset(const std::string& verb) {
  // REST 1000, PASV, STOR keeps the offset of 1000, while REST 1000, LIST drops it. APPE and STOU
  // are absent, so they start with an offset of 0.
  static const char* const kVerbs[] = {"REST", "STOR", "RETR", "PASV", "EPSV", "PORT", "EPRT", "TYPE", "MODE", "STRU", "NOOP"};
  for (const char* v : kVerbs) {
    if (verb == v) return true;
  }
  return false;
}

}  // namespace

// The two flags say whether a login and a non-empty argument are needed; HandleLine checks both
// before it calls the handler. PASS has neither, so an empty password reaches CmdPass, and LIST,
// NLST and STAT may come without a path. The X forms share the handler of their plain command.
// HELP prints the verbs in this order.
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

// A buffer size of 0 becomes 1, so a transfer block holds at least one byte.
CFtpSession::CFtpSession(IFtpSessionHost& host, IFtpFileSystem& files, CFtpAccountList& accounts,
                         const FtpSettings& settings, size_t bufferSize)
    : m_host(host), m_files(files), m_accounts(accounts), m_settings(settings), m_nBufferSize(bufferSize ? bufferSize : 1) {}

CFtpSession::~CFtpSession() { Logout(); }

void CFtpSession::Start() { Reply("220 FTP receiver ready."); }

// The event carries just the first line: for FEAT that is "211-Features:". Without a '\r' find
// returns npos and substr takes the whole text. Callers here pass the text without its final line
// end.
void CFtpSession::Reply(const std::string& text) {
  m_host.Notify(kFtpEventSentReply, text.substr(0, text.find('\r')));
  m_host.SendReply(text);
}

void CFtpSession::ReplyResult(Status s, const std::string& success) {
  Reply(s == Status::kOk ? success : std::string(MessageFor(s)));
}

// Runs one command to its reply: report it, drop state that has expired, then look the verb up in
// kCommands. The event gets the form made by LoggableCommand, not the raw line.
void CFtpSession::HandleLine(const std::string& line) {
  m_host.Notify(kFtpEventReceivedCommand, LoggableCommand(line));
  FtpCommand cmd = ParseFtpCommand(line);
  // RNTO must directly follow RNFR. Any other line cancels the rename, even an unknown or rejected
  // one; a new RNFR starts from an empty name.
  if (cmd.strVerb != "RNTO") m_strRenameFrom.clear();
  if (!KeepsRestOffset(cmd.strVerb)) m_nRestOffset = 0;
  if (cmd.strVerb.empty()) {
    Reply("500 Syntax error, command unrecognized.");
    return;
  }
  for (const CommandEntry& known : kCommands) {
    if (cmd.strVerb != known.pszVerb) continue;
    // Checked before the argument, so a bare CWD without a login is answered with 530, not 501.
    if (known.bNeedsLogin && !IsLoggedIn()) {
      Reply("530 Please log in with USER and PASS.");
    } else if (known.bNeedsArg && Trim(cmd.strArg).empty()) {
      Reply("501 Syntax error in parameters or arguments.");
    } else {
      (this->*known.handler)(cmd);
    }
    return;
  }
  // The verb was readable but is not in the table; a line without a verb got 500 above.
  Reply("502 Command not implemented.");
}

// Sends the 550 itself, so a caller just returns on false. The session's shared pointer keeps a
// removed account's object alive, which is why deletion has to be tested as well as the right.
bool CFtpSession::Require(unsigned right) {
  if (m_account && m_account->HasRight(right) && !m_account->IsDeleted()) return true;
  Reply("550 Permission denied.");
  return false;
}
// ---- session -----------------------------------------------------------------------------------

void CFtpSession::CmdNoop(const FtpCommand&) { Reply("200 NOOP ok."); }

// A fixed answer on every host; it fits the "ls -l" form of the LIST lines.
void CFtpSession::CmdSyst(const FtpCommand&) { Reply("215 UNIX Type: L8"); }

void CFtpSession::CmdFeat(const FtpCommand&) {
  // Each feature line begins with a space, so a client cannot take it for the closing "211 " line.
  Reply("211-Features:\r\n EPRT\r\n EPSV\r\n MDTM\r\n PASV\r\n REST STREAM\r\n SIZE\r\n TVFS\r\n UTF8\r\n211 End");
}

// Changes no state. Case is ignored, so "utf8 on" is accepted, while "UTF8 OFF" gets 501.
void CFtpSession::CmdOpts(const FtpCommand& cmd) {
  std::string option = Upper(Trim(cmd.strArg));
  if (option == "UTF8 ON" || option == "UTF8" || option == "UTF-8 ON") {
    Reply("200 Always in UTF8 mode.");
  } else {
    Reply("501 Option not understood.");
  }
}

// Lays the verbs out eight to a row, each row led by a space. The 40 table entries fill five rows
// exactly; a 41st would leave a row open, which the check after the loop then closes.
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

// Without an argument it describes the session; with one it sends a listing over the control
// connection, so no data connection is needed.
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
  // Asks for full lines rather than bare names: a file name such as "213 x" at the start of a line
  // could look like the end of the reply.
  std::string listing = ListingText(cmd.strArg, false, ok);
  // Nothing is sent here, so ListingText must already have answered the failure.
  if (!ok) return;
  // Every listing line starts with 'd' or '-', so none can end the multi-line reply early.
  Reply("213-Status follows:\r\n" + listing + "213 End of status");
}

}  // namespace ftp
