/*
 * Plays a scripted TCP server on loopback from a thread of its own. The constructor binds, listens
 * and starts the thread; Run accepts one client at a time, and Serve reads its request, records it
 * and plays the whole script before the connection is closed. Recorded requests are shared with
 * the test under m_lock. The destructor raises m_stop, which the loops poll, and then joins the
 * thread.
 */
#include "unit/net/scripted_server.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {
void SleepFor(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// send may take only part of the data, so the loop goes on from what was accepted. False means the
// client is gone or the socket failed.
bool SendAll(plat::socket_t s, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
#ifdef _WIN32
    int n = ::send(s, data.data() + done, static_cast<int>(data.size() - done), 0);
#else
    // Without MSG_NOSIGNAL, writing to a client that has closed would raise SIGPIPE and end the
    // test process.
    ssize_t n = ::send(s, data.data() + done, data.size() - done, MSG_NOSIGNAL);
#endif
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

ScriptedServer::ScriptedServer(std::vector<ServerStep> script, bool ipv6) : m_script(std::move(script)) {
  int family = ipv6 ? AF_INET6 : AF_INET;
  plat::socket_t s = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
  // After a failure here or below, Listening() is false, Port() is 0 and no thread runs.
  if (s == plat::kInvalidSocket) return;
  sockaddr_storage addr{};
  plat::socklen_type len;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    len = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof(sockaddr_in);
  }
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(s, 8) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    plat::CloseSocket(s);
    return;
  }
  m_port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  m_listen = s;
  // Started last, because Run uses m_listen at once.
  m_thread = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
  m_stop = true;
  // Join before closing, since Run may still be waiting on the listening socket.
  if (m_thread.joinable()) m_thread.join();
  plat::CloseSocket(m_listen);
}

std::vector<std::string> ScriptedServer::Requests() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_requests;
}

void ScriptedServer::Run() {
  while (!m_stop) {
    if (plat::WaitSocket(m_listen, false, 20) != 1) continue;
    plat::socket_t client = ::accept(m_listen, nullptr, nullptr);
    if (client == plat::kInvalidSocket) continue;
    ++m_connections;
    Serve(client);
    plat::CloseSocket(client);
  }
}

// Reads until headers and body are complete, the peer closes, the server stops or five seconds
// pass; what has arrived by then is returned, even if incomplete. With the blank line found at
// offset 100 and Content-Length 9, the request is complete at 100 + 4 + 9 = 113 bytes.
std::string ScriptedServer::ReadRequest(plat::socket_t client) {
  std::string request;
  size_t expected = std::string::npos;
  char buffer[4096];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!m_stop && std::chrono::steady_clock::now() < deadline) {
    if (expected == std::string::npos) {
      size_t end = request.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t length = 0;
        size_t at = request.find("Content-Length: ");
        if (at != std::string::npos && at < end) length = std::strtoul(request.c_str() + at + 16, nullptr, 10);
        expected = end + 4 + length;
      }
    }
    // Checked before waiting again: a client that expects an answer sends nothing more, and the
    // wait would last until the deadline.
    if (expected != std::string::npos && request.size() >= expected) break;
    if (plat::WaitSocket(client, false, 20) != 1) continue;
    int n = static_cast<int>(::recv(client, buffer, sizeof buffer, 0));
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
  }
  return request;
}

void ScriptedServer::Serve(plat::socket_t client) {
  std::string request = ReadRequest(client);
  {
    // Recorded before the script runs, so a client that has received an answer can count on
    // finding its request in Requests().
    std::lock_guard<std::mutex> lock(m_lock);
    m_requests.push_back(request);
  }
  for (const ServerStep& step : m_script) {
    if (m_stop) return;
    switch (step.kind) {
      case ServerStep::kSend:
        if (!SendAll(client, step.data)) return;
        break;
      case ServerStep::kPause:
        // A pause is not cut short by m_stop, so the destructor may have to wait it out.
        SleepFor(step.ms);
        break;
      case ServerStep::kHoldOpen:
        while (!m_stop) SleepFor(10);
        return;
    }
  }
}

// Returns 0 if no port could be bound.
int UnusedLoopbackPort() {
  plat::SocketLibrary library;
  plat::socket_t s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  plat::socklen_type len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  plat::CloseSocket(s);
  return port;
}
