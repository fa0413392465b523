// CFtpSession: login (USER, PASS, failed attempts), logout and QUIT.
#include "net/ftp/ftp_session.h"

namespace ftp {

// Ties the session to an account and gives it up again. USER only stores a name; PASS uses it up,
// pauses, and asks the account list, and success sets m_account. Logout tells the list before
// dropping the pointer, because the list needs the account to release it. QUIT and too many
// failures set m_bClose after their reply.
void CFtpSession::Logout() {
  if (m_account) {
    CFtpAccountList::Logout(m_account);
    m_account.reset();
  }
}

std::string CFtpSession::UserName() const { return m_account ? m_account->GetName() : std::string(); }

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
  // Each password attempt needs its own USER; a second PASS after a failure gets 503.
  m_bUserGiven = false;
  // The pause comes before the check, so right and wrong passwords both wait.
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
  // Zero means no limit. With a limit of 3, the third failure still gets its 530 and then closes
  // the session. Refusals for too many logins returned earlier and do not count.
  if (m_settings.nMaxPasswordTries != 0 && m_nFailedLogins >= m_settings.nMaxPasswordTries) {
    m_host.Notify(kFtpEventRefused, "too many failed password attempts");
    m_bClose = true;
  }
}

void CFtpSession::CmdQuit(const FtpCommand&) {
  Reply("221 Goodbye.");
  m_bClose = true;
}

}  // namespace ftp
