// One client of the FTP receiver on its own thread: the control connection (line reading, time
// limits, replies), its data connections, and the session that interprets the commands.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "net/ftp/ftp_account.h"
#include "net/ftp/ftp_address.h"
#include "net/ftp/ftp_command.h"
#include "net/ftp/ftp_events.h"
#include "net/ftp/ftp_file_system.h"
#include "net/ftp/ftp_session.h"
#include "net/ftp/ftp_session_host.h"
#include "platform/sockets.h"

namespace ftp {

// What the connections of one server share with it.
struct FtpServerShared {
  CFtpAccountList accounts;
  CFtpLocalFileSystem files;
  std::atomic<long> nCompletedUploads{0};
  std::atomic<bool> bStopping{false};
  std::atomic<unsigned> nPortCursor{0};
};

class CFtpConnection : public IFtpSessionHost {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes ownership of the connected control socket.
  CFtpConnection(FtpServerShared& shared, plat::socket_t control, unsigned id, const FtpSettings& settings,
                 const FtpClientCallback& callback);
  ~CFtpConnection() override;
  CFtpConnection(const CFtpConnection&) = delete;
  CFtpConnection& operator=(const CFtpConnection&) = delete;

  // Serves the client until it leaves, a limit passes or Kick() is called. Never throws.
  void Run();
  // Asks Run() to end soon (any thread).
  void Kick() { m_bKicked = true; }
  bool IsDone() const { return m_bDone; }

  // How far the client is with its login; read by the accept thread to pick a connection to close.
  enum class LoginPhase { kIdle, kUserGiven, kCheckingPassword, kLoggedIn };
  LoginPhase Phase() const { return m_phase; }
  bool IsKicked() const { return m_bKicked; }
  Clock::time_point ConnectedAt() const { return m_connected; }

  // IFtpSessionHost
  void SendReply(const std::string& text) override;
  const CFtpEndpoint& ControlPeer() const override { return m_peer; }
  const CFtpEndpoint& ControlLocal() const override { return m_local; }
  bool OpenPassive(uint16_t& port) override;
  void ClosePassive() override;
  std::unique_ptr<IFtpDataConnection> AcceptPassive() override;
  std::unique_ptr<IFtpDataConnection> ConnectActive(const CFtpEndpoint& target) override;
  void Pause(unsigned ms) override;
  void Notify(int event, const std::string& text) override;
  void TransferActivity() override;
  void UploadCompleted() override;
  int64_t Now() const override;

  // For data connections: waits until `s` is ready while serving the control connection (ABOR,
  // STAT, lines kept for later). kOk means ready.
  FtpDataEnd WaitData(plat::socket_t s, bool forWrite);
  // For data connections: looks at the control connection without waiting (every so often while
  // data flows). kOk means the transfer may go on.
  FtpDataEnd CheckControl();
  // The control connection has been closed by the client.
  bool ControlClosed();
  void CountData(size_t bytes);

 private:
  enum class ReadResult { kLine, kTooLong, kTimeout, kClosed, kStopped };
  ReadResult ReadLine(std::string& line);
  void Serve();
  bool ShouldStop() const;
  // The time by which the client must have logged in, or moved data again; max() without a limit.
  Clock::time_point Deadline() const;
  // Reads what the control connection has; false when it closed. Complete lines go to the queue,
  // except ABOR (sets `aborted`) and STAT (answered at once) while a transfer runs.
  bool ServiceControl(bool& aborted);

  FtpServerShared& m_shared;
  plat::socket_t m_control;
  unsigned m_nId;
  FtpSettings m_settings;
  FtpClientCallback m_callback;
  CFtpEndpoint m_peer;
  CFtpEndpoint m_local;
  std::unique_ptr<CFtpSession> m_session;

  CFtpLineReader m_reader;
  std::deque<std::string> m_queue;  // complete lines that arrived during a transfer
  bool m_bControlBroken = false;
  bool m_bLineTooLong = false;

  plat::socket_t m_passive = plat::kInvalidSocket;
  Clock::time_point m_connected;
  Clock::time_point m_lastTransfer;
  Clock::time_point m_lastControlCheck;
  uint64_t m_nTransferBytes = 0;
  std::atomic<bool> m_bKicked{false};
  std::atomic<bool> m_bDone{false};
  std::atomic<LoginPhase> m_phase{LoginPhase::kIdle};
};

}  // namespace ftp
