#include "ftp_test_client.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace ftptest {
namespace {

plat::SocketLibrary g_sockets;

std::string AddressOf(const sockaddr_storage& ss, uint16_t* port) {
  char text[64] = {};
  if (ss.ss_family == AF_INET) {
    const sockaddr_in* sin = reinterpret_cast<const sockaddr_in*>(&ss);
    ::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
    if (port) *port = ntohs(sin->sin_port);
  } else {
    const sockaddr_in6* sin6 = reinterpret_cast<const sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &sin6->sin6_addr, text, sizeof text);
    if (port) *port = ntohs(sin6->sin6_port);
  }
  return text;
}

// Accepts numeric addresses only, since inet_pton does no name lookup. IPv4 is tried first, then
// IPv6, and len becomes the size of the matching structure, which bind and connect need.
bool MakeAddress(const std::string& address, uint16_t port, sockaddr_storage& ss, plat::socklen_type& len) {
  std::memset(&ss, 0, sizeof ss);
  sockaddr_in* sin = reinterpret_cast<sockaddr_in*>(&ss);
  if (::inet_pton(AF_INET, address.c_str(), &sin->sin_addr) == 1) {
    sin->sin_family = AF_INET;
    sin->sin_port = htons(port);
    len = sizeof(sockaddr_in);
    return true;
  }
  sockaddr_in6* sin6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (::inet_pton(AF_INET6, address.c_str(), &sin6->sin6_addr) == 1) {
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(port);
    len = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

// Decides the direction of the data in Transfer. The match is case-sensitive on the first four
// characters, so "STOR a.txt" is an upload while "stor a.txt" would be handled as a download.
bool IsUpload(const std::string& command) {
  std::string verb = command.substr(0, 4);
  return verb == "STOR" || verb == "APPE" || verb == "STOU";
}

}  // namespace

plat::socket_t ConnectTcp(const std::string& address, uint16_t port, const std::string& fromAddress) {
  sockaddr_storage ss;
  plat::socklen_type len = 0;
  if (!MakeAddress(address, port, ss, len)) return plat::kInvalidSocket;
  plat::socket_t s = ::socket(ss.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == plat::kInvalidSocket) return s;
  if (!fromAddress.empty()) {
    sockaddr_storage from;
    plat::socklen_type fromLen = 0;
    if (!MakeAddress(fromAddress, 0, from, fromLen) || ::bind(s, reinterpret_cast<sockaddr*>(&from), fromLen) != 0) {
      plat::CloseSocket(s);
      return plat::kInvalidSocket;
    }
  }
  if (::connect(s, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    plat::CloseSocket(s);
    return plat::kInvalidSocket;
  }
  return s;
}

bool SendAll(plat::socket_t s, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    size_t chunk = std::min<size_t>(data.size() - done, 1 << 20);
#ifdef MSG_NOSIGNAL
    const int flags = MSG_NOSIGNAL;  // a server that cut the upload off must not end the test
#else
    const int flags = 0;
#endif
    int n = ::send(s, data.data() + done, static_cast<int>(chunk), flags);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string ReceiveAll(plat::socket_t s, int timeoutMs) {
  std::string data;
  char buffer[65536];
  // One deadline covers the whole read, so a peer that trickles data cannot extend it. Bytes
  // gathered before a timeout are still returned, and the caller cannot tell that ending from a
  // close.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0 || plat::WaitSocket(s, false, static_cast<int>(left)) != 1) break;
    int n = ::recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

bool LoopbackAvailable(const std::string& address) {
  sockaddr_storage ss;
  plat::socklen_type len = 0;
  if (!MakeAddress(address, 0, ss, len)) return false;
  plat::socket_t s = ::socket(ss.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == plat::kInvalidSocket) return false;
  bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&ss), len) == 0;
  plat::CloseSocket(s);
  return ok;
}

CTestClient::~CTestClient() { Close(); }

void CTestClient::Close() {
  plat::CloseSocket(m_socket);
  m_socket = plat::kInvalidSocket;
  m_strBuffer.clear();
}

bool CTestClient::Connect(const std::string& address, uint16_t port, Reply* greeting) {
  // Also empties m_strBuffer, so leftover bytes of an old connection cannot be taken for the new
  // greeting.
  Close();
  m_socket = ConnectTcp(address, port);
  if (m_socket == plat::kInvalidSocket) return false;
  sockaddr_storage ss;
  plat::socklen_type len = sizeof ss;
  ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&ss), &len);
  m_strLocal = AddressOf(ss, nullptr);
  m_nFamily = ss.ss_family;
  m_strRemote = address;
  Reply r = ReadReply();
  if (greeting) *greeting = r;
  return r.nCode == 220;
}

void CTestClient::SendRaw(const std::string& bytes) {
  if (m_socket != plat::kInvalidSocket) SendAll(m_socket, bytes);
}

Reply CTestClient::Command(const std::string& line) {
  SendRaw(line + "\r\n");
  return ReadReply();
}

// If "150 Opening\r\n226 Done\r\n" arrives in one recv, the first call returns 150 and the 226
// line waits in m_strBuffer for the next. Buffered lines are examined before the deadline, so a
// complete reply already received is returned even with a timeout of 0.
Reply CTestClient::ReadReply(int timeoutMs) {
  Reply reply;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string first;
  for (;;) {
    size_t eol = m_strBuffer.find("\r\n");
    if (eol != std::string::npos) {
      std::string line = m_strBuffer.substr(0, eol);
      m_strBuffer.erase(0, eol + 2);
      reply.strText += line + "\n";
      // The opening line supplies the code to match: after "211-Features", the line " EPSV" is
      // only collected, and "211 End" finishes with code 211. A one-line reply matches itself at
      // once.
      if (first.empty()) {
        first = line;
        if (line.size() < 3) return Reply();
      }
      // The reply ends with a line of the same code followed by a space.
      if (line.size() >= 4 && line.compare(0, 3, first, 0, 3) == 0 && line[3] == ' ') {
        reply.nCode = std::atoi(line.substr(0, 3).c_str());
        return reply;
      }
      continue;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0 || m_socket == plat::kInvalidSocket) return Reply();
    if (plat::WaitSocket(m_socket, false, static_cast<int>(left)) != 1) return Reply();
    char buffer[4096];
    int n = ::recv(m_socket, buffer, sizeof buffer, 0);
    if (n <= 0) return Reply();
    m_strBuffer.append(buffer, static_cast<size_t>(n));
  }
}

bool CTestClient::Login(const std::string& user, const std::string& password) {
  if (Command("USER " + user).nCode != 331) return false;
  return Command("PASS " + password).nCode == 230;
}

bool CTestClient::WaitClosed(int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    int w = plat::WaitSocket(m_socket, false, static_cast<int>(left));
    if (w < 0) return true;
    if (w == 0) return false;
    char buffer[4096];
    int n = ::recv(m_socket, buffer, sizeof buffer, 0);
    if (n <= 0) return true;
    // Late bytes are kept, so ReadReply can still parse a reply sent just before the close.
    m_strBuffer.append(buffer, static_cast<size_t>(n));
  }
}

Reply CTestClient::Transfer(DataMode mode, const std::string& command, std::string& data, Reply* opening) {
  plat::socket_t dataSocket = plat::kInvalidSocket;
  plat::socket_t listener = plat::kInvalidSocket;
  if (mode == DataMode::kPasv || mode == DataMode::kEpsv) {
    Reply r = Command(mode == DataMode::kPasv ? "PASV" : "EPSV");
    std::string address = m_strRemote;
    unsigned port = 0;
    if (mode == DataMode::kPasv) {
      unsigned h[4], p[2];
      size_t open = r.strText.find('(');
      if (r.nCode != 227 || open == std::string::npos ||
          std::sscanf(r.strText.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) != 6) {
        return r;
      }
      address = std::to_string(h[0]) + "." + std::to_string(h[1]) + "." + std::to_string(h[2]) + "." + std::to_string(h[3]);
      port = p[0] * 256 + p[1];
    } else {
      size_t open = r.strText.find("(|||");
      if (r.nCode != 229 || open == std::string::npos) return r;
      port = static_cast<unsigned>(std::atoi(r.strText.c_str() + open + 4));
    }
    dataSocket = ConnectTcp(address, static_cast<uint16_t>(port));
    if (dataSocket == plat::kInvalidSocket) return Reply();
  } else {
    sockaddr_storage ss;
    plat::socklen_type len = 0;
    MakeAddress(m_strLocal, 0, ss, len);
    listener = ::socket(ss.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(listener, 1) != 0) {
      plat::CloseSocket(listener);
      return Reply();
    }
    len = sizeof ss;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&ss), &len);
    uint16_t port = 0;
    std::string address = AddressOf(ss, &port);
    std::string arg;
    if (mode == DataMode::kPort) {
      arg = "PORT " + address + "," + std::to_string(port >> 8) + "," + std::to_string(port & 0xFF);
      for (char& ch : arg) {
        if (ch == '.') ch = ',';
      }
    } else {
      arg = "EPRT |" + std::string(ss.ss_family == AF_INET ? "1" : "2") + "|" + address + "|" + std::to_string(port) + "|";
    }
    Reply r = Command(arg);
    if (r.nCode != 200) {
      plat::CloseSocket(listener);
      return r;
    }
  }
  Reply first = Command(command);
  if (opening) *opening = first;
  if (first.nCode < 100 || first.nCode >= 200) {
    plat::CloseSocket(dataSocket);
    plat::CloseSocket(listener);
    return first;
  }
  if (listener != plat::kInvalidSocket) {
    if (plat::WaitSocket(listener, false, 5000) == 1) dataSocket = ::accept(listener, nullptr, nullptr);
    plat::CloseSocket(listener);
    if (dataSocket == plat::kInvalidSocket) return Reply();
  }
  if (IsUpload(command)) {
    // A receiver that refuses an upload midway resets the data connection. Under Wine a client in
    // the receiver's own process does not always hear of the reset and would wait in send for
    // ever: sending gives up after a while, and the reply tells what happened.
#ifdef _WIN32
    DWORD limit = 5000;
#else
    timeval limit{5, 0};
#endif
    ::setsockopt(dataSocket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    SendAll(dataSocket, data);
#ifdef _WIN32
    ::shutdown(dataSocket, SD_SEND);
#else
    ::shutdown(dataSocket, SHUT_WR);
#endif
    ReceiveAll(dataSocket, 5000);  // until the server closes its side
  } else {
    data = ReceiveAll(dataSocket, 10000);
  }
  plat::CloseSocket(dataSocket);
  return ReadReply(10000);
}

}  // namespace ftptest
