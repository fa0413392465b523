/*
 * Wraps the platform's socket calls so that callers meet one set of results on Windows and POSIX,
 * with -1 for failure and the cause left in the last socket error. A later socket call can
 * overwrite that error, so it has to be read straight after the failing one. WouldBlock expects
 * the raw code from SocketError, not the translated one from LastWinsockError. The waiting helpers
 * hold no state between calls.
 */
#include "net/ftp/ftp_socket.h"

#include <chrono>

namespace ftp {

int SocketError() { return plat::LastSocketError(); }

// Codes without a case pass through as native errno values, so callers can still log them.
int LastWinsockError() {
  int e = plat::LastSocketError();
#ifdef _WIN32
  return e;
#else
  switch (e) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    // EAGAIN has the same value on Linux, where a case of its own would be a duplicate label.
    case EWOULDBLOCK: return 10035;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETUNREACH: return 10051;
    case ECONNRESET: return 10054;
    case ENOBUFS: return 10055;
    case ENOTCONN: return 10057;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    default: return e;
  }
#endif
}

bool SetNonBlocking(plat::socket_t s) {
#ifdef _WIN32
  u_long on = 1;
  return ::ioctlsocket(s, FIONBIO, &on) == 0;
#else
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and kept.
  int flags = ::fcntl(s, F_GETFL);
  return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
#endif
}

bool WouldBlock(int error) {
#ifdef _WIN32
  return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
#else
  // EINTR counts too: an interrupted call is worth repeating after another wait and does not mean
  // a broken connection.
  return error == EWOULDBLOCK || error == EAGAIN || error == EINPROGRESS || error == EINTR;
#endif
}

long long SendSome(plat::socket_t s, const char* data, size_t size) {
#ifdef _WIN32
  // Winsock takes an int length, so one call moves at most 1 GiB; the caller has to loop on the
  // returned count.
  int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  int n = ::send(s, data, chunk, 0);
  return n == SOCKET_ERROR ? -1 : n;
#else
  ssize_t n = ::send(s, data, size, MSG_NOSIGNAL);
  return n < 0 ? -1 : n;
#endif
}

long long ReceiveSome(plat::socket_t s, char* buffer, size_t size) {
#ifdef _WIN32
  int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  int n = ::recv(s, buffer, chunk, 0);
  return n == SOCKET_ERROR ? -1 : n;
#else
  ssize_t n = ::recv(s, buffer, size, 0);
  return n < 0 ? -1 : n;
#endif
}

int PollTwo(plat::socket_t first, bool firstForWrite, plat::socket_t second, int timeoutMs, FtpPollResult& result) {
  result = FtpPollResult();
#ifdef _WIN32
  WSAPOLLFD p[2] = {};
  p[0].fd = first;
  p[0].events = firstForWrite ? POLLWRNORM : POLLRDNORM;
  p[1].fd = second;
  p[1].events = POLLRDNORM;
  ULONG count = second == plat::kInvalidSocket ? 1 : 2;
  int r = ::WSAPoll(p, count, timeoutMs);
#else
  pollfd p[2] = {};
  p[0].fd = first;
  p[0].events = firstForWrite ? POLLOUT : POLLIN;
  p[1].fd = second;
  p[1].events = POLLIN;
  nfds_t count = second == plat::kInvalidSocket ? 1 : 2;
  int r = ::poll(p, count, timeoutMs);
  // A signal looks like a timeout, possibly before timeoutMs has passed, so callers must keep
  // their own clock.
  if (r < 0 && errno == EINTR) return 0;
#endif
  if (r <= 0) return r < 0 ? -1 : 0;
  // Error and hang-up bits count as ready; the caller's next read or write then brings out the
  // failure.
  result.bFirst = p[0].revents != 0;
  result.bSecond = count == 2 && p[1].revents != 0;
  return 1;
}

int WaitConnected(plat::socket_t s, int timeoutMs) {
#ifdef _WIN32
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  timeval tv;
  tv.tv_sec = timeoutMs / 1000;
  // The remainder goes in as microseconds: 2500 ms becomes 2 s and 500000 us.
  tv.tv_usec = (timeoutMs % 1000) * 1000;
  int r = ::select(0, nullptr, &writable, &failed, &tv);
  if (r < 0 || FD_ISSET(s, &failed)) return -1;
  if (r == 0) return 0;
#else
  int r = plat::WaitSocket(s, true, timeoutMs);
  if (r < 0) return -1;
  if (r == 0) return 0;
#endif
  // Writable alone does not prove success, since a failed connect can also end the wait; SO_ERROR
  // holds the real outcome.
  int error = 0;
  plat::socklen_type length = sizeof error;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 || error != 0) return -1;
  return 1;
}

// Only an orderly close with nothing left to read peeks as 0 bytes, so unread data hides a close
// until it has been consumed.
bool PeerClosed(plat::socket_t s) {
  if (plat::WaitSocket(s, false, 0) != 1) return false;
  char c;
#ifdef _WIN32
  int n = ::recv(s, &c, 1, MSG_PEEK);
  if (n == SOCKET_ERROR) return !WouldBlock(::WSAGetLastError());
#else
  ssize_t n = ::recv(s, &c, 1, MSG_PEEK);
  if (n < 0) return !WouldBlock(errno);
#endif
  return n == 0;
}

void CloseGracefully(plat::socket_t s, int drainMs) {
  if (s == plat::kInvalidSocket) return;
#ifdef _WIN32
  ::shutdown(s, SD_SEND);
#else
  ::shutdown(s, SHUT_WR);
#endif
  // The deadline is fixed once, so a peer that keeps sending cannot stretch the drain beyond
  // drainMs.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(drainMs);
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    int r = plat::WaitSocket(s, false, static_cast<int>(left));
    if (r != 1) break;
    long long n = ReceiveSome(s, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && !WouldBlock(SocketError())) break;
  }
  plat::CloseSocket(s);
}

}  // namespace ftp
