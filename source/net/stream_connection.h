// One outgoing TCP conversation, as the HTTP exchange sees it. CSimpleSocket is the real one;
// tests and fuzz targets substitute scripted connections.
#pragma once
#include <cstddef>
#include <string>

class IStreamConnection {
 public:
  virtual ~IStreamConnection() = default;
  // 0 on success, else a socket or resolver error code. Closes any previous connection first.
  virtual int Connect(const std::string& host, int port) = 0;
  // 0 when every byte was sent, the socket error code on failure, -1 when already broken.
  virtual int Send(const char* data, size_t length) = 0;
  // Sets `received` to 0 first; 0 on success (received 0 = the peer has closed), the socket
  // error code on failure, -1 when already broken.
  virtual int Receive(char* buffer, size_t size, size_t& received) = 0;
  // 1 when data (or the peer's close) is waiting, 0 when `timeoutMs` passed, -1 on error.
  virtual int WaitReadable(int timeoutMs) = 0;
  virtual void Close() = 0;
};

// The error code of a connect attempt that timed out (10060 with Winsock).
int ConnectTimedOutError();
