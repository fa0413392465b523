// A local TCP server for transport tests: accepts connections one after another on loopback,
// reads each request (headers and Content-Length body), then plays a script of writes, pauses
// and an optional hold of the open connection.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"

struct ServerStep {
  enum Kind { kSend, kPause, kHoldOpen } kind;
  std::string data;
  int ms = 0;

  static ServerStep Send(std::string d) { return {kSend, std::move(d), 0}; }
  static ServerStep Pause(int ms) { return {kPause, {}, ms}; }
  // Keeps the connection open without sending until the server is stopped.
  static ServerStep HoldOpen() { return {kHoldOpen, {}, 0}; }
};

class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<ServerStep> script, bool ipv6 = false);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int Port() const { return m_port; }
  bool Listening() const { return m_listen != plat::kInvalidSocket; }
  // The requests received so far, one per connection.
  std::vector<std::string> Requests();
  int Connections() const { return m_connections.load(); }

 private:
  void Run();
  void Serve(plat::socket_t client);
  std::string ReadRequest(plat::socket_t client);

  plat::SocketLibrary m_library;
  std::vector<ServerStep> m_script;
  plat::socket_t m_listen = plat::kInvalidSocket;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  std::mutex m_lock;
  std::vector<std::string> m_requests;
  std::thread m_thread;
};

// A port on loopback where nothing listens (bound once, then closed).
int UnusedLoopbackPort();
