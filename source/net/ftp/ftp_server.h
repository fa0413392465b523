// CFtpServer: the FTP receiver (RFC 959 with the RFC 2428 extended address commands) into which
// scanners upload their page files. Accounts with home folders, login limits and rights; a listening
// socket with an accept thread; one thread per client; a client event callback and a count of
// completed uploads.
//
// Every client path stays inside its account's home folder; data connections are made only with the
// control connection's peer; password attempts, connections and command line lengths are limited, and
// a connection that does not log in, or moves no data, within its time limit is closed.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/ftp/ftp_account.h"
#include "net/ftp/ftp_address.h"
#include "net/ftp/ftp_events.h"
#include "net/ftp/ftp_limits.h"
#include "platform/sockets.h"

namespace ftp {

class CFtpConnection;
struct FtpServerShared;

class CFtpServer {
 public:
  static constexpr unsigned kMaxClients = ftp::kMaxClients;

  CFtpServer();
  // Stops listening, disconnects every client and removes all accounts.
  ~CFtpServer();
  CFtpServer(const CFtpServer&) = delete;
  CFtpServer& operator=(const CFtpServer&) = delete;

  // Passive data connections listen on ports first .. first + count - 1 (count 0: any free port of
  // the system's ephemeral range). False for a range that starts below kMinDataPort or ends above
  // 65535. Applies to clients that connect afterwards, as do the settings below.
  bool SetDataPortRange(unsigned short first, unsigned count);
  void SetMaxPasswordTries(unsigned tries);      // per connection; 0: no limit
  void SetNoLoginTimeout(unsigned seconds);      // from connecting until logged in; 0: none
  void SetNoTransferTimeout(unsigned seconds);   // logged in, without data moving; 0: none
  void SetNoLoginTimeoutMs(unsigned ms);
  void SetNoTransferTimeoutMs(unsigned ms);
  void SetCheckPassDelay(unsigned ms);           // before every password check
  FtpSettings GetSettings() const;

  // Only connections from these numeric addresses (IPv4 or IPv6, an IPv4-mapped one counts as IPv4)
  // are served; any other is closed before the greeting and reported (kFtpEventRefused, client
  // number 0) once per address until the list is set again. An empty list serves every address. False (and the list unchanged) when a text is
  // not a numeric address.
  bool SetAllowedPeers(const std::vector<std::string>& addresses);

  // Called on the receiver's threads for every client event (FtpClientEvent).
  void SetClientCallback(FtpClientCallback callback);

  CFtpAccount* FindUser(const std::string& name) const;
  // name: 1-16 characters; password: 1-16; home folder: at most 260 and an existing folder.
  // nullptr when one of them does not fit or the name is taken.
  CFtpAccount* AddUser(const std::string& name, const std::string& password, const std::string& homeFolder);
  // Removes the account (the pointer is invalid afterwards); its clients are disconnected.
  bool DeleteUser(CFtpAccount* account);

  // Listens on a numeric IPv4 or IPv6 address ("" is every IPv4 address) and port (0: any free port);
  // stops an earlier listening socket first. False with GetLastError() (a Winsock error code) on failure.
  bool StartListening(const std::string& address, unsigned short port);
  // Starts the accept thread; false with last error 10107 when it cannot (not listening, no thread).
  bool StartAccepting();
  // Closes the listening socket and ends the accept thread; connected clients stay.
  bool StopListening();
  bool IsListening() const;
  unsigned short GetListeningPort() const;
  int GetLastError() const { return m_nLastError; }

  // Uploads that ended with "226 Transfer complete.", each written and closed before it counted.
  long GetCompletedUploads() const;
  void ResetCompletedUploads();

  // Clients connected now.
  unsigned GetClientCount();

 private:
  struct ClientThread;
  void AcceptLoop();
  void AddClient(plat::socket_t s);
  void ReapLocked();
  bool PeerAllowed(plat::socket_t s);
  // Makes room for one more connection that has not logged in; false when none can be made.
  bool MakeRoomForLoginLocked();

  plat::SocketLibrary m_sockets;  // first in, last out
  std::unique_ptr<FtpServerShared> m_shared;

  mutable std::mutex m_settingsLock;
  FtpSettings m_settings;
  FtpClientCallback m_callback;
  std::vector<CFtpEndpoint> m_allowedPeers;
  std::vector<std::string> m_refusedLogged;  // addresses whose refusal was logged

  mutable std::mutex m_listenLock;  // the listening socket and the accept thread
  plat::socket_t m_listen = plat::kInvalidSocket;
  unsigned short m_nPort = 0;
  std::thread m_acceptThread;
  std::atomic<bool> m_bStopAccepting{false};
  std::atomic<int> m_nLastError{0};

  std::mutex m_clientLock;
  std::vector<std::unique_ptr<ClientThread>> m_clients;
  unsigned m_nNextId = 0;
};

}  // namespace ftp

// The kit's names as the rest of the system uses them.
using ftp::CFtpAccount;
using ftp::CFtpClientInfo;
using ftp::CFtpServer;
