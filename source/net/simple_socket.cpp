/*
 * Carries one blocking TCP conversation over the platform's socket calls. Connect must succeed
 * before Send, Receive or WaitReadable do any work; until then they return -1. A failed Send or
 * Receive sets m_bBroken, and these three then refuse the socket until another Connect succeeds.
 * Close gives up the handle but leaves that flag as it is.
 */
#include "net/simple_socket.h"

#include <climits>
#include <cstdio>

#include "net/http_limits.h"

namespace {
#ifdef _WIN32
constexpr int kTimedOut = WSAETIMEDOUT;
#else
constexpr int kTimedOut = ETIMEDOUT;
#endif
}  // namespace

int ConnectTimedOutError() { return kTimedOut; }

int CSimpleSocket::Connect(const std::string& host, int port) {
  Close();
  char service[16];
  std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(host.c_str(), service, nullptr, &list);
  if (rc != 0) {
#ifdef _WIN32
    ::WSASetLastError(rc);
#endif
    return rc;
  }
  if (!list) return -1;
  plat::socket_t s = ::socket(list->ai_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == plat::kInvalidSocket) {
    // The error code is read before the list is freed, since a later call could change it.
    int err = plat::LastSocketError();
    ::freeaddrinfo(list);
    return err;
  }
  int result = 0;
  if (::connect(s, list->ai_addr, static_cast<plat::socklen_type>(list->ai_addrlen)) != 0) {
    result = plat::LastSocketError();
    // Callers take 0 as success, so a failed connect without an error code is reported as -1.
    if (result == 0) result = -1;
  }
  ::freeaddrinfo(list);
  if (result != 0) {
    plat::CloseSocket(s);
    return result;
  }
  // The member receives the handle only after a successful connect; after a failed attempt it
  // stays invalid from the Close at the top.
  m_socket = s;
  m_bBroken = false;
  return 0;
}

int CSimpleSocket::Send(const char* data, size_t length) {
  if (m_bBroken || m_socket == plat::kInvalidSocket) return -1;
  // A blocking send may take only part of a large request; the rest is sent until done.
  while (length > 0) {
    // The stall limit applies to each wait for room, not to the whole request: it starts anew
    // after every partial send.
    int ready = plat::WaitSocket(m_socket, true, kHttpSendStallMs);
    if (ready <= 0) {
      m_bBroken = true;
      return ready == 0 ? kTimedOut : plat::LastSocketError();
    }
    int chunk = length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
#ifdef _WIN32
    int sent = ::send(m_socket, data, chunk, 0);
#else
    ssize_t sent;
    // A signal can interrupt the call before any byte is taken, so EINTR means try again.
    // MSG_NOSIGNAL makes a closed peer an error code instead of a SIGPIPE, which would by default
    // end the process.
    do {
      sent = ::send(m_socket, data, static_cast<size_t>(chunk), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
#endif
    if (sent < 0) {
      m_bBroken = true;
      int err = plat::LastSocketError();
      return err != 0 ? err : -1;
    }
    // If 600 of 1000 bytes were taken, the next round starts at byte 600 with 400 left.
    data += sent;
    length -= static_cast<size_t>(sent);
  }
  return 0;
}

int CSimpleSocket::Receive(char* buffer, size_t size, size_t& received) {
  received = 0;
  if (m_bBroken || m_socket == plat::kInvalidSocket) return -1;
  int want = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
#ifdef _WIN32
  int got = ::recv(m_socket, buffer, want, 0);
#else
  ssize_t got;
  do {
    got = ::recv(m_socket, buffer, static_cast<size_t>(want), 0);
  } while (got < 0 && errno == EINTR);
#endif
  if (got < 0) {
    m_bBroken = true;
    int err = plat::LastSocketError();
    return err != 0 ? err : -1;
  }
  received = static_cast<size_t>(got);
  return 0;
}

int CSimpleSocket::WaitReadable(int timeoutMs) {
  if (m_bBroken || m_socket == plat::kInvalidSocket) return -1;
  return plat::WaitSocket(m_socket, false, timeoutMs);
}

void CSimpleSocket::Close() {
  plat::CloseSocket(m_socket);
  m_socket = plat::kInvalidSocket;
}
