// A small FTP client for the receiver's tests: control connection with reply parsing, passive
// (PASV/EPSV) and active (PORT/EPRT) data connections, uploads and listings. Blocking, with timeouts.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/sockets.h"

namespace ftptest {

struct Reply {
  int nCode = 0;       // 0 when no reply came (closed or timed out)
  std::string strText;  // all lines
};

enum class DataMode { kPasv, kEpsv, kPort, kEprt };

// Waits for a condition that another thread makes true.
template <typename F>
bool Eventually(F condition, int timeoutMs = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

class CTestClient {
 public:
  CTestClient() = default;
  ~CTestClient();
  CTestClient(const CTestClient&) = delete;
  CTestClient& operator=(const CTestClient&) = delete;

  // Connects and reads the greeting.
  bool Connect(const std::string& address, uint16_t port, Reply* greeting = nullptr);
  Reply Command(const std::string& line);
  void SendRaw(const std::string& bytes);
  Reply ReadReply(int timeoutMs = 5000);
  bool Login(const std::string& user, const std::string& password);
  // Whether the server has closed the control connection (waits up to timeoutMs for it).
  bool WaitClosed(int timeoutMs);
  void Close();

  // Runs one transfer command (STOR/APPE/RETR/LIST/...) with a data connection of the given kind.
  // For uploads `data` is sent; for downloads it receives what came. Returns the final reply
  // (the preliminary 150 is in `opening`).
  Reply Transfer(DataMode mode, const std::string& command, std::string& data, Reply* opening = nullptr);
  Reply Upload(DataMode mode, const std::string& name, const std::string& content) {
    std::string copy = content;
    return Transfer(mode, "STOR " + name, copy);
  }

  plat::socket_t Socket() const { return m_socket; }
  const std::string& LocalAddress() const { return m_strLocal; }

 private:
  plat::socket_t m_socket = plat::kInvalidSocket;
  std::string m_strBuffer;
  std::string m_strLocal;
  std::string m_strRemote;
  int m_nFamily = 0;
};

// Connects a TCP socket (optionally from a given local address); kInvalidSocket on failure.
plat::socket_t ConnectTcp(const std::string& address, uint16_t port, const std::string& fromAddress = "");
bool SendAll(plat::socket_t s, const std::string& data);
// Reads until the peer closes or the timeout passes.
std::string ReceiveAll(plat::socket_t s, int timeoutMs);
// Whether the loopback address can be used here (IPv6 may be missing).
bool LoopbackAvailable(const std::string& address);

}  // namespace ftptest
