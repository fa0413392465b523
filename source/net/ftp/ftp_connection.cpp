/*
 * Runs one FTP client on one thread, from the first reply to the closing of its control socket.
 * Run() wraps Serve(), which reads a command line, hands it to the session, and is called back by
 * that session for replies, data connections and pauses. While a transfer waits or moves bytes,
 * the data socket asks its owner through CheckControl() and WaitData(), so ABOR and STAT are
 * handled in mid-transfer and other lines are queued for ReadLine(). The sockets are non-blocking
 * and waits are cut into slices, so that a kick or a server stop is noticed soon.
 */
#include "net/ftp/ftp_connection.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <thread>

#include "net/ftp/ftp_socket.h"
#include "platform/ftp_files.h"
#include "support/log.h"

namespace ftp {
namespace {

using Clock = CFtpConnection::Clock;

constexpr int kPollSliceMs = 100;          // how often waits look at stop requests
constexpr int kReplySendLimitMs = 10000;   // a client that reads no replies is dropped after this
constexpr int kCloseDrainMs = 300;         // reading after the last reply, before closing
constexpr size_t kMaxQueuedLines = 16;     // lines kept while a transfer runs
// CheckControl() is called before each receive or send; this interval spares a poll of the control
// socket for every block of data.
constexpr auto kControlCheckInterval = std::chrono::milliseconds(50);

// Length of the next wait, 0 to 100 ms: with 250 ms left it gives 100, with 40 ms left 40. Without
// a deadline it still gives a slice, not an endless wait, so that the caller's loop comes round to
// look at stop requests.
int SliceUntil(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return kPollSliceMs;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left, kPollSliceMs));
}

void SetOption(plat::socket_t s, int level, int name, int value) {
  ::setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

bool EndpointOf(plat::socket_t s, bool peer, CFtpEndpoint& out) {
  sockaddr_storage ss;
  plat::socklen_type len = sizeof ss;
  int r = peer ? ::getpeername(s, reinterpret_cast<sockaddr*>(&ss), &len)
               : ::getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len);
  return r == 0 && CFtpEndpoint::FromSockaddr(reinterpret_cast<sockaddr*>(&ss), static_cast<size_t>(len), out);
}

// A data connection that serves the control connection while it waits.
class CFtpDataSocket : public IFtpDataConnection {
 public:
  // Takes over the socket, which Abort(), Finish() or the destructor closes. The owner is held by
  // reference and must outlive this object.
  CFtpDataSocket(CFtpConnection& owner, plat::socket_t s) : m_owner(owner), m_socket(s) {}
  ~CFtpDataSocket() override { plat::CloseSocket(m_socket); }

  void Abort() override {
    if (m_socket == plat::kInvalidSocket) return;
    // Closing with a zero linger time resets the connection instead of closing it in order.
    linger reset{};
    reset.l_onoff = 1;
    reset.l_linger = 0;
    ::setsockopt(m_socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof reset);
    plat::CloseSocket(m_socket);
    // Marks the socket as gone, so that a second Abort() returns at once.
    m_socket = plat::kInvalidSocket;
  }

  // Answers the byte count, 0 at the end of the data, or -1 with the reason in m_outcome. It tries
  // to read first and waits only when nothing has arrived.
  long long Receive(char* buffer, size_t size) override {
    for (;;) {
      if (!CheckControl()) return -1;
      long long n = ReceiveSome(m_socket, buffer, size);
      if (n > 0) {
        m_owner.CountData(static_cast<size_t>(n));
        return n;
      }
      if (n == 0) {
        // The end of the data counts only while the client is still there: a client that went
        // away mid-upload closes both connections, and its file is not complete.
        if (m_owner.ControlClosed()) return Fail(FtpDataEnd::kClientGone);
        m_outcome = FtpDataEnd::kOk;
        return 0;
      }
      if (!WouldBlock(SocketError())) return Fail(FtpDataEnd::kFailed);
      FtpDataEnd w = m_owner.WaitData(m_socket, false);
      if (w != FtpDataEnd::kOk) return Fail(w);
    }
  }

  // Sends the whole block or fails. A partial send moves `data` on and lowers `size`: if 600 of
  // 1000 bytes are taken, the next round offers the other 400.
  bool Send(const char* data, size_t size) override {
    while (size > 0) {
      if (!CheckControl()) return false;
      long long n = SendSome(m_socket, data, size);
      if (n > 0) {
        m_owner.CountData(static_cast<size_t>(n));
        data += n;
        size -= static_cast<size_t>(n);
        continue;
      }
      // Fail() stores the reason and answers -1, so the comparison with 0 turns it into the false
      // that Send() returns.
      if (n < 0 && !WouldBlock(SocketError())) return Fail(FtpDataEnd::kFailed) == 0;
      FtpDataEnd w = m_owner.WaitData(m_socket, true);
      if (w != FtpDataEnd::kOk) return Fail(w) == 0;
    }
    return true;
  }

  bool Finish() override {
    // The client sends nothing on a data connection that we send on, so closing after the
    // shutdown delivers everything.
#ifdef _WIN32
    bool ok = ::shutdown(m_socket, SD_SEND) == 0;
#else
    bool ok = ::shutdown(m_socket, SHUT_WR) == 0;
#endif
    // The socket is closed whatever the shutdown answered; `ok` keeps that answer, because it
    // decides the outcome.
    plat::CloseSocket(m_socket);
    m_socket = plat::kInvalidSocket;
    if (!ok) return Fail(FtpDataEnd::kFailed) == 0;
    m_outcome = FtpDataEnd::kOk;
    return true;
  }

  FtpDataEnd Outcome() const override { return m_outcome; }

 private:
  long long Fail(FtpDataEnd why) {
    m_outcome = why;
    return -1;
  }
  bool CheckControl() {
    FtpDataEnd c = m_owner.CheckControl();
    if (c == FtpDataEnd::kOk) return true;
    Fail(c);
    return false;
  }

  CFtpConnection& m_owner;
  plat::socket_t m_socket;
  // Starts as a failure, so a transfer given up before Receive() saw the end of the data or
  // Finish() succeeded is not taken for a complete one.
  FtpDataEnd m_outcome = FtpDataEnd::kFailed;
};

}  // namespace

CFtpConnection::CFtpConnection(FtpServerShared& shared, plat::socket_t control, unsigned id,
                               const FtpSettings& settings, const FtpClientCallback& callback)
    : m_shared(shared), m_control(control), m_nId(id), m_settings(settings), m_callback(callback) {
  // The login limit counts from here, as does the transfer limit until data moves or
  // TransferActivity() is called.
  m_connected = m_lastTransfer = m_lastControlCheck = Clock::now();
}

// Matters when Run() was not called or failed while closing; after a normal end both handles are
// already kInvalidSocket.
CFtpConnection::~CFtpConnection() {
  ClosePassive();
  plat::CloseSocket(m_control);
}

void CFtpConnection::Run() {
  try {
    Serve();
  } catch (const std::exception& e) {
    LogMessage("FTP: client %u ended by an error: %s\n", m_nId, e.what());
  } catch (...) {
    LogMessage("FTP: client %u ended by an unknown error\n", m_nId);
  }
  // Closing has its own try block, so it also happens after Serve() has thrown. The disconnect
  // event goes out before m_session is reset, because Notify() takes the login state and the user
  // name from the session.
  try {
    ClosePassive();
    if (m_session) m_session->Logout();
    CloseGracefully(m_control, m_bControlBroken ? 0 : kCloseDrainMs);
    m_control = plat::kInvalidSocket;
    Notify(kFtpEventClientDisconnected, std::string());
    m_session.reset();
  } catch (...) {
    LogMessage("FTP: client %u: error while closing\n", m_nId);
  }
  // Set last and outside the try blocks, so IsDone() turns true after an error too. Run() does not
  // touch the object after this.
  m_bDone = true;
}

void CFtpConnection::Serve() {
  // Both addresses are taken before the session starts: m_peer goes into the events and is what
  // AcceptPassive() compares callers with, and m_local is the address data sockets are bound to.
  EndpointOf(m_control, true, m_peer);
  EndpointOf(m_control, false, m_local);
  SetNonBlocking(m_control);
  SetOption(m_control, SOL_SOCKET, SO_OOBINLINE, 1);  // the Telnet "Synch" byte of ABOR stays in the line
  // Replies are short, so they are sent at once instead of being held back to be joined with later
  // ones.
  SetOption(m_control, IPPROTO_TCP, TCP_NODELAY, 1);
  m_session = std::make_unique<CFtpSession>(*this, m_shared.files, m_shared.accounts, m_settings);
  Notify(kFtpEventNewClient, m_peer.ToText());
  m_session->Start();
  while (!m_session->WantsClose() && !m_bControlBroken) {
    std::string line;
    switch (ReadLine(line)) {
      case ReadResult::kLine: {
        // A password check keeps its place: it is never the connection closed for a newcomer.
        if (m_session->HasPendingUser() && ParseFtpCommand(line).strVerb == "PASS") {
          // Must be set before HandleLine(), as another thread reads the phase while that call is
          // running.
          m_phase = LoginPhase::kCheckingPassword;
        }
        m_session->HandleLine(line);
        // Derived afresh from the session after each line, so kCheckingPassword ends here whatever
        // the check answered.
        m_phase = m_session->IsLoggedIn()        ? LoginPhase::kLoggedIn
                  : m_session->HasPendingUser() ? LoginPhase::kUserGiven
                                                : LoginPhase::kIdle;
        break;
      }
      case ReadResult::kTooLong:
        Notify(kFtpEventRefused, "command line too long");
        SendReply("500 Command line too long.");
        return;
      case ReadResult::kTimeout:
        Notify(kFtpEventTimeout, m_session->IsLoggedIn() ? "no transfer within the time limit"
                                                         : "not logged in within the time limit");
        SendReply("421 Timeout; closing control connection.");
        return;
      case ReadResult::kStopped:
        SendReply("421 Service closing control connection.");
        return;
      // No reply here: the client has closed the connection or the socket failed.
      case ReadResult::kClosed:
        return;
    }
  }
}

// The waiting loops ask this once per slice, so a kick or a server stop ends a wait after about
// 100 ms at most. The session is tested first because it does not exist until Serve() creates it.
bool CFtpConnection::ShouldStop() const {
  if (m_bKicked || m_shared.bStopping) return true;
  // A deleted account takes its clients with it.
  return m_session && m_session->IsLoggedIn() && m_session->AccountDeleted();
}

// Before the login the limit counts from connecting, so sending commands does not extend it.
// Afterwards it counts from m_lastTransfer: with a limit of 300000 ms and the last data at second
// 10, the deadline is second 310.
CFtpConnection::Clock::time_point CFtpConnection::Deadline() const {
  bool loggedIn = m_session && m_session->IsLoggedIn();
  unsigned limit = loggedIn ? m_settings.nNoTransferTimeoutMs : m_settings.nNoLoginTimeoutMs;
  if (limit == 0) return Clock::time_point::max();
  return (loggedIn ? m_lastTransfer : m_connected) + std::chrono::milliseconds(limit);
}

CFtpConnection::ReadResult CFtpConnection::ReadLine(std::string& line) {
  char buffer[4096];
  for (;;) {
    // Lines queued during a transfer arrived before anything still in the reader or the socket, so
    // they go first to keep the commands in order.
    if (!m_queue.empty()) {
      line = m_queue.front();
      m_queue.pop_front();
      return ReadResult::kLine;
    }
    // A line found too long during a transfer is reported only once the lines queued before it
    // have been handled.
    if (m_bLineTooLong) return ReadResult::kTooLong;
    CFtpLineReader::Result r = m_reader.Next(line);
    if (r == CFtpLineReader::Result::kLine) return ReadResult::kLine;
    if (r == CFtpLineReader::Result::kTooLong) return ReadResult::kTooLong;
    if (m_bControlBroken) return ReadResult::kClosed;
    if (ShouldStop()) return ReadResult::kStopped;
    // Half a line does not extend the limit: only logging in or moving data does.
    Clock::time_point deadline = Deadline();
    if (Clock::now() >= deadline) return ReadResult::kTimeout;
    int w = plat::WaitSocket(m_control, false, SliceUntil(deadline));
    if (w < 0) return ReadResult::kClosed;
    // The slice passed without input; go round to look at stop requests and the deadline again.
    if (w == 0) continue;
    long long n = ReceiveSome(m_control, buffer, sizeof buffer);
    if (n == 0) return ReadResult::kClosed;
    if (n < 0) {
      if (WouldBlock(SocketError())) continue;
      return ReadResult::kClosed;
    }
    m_reader.Feed(buffer, static_cast<size_t>(n));
  }
}

// Does a single read of up to 4096 bytes, then takes out all complete lines, since the reader must
// be emptied before it is fed again.
bool CFtpConnection::ServiceControl(bool& aborted) {
  char buffer[4096];
  long long n = ReceiveSome(m_control, buffer, sizeof buffer);
  if (n == 0) return false;
  // Having nothing to read is no reason to give the connection up; any other error counts as
  // closed.
  if (n < 0) return WouldBlock(SocketError());
  m_reader.Feed(buffer, static_cast<size_t>(n));
  std::string line;
  for (;;) {
    CFtpLineReader::Result r = m_reader.Next(line);
    if (r == CFtpLineReader::Result::kNeedMore) break;
    if (r == CFtpLineReader::Result::kTooLong) {
      // Kept for ReadLine(), which closes the connection for it later; the running transfer is
      // aborted right away.
      m_bLineTooLong = true;
      aborted = true;
      break;
    }
    FtpCommand cmd = ParseFtpCommand(line);
    if (cmd.strVerb == "ABOR") {
      Notify(kFtpEventReceivedCommand, LoggableCommand(line));
      // ABOR is not queued; the transfer learns of it through kAborted. The loop goes on, so lines
      // that follow it in the same read are still kept.
      aborted = true;
    } else if (cmd.strVerb == "STAT" && !cmd.bHasArg) {
      Notify(kFtpEventReceivedCommand, LoggableCommand(line));
      SendReply("213 Transfer in progress, " + std::to_string(m_nTransferBytes) + " bytes so far.");
    } else {
      // STAT with an argument also lands here, as it asks for a listing and not for the state of
      // the transfer.
      m_queue.push_back(line);
    }
  }
  return true;
}

FtpDataEnd CFtpConnection::CheckControl() {
  if (ShouldStop()) return FtpDataEnd::kStopped;
  if (m_bControlBroken) return FtpDataEnd::kClientGone;
  Clock::time_point now = Clock::now();
  if (now - m_lastControlCheck < kControlCheckInterval) return FtpDataEnd::kOk;
  m_lastControlCheck = now;
  // A timeout of 0 only polls. With 16 lines queued the socket is left unread, and further input
  // stays with the system until ReadLine() has taken lines out.
  if (m_queue.size() >= kMaxQueuedLines || plat::WaitSocket(m_control, false, 0) != 1) return FtpDataEnd::kOk;
  bool aborted = false;
  if (!ServiceControl(aborted)) {
    m_bControlBroken = true;
    return FtpDataEnd::kClientGone;
  }
  return aborted ? FtpDataEnd::kAborted : FtpDataEnd::kOk;
}

FtpDataEnd CFtpConnection::WaitData(plat::socket_t s, bool forWrite) {
  for (;;) {
    if (ShouldStop()) return FtpDataEnd::kStopped;
    if (m_bControlBroken) return FtpDataEnd::kClientGone;
    Clock::time_point deadline = Deadline();
    if (Clock::now() >= deadline) return FtpDataEnd::kTimeout;
    // With a full queue the control socket must be left out of the poll, or its unread input would
    // end each wait at once and the loop would spin.
    bool watchControl = m_queue.size() < kMaxQueuedLines;
    FtpPollResult ready;
    int r = PollTwo(s, forWrite, watchControl ? m_control : plat::kInvalidSocket, SliceUntil(deadline), ready);
    if (r < 0) return FtpDataEnd::kFailed;
    // The control connection is served before the data socket's readiness counts, so an ABOR wins
    // over data reported by the same poll.
    if (ready.bSecond) {
      bool aborted = false;
      if (!ServiceControl(aborted)) {
        m_bControlBroken = true;
        return FtpDataEnd::kClientGone;
      }
      if (aborted) return FtpDataEnd::kAborted;
    }
    if (ready.bFirst) return FtpDataEnd::kOk;
  }
}

bool CFtpConnection::ControlClosed() {
  if (m_bControlBroken) return true;
  // The finding is kept: from then on SendReply() sends nothing and the loop in Serve() ends.
  if (PeerClosed(m_control)) m_bControlBroken = true;
  return m_bControlBroken;
}

// Feeds both the byte count in the STAT reply and the no-transfer limit.
void CFtpConnection::CountData(size_t bytes) {
  m_nTransferBytes += bytes;
  m_lastTransfer = Clock::now();
}

// Takes the text without its line end. A failure is not returned but sets m_bControlBroken, which
// silences later replies. The time limit covers the whole reply, not each piece of it.
void CFtpConnection::SendReply(const std::string& text) {
  if (m_bControlBroken) return;
  std::string wire = text + "\r\n";
  const char* p = wire.data();
  size_t left = wire.size();
  Clock::time_point limit = Clock::now() + std::chrono::milliseconds(kReplySendLimitMs);
  while (left > 0) {
    long long n = SendSome(m_control, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
      continue;
    }
    // Stop requests are looked at only after a send was tried, so the 421 reply of a stopped
    // connection still goes out if the socket takes it at once.
    if ((n < 0 && !WouldBlock(SocketError())) || Clock::now() >= limit || ShouldStop()) {
      m_bControlBroken = true;
      return;
    }
    plat::WaitSocket(m_control, true, kPollSliceMs);
  }
}

// Drops an earlier listening socket first, so a client has one at most. `port` is set only on
// success.
bool CFtpConnection::OpenPassive(uint16_t& port) {
  ClosePassive();
  plat::socket_t s = ::socket(m_local.Family(), SOCK_STREAM, IPPROTO_TCP);
  if (s == plat::kInvalidSocket) return false;
#ifdef _WIN32
  // No other program may take the data port over; a port still held by a closing connection is
  // simply skipped for the next one of the range.
  SetOption(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
#else
  SetOption(s, SOL_SOCKET, SO_REUSEADDR, 1);
#endif
  CFtpEndpoint bindTo = m_local;
  bool bound = false;
  unsigned count = m_settings.nDataPortCount;
  if (count == 0 || m_settings.nDataPortFirst == 0) {
    // Port 0 lets the system choose; the number is read back through EndpointOf() below.
    bindTo.SetPort(0);
    sockaddr_storage ss;
    plat::socklen_type len = bindTo.ToSockaddr(ss);
    bound = ::bind(s, reinterpret_cast<sockaddr*>(&ss), len) == 0;
  } else {
    // Ports are handed out in turn across all clients, so that a port just used rests a while.
    unsigned start = m_shared.nPortCursor.fetch_add(1) % count;
    for (unsigned i = 0; i < count && !bound; ++i) {
      // The search wraps round within the range: with first port 50000, count 10 and start 8 it
      // tries 50008, 50009, 50000 and so on.
      unsigned candidate = m_settings.nDataPortFirst + (start + i) % count;
      // A range may run past the last port. Without this test the cast would turn 65536 into 0,
      // which binds to any free port.
      if (candidate > 65535) continue;
      bindTo.SetPort(static_cast<uint16_t>(candidate));
      sockaddr_storage ss;
      plat::socklen_type len = bindTo.ToSockaddr(ss);
      bound = ::bind(s, reinterpret_cast<sockaddr*>(&ss), len) == 0;
    }
  }
  CFtpEndpoint actual;
  if (!bound || ::listen(s, 4) != 0 || !SetNonBlocking(s) || !EndpointOf(s, false, actual)) {
    plat::CloseSocket(s);
    return false;
  }
  m_passive = s;
  port = actual.Port();
  return true;
}

void CFtpConnection::ClosePassive() {
  plat::CloseSocket(m_passive);
  m_passive = plat::kInvalidSocket;
}

// Answers null when the wait ends by a stop, a timeout, an ABOR or an error. A listening socket
// serves one data connection and is closed on each return.
std::unique_ptr<IFtpDataConnection> CFtpConnection::AcceptPassive() {
  while (m_passive != plat::kInvalidSocket) {
    if (WaitData(m_passive, false) != FtpDataEnd::kOk) break;
    sockaddr_storage ss;
    plat::socklen_type len = sizeof ss;
    plat::socket_t s = ::accept(m_passive, reinterpret_cast<sockaddr*>(&ss), &len);
    if (s == plat::kInvalidSocket) {
      // The caller may have gone between the poll and accept(), so this is no error and the wait
      // goes on.
      if (WouldBlock(SocketError())) continue;
      break;
    }
    CFtpEndpoint from;
    // SameHost() leaves the port out, as the data connection comes from another port than the
    // control connection.
    if (!CFtpEndpoint::FromSockaddr(reinterpret_cast<sockaddr*>(&ss), static_cast<size_t>(len), from) ||
        !from.SameHost(m_peer)) {
      // Only the client itself may connect; anyone else is turned away and the wait goes on.
      Notify(kFtpEventRefused, "data connection from " + from.ToText());
      plat::CloseSocket(s);
      continue;
    }
    ClosePassive();
    SetNonBlocking(s);
    TransferActivity();
    return std::make_unique<CFtpDataSocket>(*this, s);
  }
  ClosePassive();
  return nullptr;
}

std::unique_ptr<IFtpDataConnection> CFtpConnection::ConnectActive(const CFtpEndpoint& target) {
  plat::socket_t s = ::socket(target.Family(), SOCK_STREAM, IPPROTO_TCP);
  if (s == plat::kInvalidSocket) return nullptr;
  // From the address the client talks to, so that its data connection comes from the expected host.
  CFtpEndpoint from;
  uint8_t v4[4];
  // An IPv4 target needs an AF_INET source even if the control socket is IPv6 and shows the local
  // address as ::ffff:a.b.c.d. AddressText() gives the plain IPv4 form, from which the source is
  // built anew.
  if (target.Family() == AF_INET && m_local.GetV4(v4)) {
    CFtpEndpoint::FromText(m_local.AddressText(), 0, from);
  } else if (target.Family() == AF_INET6 && m_local.Family() == AF_INET6) {
    from = m_local;
    from.SetPort(0);
  }
  // If the address families do not match, `from` stays invalid and the system picks the source
  // address.
  if (from.IsValid()) {
    sockaddr_storage ss;
    plat::socklen_type len = from.ToSockaddr(ss);
    ::bind(s, reinterpret_cast<sockaddr*>(&ss), len);
  }
  SetNonBlocking(s);
  sockaddr_storage ss;
  plat::socklen_type len = target.ToSockaddr(ss);
  if (::connect(s, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    // 0 means still under way, 1 connected and -1 failed; a non-blocking connect usually starts
    // with 0.
    int connected = WouldBlock(SocketError()) ? 0 : -1;
    while (connected == 0 && !ShouldStop() && !m_bControlBroken) {
      Clock::time_point deadline = Deadline();
      if (Clock::now() >= deadline) break;
      connected = WaitConnected(s, SliceUntil(deadline));
    }
    if (connected != 1) {
      plat::CloseSocket(s);
      return nullptr;
    }
  }
  TransferActivity();
  return std::make_unique<CFtpDataSocket>(*this, s);
}

// Sleeps in slices, 100, 100 and 50 ms for a pause of 250, so that a stop request cuts it short.
void CFtpConnection::Pause(unsigned ms) {
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (!ShouldStop()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, kPollSliceMs)));
  }
}

// Runs the callback on this connection's thread. `info` and the converted text live only during
// the call, so the callback must copy what it wants to keep.
void CFtpConnection::Notify(int event, const std::string& text) {
  if (!m_callback) return;
  CFtpClientInfo info;
  info.nId = m_nId;
  info.bLoggedIn = m_session && m_session->IsLoggedIn();
  info.strUser = m_session ? m_session->UserName() : std::string();
  info.strPeer = m_peer.ToText();
  std::string narrow = plat::ftpfs::Utf8ToNarrow(text);
  // An exception from the callback is logged and dropped, so that it does not end the client's
  // connection.
  try {
    m_callback(event, info, narrow.c_str());
  } catch (...) {
    LogMessage("FTP: the client event callback failed\n");
  }
}

void CFtpConnection::TransferActivity() { m_lastTransfer = Clock::now(); }

// The counter is shared by the connection threads, hence atomic.
void CFtpConnection::UploadCompleted() { ++m_shared.nCompletedUploads; }

// Wall clock time in whole seconds; the limits above use the steady clock, which does not jump
// when the system time is set.
int64_t CFtpConnection::Now() const { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace ftp
