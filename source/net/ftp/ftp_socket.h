// Socket helpers of the FTP receiver: non-blocking mode, waiting on two sockets, sending without
// signals, closing in order, and socket errors as Winsock error codes on every platform.
#pragma once
#include <cstddef>

#include "platform/sockets.h"

namespace ftp {

// Winsock error codes that callers look for.
constexpr int kWsaInvalidArgument = 10022;  // WSAEINVAL
constexpr int kWsaAddressInUse = 10048;     // WSAEADDRINUSE
constexpr int kWsaSysCallFailure = 10107;   // WSASYSCALLFAILURE

// The last socket error as a Winsock code (native errno values are translated where Winsock has one).
int LastWinsockError();

bool SetNonBlocking(plat::socket_t s);
// The last operation on a non-blocking socket would have blocked (or a connect is under way).
bool WouldBlock(int error);
int SocketError();  // the raw last socket error (errno / WSAGetLastError)

// send() that never raises SIGPIPE; bytes sent or -1.
long long SendSome(plat::socket_t s, const char* data, size_t size);
long long ReceiveSome(plat::socket_t s, char* buffer, size_t size);

struct FtpPollResult {
  bool bFirst = false;   // the first socket is ready (or failed)
  bool bSecond = false;  // the second socket is readable (or failed)
};
// Waits until `first` is ready for reading (or writing) or `second` (if valid) is readable.
// Returns -1 on error, 0 on timeout, 1 when something is ready.
int PollTwo(plat::socket_t first, bool firstForWrite, plat::socket_t second, int timeoutMs, FtpPollResult& result);

// Waits for a non-blocking connect: 1 connected, 0 still under way after `timeoutMs`, -1 failed.
// (On Windows select() is used: WSAPoll does not report refused connects on older versions.)
int WaitConnected(plat::socket_t s, int timeoutMs);

// Whether the peer has closed (or reset) a connection, without consuming data. Does not wait.
bool PeerClosed(plat::socket_t s);

// Sends what is queued, then closes after reading what the peer still sends for at most
// `drainMs` milliseconds, so that a last reply is not lost to a reset.
void CloseGracefully(plat::socket_t s, int drainMs);

}  // namespace ftp
