// CFtpSession: data connections: passive (PASV, EPSV) and active (PORT, EPRT) set-up with the peer
// checks, opening a data connection for a transfer, ABOR, and the replies of a failed transfer.
#include "net/ftp/ftp_session.h"

#include "net/ftp/ftp_session_internal.h"

namespace ftp {
using namespace session_internal;

// Settles how the next data connection is made and opens it once. PASV and EPSV start a listener
// through the host, PORT and EPRT store a checked target, and m_dataMode records which way was
// chosen. A transfer calls OpenDataConnection after its 150 reply, which uses up the setting, so
// the next transfer needs a new set-up command. ResetDataMode runs before a new setting is
// recorded, so a later command replaces an earlier one and its listener is closed.
void CFtpSession::ResetDataMode() {
  if (m_dataMode == DataMode::kPassive) m_host.ClosePassive();
  m_dataMode = DataMode::kNone;
}

// The result is null when no mode is set or the host got no connection; the transfers then answer
// 425.
std::unique_ptr<IFtpDataConnection> CFtpSession::OpenDataConnection() {
  std::unique_ptr<IFtpDataConnection> data;
  if (m_dataMode == DataMode::kPassive) {
    data = m_host.AcceptPassive();
  } else if (m_dataMode == DataMode::kActive) {
    data = m_host.ConnectActive(m_activeTarget);
  }
  // The passive port closes only after the accept, which still needs it. The mode is cleared after
  // a failure too.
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
  // Dropping the old setting first means a failed OpenPassive leaves kNone, so a later transfer
  // gets 425 instead of using a stale target.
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
  // "EPSV 2" on a control connection with an IPv4 local address has own "1" and is answered with
  // 522 and "(1)".
  const char* own = m_host.ControlLocal().GetV4(v4) ? "1" : "2";
  if (arg == "ALL") {
    // No listener is opened here; from now on PASV, PORT and EPRT are refused.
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
  // The target is only stored; the connection is made when a transfer starts.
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
  // Starts as true so that a plain syntax error gives 501; 522 is sent only if the parser clears
  // it.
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

void CFtpSession::ReplyTransferFailure(FtpDataEnd outcome) {
  switch (outcome) {
    case FtpDataEnd::kAborted:
      // An aborted transfer needs two replies in this order: 426 ends the transfer command, 226
      // answers the ABOR itself.
      Reply("426 Transfer aborted.");
      Reply("226 ABOR command successful.");
      break;
    case FtpDataEnd::kTimeout: Reply("426 Data connection timed out; transfer aborted."); break;
    default: Reply("426 Connection closed; transfer aborted."); break;
  }
}

}  // namespace ftp
