// Stream and datagram sockets behind one set of names: Winsock 2 on Windows, BSD sockets elsewhere.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace plat {

#ifdef _WIN32
using socket_t = SOCKET;
constexpr socket_t kInvalidSocket = INVALID_SOCKET;
using socklen_type = int;
#else
using socket_t = int;
constexpr socket_t kInvalidSocket = -1;
using socklen_type = socklen_t;
#endif

// Closes a socket handle; safe to call with kInvalidSocket.
inline void CloseSocket(socket_t s) {
  if (s == kInvalidSocket) return;
#ifdef _WIN32
  ::closesocket(s);
#else
  ::close(s);
#endif
}

// The last socket error of this thread (WSAGetLastError / errno).
inline int LastSocketError() {
#ifdef _WIN32
  return ::WSAGetLastError();
#else
  return errno;
#endif
}

// Waits until the socket is readable (or writable) or the timeout passes.
// Returns 1 when ready, 0 on timeout, -1 on error.
inline int WaitSocket(socket_t s, bool forWrite, int timeoutMs) {
#ifdef _WIN32
  WSAPOLLFD p{};
  p.fd = s;
  p.events = forWrite ? POLLWRNORM : POLLRDNORM;
  int r = ::WSAPoll(&p, 1, timeoutMs);
#else
  pollfd p{};
  p.fd = s;
  p.events = forWrite ? POLLOUT : POLLIN;
  int r;
  do {
    r = ::poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
#endif
  if (r < 0) return -1;
  return r > 0 ? 1 : 0;
}

// Starts Winsock 2.2 for as long as the object lives (no effect elsewhere). Nestable.
class SocketLibrary {
 public:
  SocketLibrary() {
#ifdef _WIN32
    WSADATA data;
    m_ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
#endif
  }
  ~SocketLibrary() {
#ifdef _WIN32
    if (m_ok) ::WSACleanup();
#endif
  }
  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;
  bool ok() const { return m_ok; }

 private:
  bool m_ok = true;
};

}  // namespace plat
