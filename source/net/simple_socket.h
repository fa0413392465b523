// A thin blocking TCP client socket: Winsock on Windows, BSD sockets elsewhere.
#pragma once
#include "net/stream_connection.h"
#include "platform/sockets.h"

class CSimpleSocket : public IStreamConnection {
 public:
  CSimpleSocket() = default;
  ~CSimpleSocket() override { Close(); }
  CSimpleSocket(const CSimpleSocket&) = delete;
  CSimpleSocket& operator=(const CSimpleSocket&) = delete;

  // Resolves host and port (IPv4 or IPv6) and connects to the first address found.
  int Connect(const std::string& host, int port) override;
  int Send(const char* data, size_t length) override;
  int Receive(char* buffer, size_t size, size_t& received) override;
  int WaitReadable(int timeoutMs) override;
  void Close() override;

  bool IsBroken() const { return m_bBroken; }

 private:
  plat::socket_t m_socket = plat::kInvalidSocket;
  bool m_bBroken = false;
};
