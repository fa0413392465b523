// One FTP client's protocol state: login, current folder, transfer settings, data connection set-up,
// and the commands of RFC 959 and RFC 2428 that the receiver serves.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/ftp/ftp_account.h"
#include "net/ftp/ftp_address.h"
#include "net/ftp/ftp_command.h"
#include "net/ftp/ftp_events.h"
#include "net/ftp/ftp_file_system.h"
#include "net/ftp/ftp_session_host.h"

namespace ftp {

class CFtpSession {
 public:
  // `bufferSize`: the block size of file transfers.
  CFtpSession(IFtpSessionHost& host, IFtpFileSystem& files, CFtpAccountList& accounts, const FtpSettings& settings,
              size_t bufferSize = kBufferSize);
  ~CFtpSession();
  CFtpSession(const CFtpSession&) = delete;
  CFtpSession& operator=(const CFtpSession&) = delete;

  // Sends the greeting.
  void Start();
  // Handles one command line (without its line end).
  void HandleLine(const std::string& line);
  // The session has ended (QUIT, too many failed logins): the connection should close.
  bool WantsClose() const { return m_bClose; }

  bool IsLoggedIn() const { return m_account != nullptr; }
  // USER was given and PASS is awaited.
  bool HasPendingUser() const { return m_bUserGiven; }
  // The account name while logged in, else empty.
  std::string UserName() const;
  // Whether the session is logged in with this account.
  bool UsesAccount(const CFtpAccount* account) const { return m_account.get() == account; }
  // Whether the account of this session has been deleted meanwhile.
  bool AccountDeleted() const { return m_account && m_account->IsDeleted(); }
  // Gives the account's login back (also done by the destructor).
  void Logout();

  static constexpr size_t kBufferSize = 256 * 1024;

 private:
  enum class DataMode { kNone, kPassive, kActive };
  enum class StoreKind { kStore, kAppend, kUnique };
  using Handler = void (CFtpSession::*)(const FtpCommand&);
  struct CommandEntry {
    const char* pszVerb;
    Handler handler;
    bool bNeedsLogin;
    bool bNeedsArg;
  };
  static const CommandEntry kCommands[];

  void Reply(const std::string& text);
  // The success text when s is kOk, otherwise the reply that goes with s.
  void ReplyResult(IFtpFileSystem::Status s, const std::string& success);
  bool Require(unsigned right);
  // Resolves a path argument; replies 550 and answers false when it is refused.
  bool Resolve(const std::string& arg, std::string& virtualPath, std::string& localPath);
  std::string LocalOf(const std::string& virtualPath) const;
  // Whether any existing component of the path is a link (then the path is refused).
  bool CrossesLink(const std::string& virtualPath);
  std::unique_ptr<IFtpDataConnection> OpenDataConnection();
  void ResetDataMode();
  void ReplyTransferFailure(FtpDataEnd outcome);
  void StoreFile(const FtpCommand& cmd, StoreKind kind);
  // Whether the disk of `folder` keeps the rule's reserve free (true when it cannot tell).
  bool EnoughFreeSpace(const FtpUploadRule& rule, const std::string& folder);
  // LIST and NLST: the rights and data connection checks, then the listing of the argument.
  void SendListing(const FtpCommand& cmd, bool namesOnly, const char* opening);
  bool SendList(const std::string& text, const char* opening);
  std::string ListingText(const std::string& arg, bool namesOnly, bool& ok);

  void CmdUser(const FtpCommand& cmd);
  void CmdPass(const FtpCommand& cmd);
  void CmdQuit(const FtpCommand& cmd);
  void CmdNoop(const FtpCommand& cmd);
  void CmdSyst(const FtpCommand& cmd);
  void CmdFeat(const FtpCommand& cmd);
  void CmdOpts(const FtpCommand& cmd);
  void CmdHelp(const FtpCommand& cmd);
  void CmdType(const FtpCommand& cmd);
  void CmdMode(const FtpCommand& cmd);
  void CmdStru(const FtpCommand& cmd);
  void CmdPwd(const FtpCommand& cmd);
  void CmdCwd(const FtpCommand& cmd);
  void CmdCdup(const FtpCommand& cmd);
  void CmdMkd(const FtpCommand& cmd);
  void CmdRmd(const FtpCommand& cmd);
  void CmdDele(const FtpCommand& cmd);
  void CmdRnfr(const FtpCommand& cmd);
  void CmdRnto(const FtpCommand& cmd);
  void CmdStor(const FtpCommand& cmd);
  void CmdAppe(const FtpCommand& cmd);
  void CmdStou(const FtpCommand& cmd);
  void CmdRetr(const FtpCommand& cmd);
  void CmdList(const FtpCommand& cmd);
  void CmdNlst(const FtpCommand& cmd);
  void CmdSize(const FtpCommand& cmd);
  void CmdMdtm(const FtpCommand& cmd);
  void CmdPasv(const FtpCommand& cmd);
  void CmdEpsv(const FtpCommand& cmd);
  void CmdPort(const FtpCommand& cmd);
  void CmdEprt(const FtpCommand& cmd);
  void CmdAbor(const FtpCommand& cmd);
  void CmdRest(const FtpCommand& cmd);
  void CmdAllo(const FtpCommand& cmd);
  void CmdStat(const FtpCommand& cmd);

  IFtpSessionHost& m_host;
  IFtpFileSystem& m_files;
  CFtpAccountList& m_accounts;
  FtpSettings m_settings;

  std::shared_ptr<CFtpAccount> m_account;  // set while logged in
  std::string m_strPendingUser;
  bool m_bUserGiven = false;
  unsigned m_nFailedLogins = 0;
  bool m_bClose = false;

  std::string m_strCwd = "/";
  bool m_bBinary = false;
  uint64_t m_nRestOffset = 0;
  std::string m_strRenameFrom;  // virtual path named by RNFR

  DataMode m_dataMode = DataMode::kNone;
  CFtpEndpoint m_activeTarget;
  bool m_bEpsvAll = false;
  size_t m_nBufferSize;
  std::vector<char> m_buffer;
};

}  // namespace ftp
