// Client events that the FTP receiver reports to its owner, and the settings it enforces.
#pragma once
#include <functional>
#include <string>

#include "net/ftp/ftp_limits.h"

namespace ftp {

enum FtpClientEvent : int {
  kFtpEventNewClient = 0,          // text: the client's address
  kFtpEventLoggedIn = 1,           // text: the account name
  kFtpEventLoginFailed = 2,        // text: the account name tried
  kFtpEventRefused = 3,            // a request refused for safety; text: what and why
  kFtpEventClientDisconnected = 4, // text: empty
  kFtpEventDownload = 5,           // text: the local file path
  kFtpEventUpload = 6,             // a client stores a file; text: the local file path
  kFtpEventUploadComplete = 7,     // "226 Transfer complete." was sent; text: the local file path
  kFtpEventUploadFailed = 8,       // text: the local file path
  kFtpEventTimeout = 9,            // text: which time limit passed
  kFtpEventReceivedCommand = 10,   // text: the command line, PASS masked
  kFtpEventSentReply = 11,         // text: the reply's first line
  kFtpEventUploadData = 12,        // more of an upload is written (every kUploadDataNoticeBytes); text: the local file path
};

// Bytes of an upload written between two kFtpEventUploadData.
constexpr uint64_t kUploadDataNoticeBytes = 64 * 1024;

// What the callback learns of the client that an event is about.
struct CFtpClientInfo {
  unsigned nId = 0;        // numbers connections from 1
  bool bLoggedIn = false;
  std::string strUser;     // account name while logged in
  std::string strPeer;     // "address:port" of the control connection
};

// Called on the receiver's threads, possibly on several at once.
using FtpClientCallback = std::function<void(int nEvent, const CFtpClientInfo& client, const char* pszText)>;

// Limits every connection keeps. Times in milliseconds; 0 switches a limit off.
struct FtpSettings {
  unsigned nMaxPasswordTries = 3;
  unsigned nNoLoginTimeoutMs = kDefaultLoginTimeLimitMs;     // from connecting until logged in
  unsigned nNoTransferTimeoutMs = 300000;  // logged in, without data moving
  unsigned nCheckPassDelayMs = 500;        // before every password check
  unsigned short nDataPortFirst = 0;       // 0: any free port
  unsigned nDataPortCount = 0;
};

}  // namespace ftp
