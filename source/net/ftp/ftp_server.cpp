/*
 * Accepts TCP connections for the FTP receiver and runs one thread per client. StartListening
 * binds the socket, StartAccepting then starts AcceptLoop, and that loop hands each accepted
 * socket to AddClient, which filters by peer, makes room among the pending logins, checks the
 * connection limits and starts a CFtpConnection on its own thread. Three mutexes divide the state:
 * one for the settings, callback and peer list, one for the listening socket and accept thread,
 * one for the client list. Accounts and the upload count live in the shared block that the
 * connections also use, so the destructor joins the client threads before it removes the accounts.
 */
#include "net/ftp/ftp_server.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "net/ftp/ftp_connection.h"
#include "net/ftp/ftp_socket.h"
#include "support/log.h"

namespace ftp {

// The thread works on a raw pointer to the connection, so it must be joined before the entry is
// destroyed. Destroying a std::thread that is still joinable ends the process.
struct CFtpServer::ClientThread {
  std::unique_ptr<CFtpConnection> connection;
  std::thread thread;
};

namespace {

// Bounds how long AcceptLoop waits before it looks at m_bStopAccepting again, and with it most of
// the wait in StopListening.
constexpr int kAcceptSliceMs = 100;

void SetOption(plat::socket_t s, int level, int name, int value) {
  ::setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

// Clamps instead of letting the product wrap to a short timeout: with a 32-bit unsigned the cap is
// 4294967 seconds, so 5000000 seconds become 4294967000 ms. Zero stays zero, which means no limit.
unsigned SecondsToMs(unsigned seconds) {
  const unsigned maxSeconds = std::numeric_limits<unsigned>::max() / 1000;
  return std::min(seconds, maxSeconds) * 1000;
}

}  // namespace

CFtpServer::CFtpServer() : m_shared(std::make_unique<FtpServerShared>()) {}

CFtpServer::~CFtpServer() {
  try {
    // Goes first so that no new client can be added while the list below is emptied.
    StopListening();
    m_shared->bStopping = true;
    // The list is taken over under the lock, but kicking and joining happen outside it, so a
    // client thread that is finishing never has to wait for a lock held here.
    std::vector<std::unique_ptr<ClientThread>> clients;
    {
      std::lock_guard<std::mutex> lock(m_clientLock);
      clients.swap(m_clients);
    }
    for (auto& c : clients) {
      c->connection->Kick();
      if (c->thread.joinable()) c->thread.join();
    }
    m_shared->accounts.RemoveAll();
  } catch (...) {
    LogMessage("FTP: error while shutting the receiver down\n");
  }
}

bool CFtpServer::SetDataPortRange(unsigned short first, unsigned count) {
  // The last port is first + count - 1: 65000 with a count of 536 ends at 65535 and passes, 537 is
  // refused. With a count of 0 the value of `first` is not checked and is stored as 0.
  if (count != 0 && (first < kMinDataPort || static_cast<unsigned long>(first) + count - 1 > 65535)) return false;
  std::lock_guard<std::mutex> lock(m_settingsLock);
  m_settings.nDataPortFirst = count == 0 ? 0 : first;
  m_settings.nDataPortCount = count;
  return true;
}

void CFtpServer::SetMaxPasswordTries(unsigned tries) {
  std::lock_guard<std::mutex> lock(m_settingsLock);
  m_settings.nMaxPasswordTries = tries;
}

void CFtpServer::SetNoLoginTimeout(unsigned seconds) { SetNoLoginTimeoutMs(SecondsToMs(seconds)); }
void CFtpServer::SetNoTransferTimeout(unsigned seconds) { SetNoTransferTimeoutMs(SecondsToMs(seconds)); }

void CFtpServer::SetNoLoginTimeoutMs(unsigned ms) {
  std::lock_guard<std::mutex> lock(m_settingsLock);
  m_settings.nNoLoginTimeoutMs = ms;
}

void CFtpServer::SetNoTransferTimeoutMs(unsigned ms) {
  std::lock_guard<std::mutex> lock(m_settingsLock);
  m_settings.nNoTransferTimeoutMs = ms;
}

void CFtpServer::SetCheckPassDelay(unsigned ms) {
  std::lock_guard<std::mutex> lock(m_settingsLock);
  m_settings.nCheckPassDelayMs = ms;
}

FtpSettings CFtpServer::GetSettings() const {
  std::lock_guard<std::mutex> lock(m_settingsLock);
  return m_settings;
}

// Parses into a local list first, so one bad text returns before anything changes. The port is
// given as 0 because peers are compared by host alone.
bool CFtpServer::SetAllowedPeers(const std::vector<std::string>& addresses) {
  std::vector<CFtpEndpoint> peers;
  for (const std::string& text : addresses) {
    CFtpEndpoint peer;
    if (!CFtpEndpoint::FromText(text, 0, peer)) return false;
    peers.push_back(peer);
  }
  std::lock_guard<std::mutex> lock(m_settingsLock);
  m_allowedPeers.swap(peers);
  // Addresses refused under the old list are reported again under the new one.
  m_refusedLogged.clear();
  return true;
}

void CFtpServer::SetClientCallback(FtpClientCallback callback) {
  std::lock_guard<std::mutex> lock(m_settingsLock);
  m_callback = std::move(callback);
}

CFtpAccount* CFtpServer::FindUser(const std::string& name) const { return m_shared->accounts.Find(name); }

CFtpAccount* CFtpServer::AddUser(const std::string& name, const std::string& password, const std::string& homeFolder) {
  return m_shared->accounts.Add(name, password, homeFolder);
}

bool CFtpServer::DeleteUser(CFtpAccount* account) {
  // Clients logged in with it see the account deleted and close within a poll slice.
  return account != nullptr && m_shared->accounts.Remove(account);
}

// Ends an earlier listener before taking m_listenLock, because StopListening locks the same
// non-recursive mutex. Success leaves a bound, listening socket; connections wait in its backlog
// until StartAccepting runs.
bool CFtpServer::StartListening(const std::string& address, unsigned short port) {
  StopListening();
  std::lock_guard<std::mutex> lock(m_listenLock);
  if (!m_sockets.ok()) {
    m_nLastError = kWsaSysCallFailure;
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICHOST keeps a host name from starting a DNS lookup; such a text fails here instead.
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* found = nullptr;
  std::string host = address.empty() ? std::string("0.0.0.0") : address;
  int r = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (r != 0 || !found) {
#ifdef _WIN32
    // On Windows getaddrinfo returns Winsock error codes, so they can be passed on. Elsewhere its
    // codes belong to a different set, hence the fixed value.
    m_nLastError = r != 0 ? r : kWsaInvalidArgument;
#else
    m_nLastError = kWsaInvalidArgument;
#endif
    if (found) ::freeaddrinfo(found);
    return false;
  }
  plat::socket_t s = ::socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == plat::kInvalidSocket) {
    m_nLastError = LastWinsockError();
    ::freeaddrinfo(found);
    return false;
  }
#ifndef _WIN32
  SetOption(s, SOL_SOCKET, SO_REUSEADDR, 1);  // restart at once while old connections linger
#endif
  // Windows binds past old connections without options; SO_EXCLUSIVEADDRUSE would refuse the port
  // while connections of the previous job are still closing, and every job listens anew.
  if (found->ai_family == AF_INET6) SetOption(s, IPPROTO_IPV6, IPV6_V6ONLY, 1);
  bool ok = ::bind(s, found->ai_addr, static_cast<plat::socklen_type>(found->ai_addrlen)) == 0 &&
            ::listen(s, SOMAXCONN) == 0;
  ::freeaddrinfo(found);
  if (!ok) {
    m_nLastError = LastWinsockError();
    plat::CloseSocket(s);
    return false;
  }
  // A client may vanish between the wait and accept(). On a blocking socket accept() would then
  // hang and the stop flag would go unseen.
  SetNonBlocking(s);
  sockaddr_storage ss;
  plat::socklen_type len = sizeof ss;
  CFtpEndpoint local;
  // Asks the socket for its port, since a request for port 0 lets the system choose one.
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len) == 0 &&
      CFtpEndpoint::FromSockaddr(reinterpret_cast<sockaddr*>(&ss), static_cast<size_t>(len), local)) {
    m_nPort = local.Port();
  } else {
    m_nPort = port;
  }
  m_listen = s;
  m_nLastError = 0;
  return true;
}

bool CFtpServer::StartAccepting() {
  std::lock_guard<std::mutex> lock(m_listenLock);
  if (m_listen == plat::kInvalidSocket) {
    m_nLastError = kWsaSysCallFailure;
    return false;
  }
  // The thread stays joinable until StopListening joins it, so a repeated call starts no second
  // one.
  if (m_acceptThread.joinable()) return true;
  // StopListening, which StartListening also calls, leaves the flag set; without this reset the
  // new loop would end at once.
  m_bStopAccepting = false;
  try {
    m_acceptThread = std::thread([this] { AcceptLoop(); });
  } catch (...) {
    m_nLastError = kWsaSysCallFailure;
    return false;
  }
  return true;
}

// Holds m_listenLock while it joins, so AcceptLoop must not take that lock itself. The socket is
// closed after the join, so the loop cannot wait on a descriptor number that has been reused.
bool CFtpServer::StopListening() {
  std::lock_guard<std::mutex> lock(m_listenLock);
  m_bStopAccepting = true;
  if (m_acceptThread.joinable()) m_acceptThread.join();
  plat::CloseSocket(m_listen);
  m_listen = plat::kInvalidSocket;
  m_nPort = 0;
  return true;
}

bool CFtpServer::IsListening() const {
  std::lock_guard<std::mutex> lock(m_listenLock);
  return m_listen != plat::kInvalidSocket;
}

unsigned short CFtpServer::GetListeningPort() const {
  std::lock_guard<std::mutex> lock(m_listenLock);
  return m_nPort;
}

long CFtpServer::GetCompletedUploads() const { return m_shared->nCompletedUploads; }

void CFtpServer::ResetCompletedUploads() { m_shared->nCompletedUploads = 0; }

// Reaps first, so clients whose threads have finished are not counted. A kicked connection still
// counts until it is done.
unsigned CFtpServer::GetClientCount() {
  std::lock_guard<std::mutex> lock(m_clientLock);
  ReapLocked();
  return static_cast<unsigned>(m_clients.size());
}

void CFtpServer::AcceptLoop() {
  // The listening socket stays open while this thread runs: StopListening joins it first.
  plat::socket_t listenSocket = m_listen;
  try {
    while (!m_bStopAccepting) {
      int r = plat::WaitSocket(listenSocket, false, kAcceptSliceMs);
      if (r == 0) continue;
      if (r < 0) {
        // A failing wait can return immediately; the pause keeps the loop from spinning on a
        // lasting error.
        std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptSliceMs));
        continue;
      }
      plat::socket_t s = ::accept(listenSocket, nullptr, nullptr);
      if (s == plat::kInvalidSocket) continue;
      AddClient(s);
    }
  } catch (const std::exception& e) {
    LogMessage("FTP: accept thread ended by an error: %s\n", e.what());
  } catch (...) {
    LogMessage("FTP: accept thread ended by an unknown error\n");
  }
}

// An empty list admits everyone, even a peer whose address cannot be read; with a list set, an
// unreadable address is refused.
bool CFtpServer::PeerAllowed(plat::socket_t s) {
  sockaddr_storage ss;
  plat::socklen_type len = sizeof ss;
  CFtpEndpoint peer;
  bool known = ::getpeername(s, reinterpret_cast<sockaddr*>(&ss), &len) == 0 &&
               CFtpEndpoint::FromSockaddr(reinterpret_cast<sockaddr*>(&ss), static_cast<size_t>(len), peer);
  FtpClientCallback callback;
  std::string address = known ? peer.AddressText() : std::string("(unknown address)");
  {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    if (m_allowedPeers.empty()) return true;
    if (known) {
      for (const CFtpEndpoint& allowed : m_allowedPeers) {
        if (peer.SameHost(allowed)) return true;
      }
    }
    // Stays silent for an address already reported, and for new ones once 64 are stored, which
    // also bounds the memory that refused peers can take up.
    if (m_refusedLogged.size() >= kMaxLoggedRefusedPeers ||
        std::find(m_refusedLogged.begin(), m_refusedLogged.end(), address) != m_refusedLogged.end()) {
      return false;
    }
    m_refusedLogged.push_back(address);
    // Copied here and called after the lock is released, so the callback may itself change
    // settings without a deadlock.
    callback = m_callback;
  }
  // Reported once per address; the connection never became a client (number 0).
  if (callback) {
    CFtpClientInfo info;
    info.strPeer = known ? peer.ToText() : address;
    std::string text = "connections from " + address + " (not an allowed peer)";
    // An exception that got out of here would reach the handler in AcceptLoop and end the accept
    // thread.
    try {
      callback(kFtpEventRefused, info, text.c_str());
    } catch (...) {
      LogMessage("FTP: the client event callback failed\n");
    }
  }
  return false;
}

// Needs m_clientLock held. With three logins pending it returns true at once; with four it kicks
// the oldest idle connection, or failing that the oldest that has sent USER. When all four are
// checking a password there is no victim and the newcomer is refused.
bool CFtpServer::MakeRoomForLoginLocked() {
  using Phase = CFtpConnection::LoginPhase;
  unsigned pending = 0;
  CFtpConnection* oldest[2] = {nullptr, nullptr};  // idle, USER given
  for (const auto& c : m_clients) {
    CFtpConnection* connection = c->connection.get();
    Phase phase = connection->Phase();
    if (connection->IsKicked() || connection->IsDone() || phase == Phase::kLoggedIn) continue;
    ++pending;
    if (phase == Phase::kCheckingPassword) continue;
    CFtpConnection*& slot = oldest[phase == Phase::kIdle ? 0 : 1];
    if (!slot || connection->ConnectedAt() < slot->ConnectedAt()) slot = connection;
  }
  if (pending < kMaxPendingLogins) return true;
  CFtpConnection* victim = oldest[0] ? oldest[0] : oldest[1];
  if (!victim) return false;
  victim->Kick();
  return true;
}

void CFtpServer::AddClient(plat::socket_t s) {
  // Runs before m_clientLock is taken, so the refusal callback does not hold up users of the
  // client list.
  if (!PeerAllowed(s)) {
    CloseGracefully(s, 0);
    return;
  }
  std::lock_guard<std::mutex> lock(m_clientLock);
  ReapLocked();
  if (!MakeRoomForLoginLocked()) {
    static const char kBusy[] = "421 Too many logins in progress; try again later.\r\n";
    SendSome(s, kBusy, sizeof kBusy - 1);
    CloseGracefully(s, 0);
    LogMessage("FTP: connection refused: %u logins in progress\n", kMaxPendingLogins);
    return;
  }
  unsigned live = 0;
  for (const auto& c : m_clients) live += c->connection->IsKicked() ? 0 : 1;
  // Kicked connections free a live place but keep their entry until their thread ends. So 16 live
  // clients are the first limit, and 32 entries in total the second.
  if (live >= kMaxClients || m_clients.size() >= kMaxClients + kMaxClosingClients) {
    static const char kBusy[] = "421 Too many connections; try again later.\r\n";
    SendSome(s, kBusy, sizeof kBusy - 1);
    CloseGracefully(s, 0);
    LogMessage("FTP: connection refused: %u clients connected\n", kMaxClients);
    return;
  }
  FtpSettings settings;
  FtpClientCallback callback;
  {
    // Nested inside m_clientLock; no code here takes the two in the opposite order, which would
    // risk a deadlock.
    std::lock_guard<std::mutex> settingsLock(m_settingsLock);
    settings = m_settings;
    callback = m_callback;
  }
  auto client = std::make_unique<ClientThread>();
  // The connection gets the settings as they are now, so later changes reach later clients.
  // Numbers start at 1, leaving 0 for refused peers.
  client->connection = std::make_unique<CFtpConnection>(*m_shared, s, ++m_nNextId, settings, callback);
  try {
    CFtpConnection* connection = client->connection.get();
    // The pointer stays valid when the entry moves into m_clients, because the connection has its
    // own heap allocation.
    client->thread = std::thread([connection] { connection->Run(); });
  } catch (...) {
    LogMessage("FTP: no thread for a new client\n");
    return;  // the connection closes its socket
  }
  m_clients.push_back(std::move(client));
}

// Needs m_clientLock held. Joins only threads whose connection reports it is done, so the caller
// does not wait for an active client.
void CFtpServer::ReapLocked() {
  for (auto it = m_clients.begin(); it != m_clients.end();) {
    if ((*it)->connection->IsDone()) {
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = m_clients.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace ftp
