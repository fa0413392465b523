// What an FTP session needs of its connection: replies, data connections, time, events. The receiver
// implements it over sockets (CFtpConnection); tests and the fuzzer implement it in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "net/ftp/ftp_address.h"

namespace ftp {

// How a data transfer ended.
enum class FtpDataEnd {
  kOk,          // all data moved, the connection closed in order
  kAborted,     // the client sent ABOR
  kTimeout,     // no data moved within the transfer limit
  kClientGone,  // the control connection closed
  kFailed,      // the data connection broke
  kStopped,     // the server is shutting the connection down
};

class IFtpDataConnection {
 public:
  virtual ~IFtpDataConnection() = default;
  // Bytes received, 0 at the orderly end of the data, -1 when the transfer ended otherwise (Outcome()).
  virtual long long Receive(char* buffer, size_t size) = 0;
  // Sends all bytes; false when the transfer ended otherwise.
  virtual bool Send(const char* data, size_t size) = 0;
  // Ends a sending transfer: the data goes out and the connection closes; false when that failed.
  virtual bool Finish() = 0;
  virtual FtpDataEnd Outcome() const = 0;
  // Ends a receiving transfer that was refused midway: the connection is reset at once, so that
  // a client still sending learns of it instead of waiting on a connection nobody reads.
  virtual void Abort() {}
};

class IFtpSessionHost {
 public:
  virtual ~IFtpSessionHost() = default;
  // Sends one reply: its lines are separated by "\r\n" and it gets a final "\r\n".
  virtual void SendReply(const std::string& text) = 0;
  virtual const CFtpEndpoint& ControlPeer() const = 0;
  virtual const CFtpEndpoint& ControlLocal() const = 0;
  // Listens for a data connection on the control connection's local address, in the data port range.
  virtual bool OpenPassive(uint16_t& port) = 0;
  virtual void ClosePassive() = 0;
  // Waits for the data connection on the passive port; only the control connection's peer is taken.
  virtual std::unique_ptr<IFtpDataConnection> AcceptPassive() = 0;
  // Connects to the client's data port.
  virtual std::unique_ptr<IFtpDataConnection> ConnectActive(const CFtpEndpoint& target) = 0;
  // Waits before a password check.
  virtual void Pause(unsigned ms) = 0;
  // Reports a client event (texts are UTF-8 or the client's bytes).
  virtual void Notify(int event, const std::string& text) = 0;
  // Data moved or the client logged in: restarts the no-transfer limit.
  virtual void TransferActivity() = 0;
  // An upload has been written, closed and is about to be answered with 226.
  virtual void UploadCompleted() = 0;
  // Seconds since 1970-01-01 UTC.
  virtual int64_t Now() const = 0;
};

}  // namespace ftp
