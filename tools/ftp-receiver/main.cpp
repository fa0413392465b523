// ftp-receiver: runs the FTP receiver on its own, for trying it by hand and for external tests.
//
//   ftp-receiver --root DIR --user U --password P --address A --port N [options]
//
// Prints "listening on A:N" when ready, then one line per client event, and runs until it is
// terminated (Ctrl+C, SIGTERM). Port 0 takes any free port (the line shows which).
// Options (defaults are the values the scanner receiver uses, but for the rights, which let a
// hand test list and read what it uploaded; the job account has 18: store and make folders):
//   --rights MASK            account rights (62: all but reading)
//   --max-logins N           logins at once with the account (2)
//   --password-attempts N    password attempts per connection (1)
//   --password-delay MS      delay before each password check (500)
//   --login-timeout-ms MS    time to log in (5000)
//   --transfer-timeout-ms MS time without data moving once logged in (90000)
//   --data-ports FIRST:COUNT passive data ports (any free port; FIRST at least 1024)
//   --allow-peer ADDRESS     serve only this client address (repeatable; default: every address)
//   --upload-folder /NAME    accept uploads only as page files in this folder ...
//   --upload-prefix TEXT     ... named TEXT + 4 digits + .tif or .jpg (default "image-")
//   --max-file-bytes N       largest file one upload may write (no limit)
//   --disk-reserve-bytes N   uploads stop while the disk has less than this free (no check)
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <pthread.h>
#endif

#include "net/ftp/ftp_server.h"

namespace {

std::mutex g_outputLock;

void Print(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

void Print(const char* format, ...) {
  std::lock_guard<std::mutex> lock(g_outputLock);
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}

int Usage() {
  std::fprintf(stderr,
               "usage: ftp-receiver --root DIR --user U --password P --address A --port N\n"
               "       [--rights MASK] [--max-logins N] [--password-attempts N] [--password-delay MS]\n"
               "       [--login-timeout-ms MS] [--transfer-timeout-ms MS] [--data-ports FIRST:COUNT]\n"
               "       [--allow-peer ADDRESS]... [--upload-folder /NAME] [--upload-prefix TEXT]\n"
               "       [--max-file-bytes N] [--disk-reserve-bytes N]\n");
  return 2;
}

bool ParseBytes(const char* text, unsigned long long& value) {
  if (!text || !*text || text[0] == '-') return false;
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return *end == '\0';
}

bool ParseNumber(const char* text, unsigned long maxValue, unsigned long& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  value = std::strtoul(text, &end, 10);
  return *end == '\0' && value <= maxValue && text[0] != '-';
}

#ifdef _WIN32
HANDLE g_stopEvent = nullptr;
BOOL WINAPI OnConsoleControl(DWORD) {
  ::SetEvent(g_stopEvent);
  return TRUE;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::string root, user, password, address, portText;
  unsigned long rights = 62, maxLogins = 2, attempts = 1, delay = 500, loginMs = 5000, transferMs = 90000;
  unsigned long portFirst = 0, portCount = 0;
  std::vector<std::string> peers;
  ftp::FtpUploadRule rule;
  rule.strPrefix = "image-";
  unsigned long long maxFileBytes = 0, reserveBytes = 0;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!value) return Usage();
    ++i;
    bool ok = true;
    if (option == "--root") root = value;
    else if (option == "--user") user = value;
    else if (option == "--password") password = value;
    else if (option == "--address") address = value;
    else if (option == "--port") portText = value;
    else if (option == "--allow-peer") peers.push_back(value);
    else if (option == "--upload-folder") rule.strFolder = value;
    else if (option == "--upload-prefix") rule.strPrefix = value;
    else if (option == "--max-file-bytes") ok = ParseBytes(value, maxFileBytes);
    else if (option == "--disk-reserve-bytes") ok = ParseBytes(value, reserveBytes);
    else if (option == "--rights") ok = ParseNumber(value, 63, rights);
    else if (option == "--max-logins") ok = ParseNumber(value, 1000, maxLogins);
    else if (option == "--password-attempts") ok = ParseNumber(value, 1000, attempts);
    else if (option == "--password-delay") ok = ParseNumber(value, 600000, delay);
    else if (option == "--login-timeout-ms") ok = ParseNumber(value, 86400000, loginMs);
    else if (option == "--transfer-timeout-ms") ok = ParseNumber(value, 86400000, transferMs);
    else if (option == "--data-ports") {
      const char* colon = std::strchr(value, ':');
      ok = colon && ParseNumber(std::string(value, colon).c_str(), 65535, portFirst) &&
           ParseNumber(colon + 1, 65535, portCount);
    } else {
      return Usage();
    }
    if (!ok) {
      std::fprintf(stderr, "ftp-receiver: bad value for %s\n", option.c_str());
      return 2;
    }
  }
  unsigned long port = 0;
  if (root.empty() || user.empty() || password.empty() || address.empty() || !ParseNumber(portText.c_str(), 65535, port)) {
    return Usage();
  }

#ifndef _WIN32
  // The server's threads inherit this mask, so the termination signals reach only sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
#else
  g_stopEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#endif

  int result = 0;
  {
    CFtpServer server;
    if (!server.SetDataPortRange(static_cast<unsigned short>(portFirst), static_cast<unsigned>(portCount))) {
      std::fprintf(stderr, "ftp-receiver: bad data port range\n");
      return 2;
    }
    if (!server.SetAllowedPeers(peers)) {
      std::fprintf(stderr, "ftp-receiver: --allow-peer needs a numeric address\n");
      return 2;
    }
    server.SetMaxPasswordTries(attempts);
    server.SetCheckPassDelay(delay);
    server.SetNoLoginTimeoutMs(loginMs);
    server.SetNoTransferTimeoutMs(transferMs);
    server.SetClientCallback([&server](int event, const CFtpClientInfo& client, const char* text) {
      const char* who = client.bLoggedIn ? client.strUser.c_str() : "(Not logged in)";
      switch (event) {
        case ftp::kFtpEventClientDisconnected: Print("FTP: A client has disconnected.\n"); break;
        case ftp::kFtpEventUpload: Print("FTP: A client logged-on as \"%s\" is uploading a file: \"%s\"\n", who, text); break;
        case ftp::kFtpEventReceivedCommand: Print("FTP: Received: %s>  %s\n", who, text); break;
        case ftp::kFtpEventUploadData: break;  // every 64 KiB of an upload: a line each would drown the rest
        case ftp::kFtpEventUploadComplete:
          Print("FTP: Upload complete (%ld so far): \"%s\"\n", server.GetCompletedUploads(), text);
          break;
        default: Print("FTP: event %d client %u (%s) %s: %s\n", event, client.nId, client.strPeer.c_str(), who, text); break;
      }
    });
    CFtpAccount* account = server.AddUser(user, password, root);
    if (!account) {
      std::fprintf(stderr, "ftp-receiver: cannot add the account (name or password of 1-16 characters, "
                           "an existing root folder of at most 260)\n");
      return 2;
    }
    account->SetMaxNumberOfClient(static_cast<unsigned>(maxLogins));
    account->SetPrivileges(static_cast<unsigned>(rights));
    rule.nMaxFileBytes = maxFileBytes;
    rule.nDiskReserveBytes = reserveBytes;
    account->SetUploadRule(rule);
    if (!server.StartListening(address, static_cast<unsigned short>(port))) {
      std::fprintf(stderr, "ftp-receiver: cannot listen on %s:%lu (error %d)\n", address.c_str(), port,
                   server.GetLastError());
      return 1;
    }
    if (!server.StartAccepting()) {
      std::fprintf(stderr, "ftp-receiver: cannot accept (error %d)\n", server.GetLastError());
      return 1;
    }
    Print("listening on %s:%u\n", address.c_str(), server.GetListeningPort());
#ifndef _WIN32
    int signal = 0;
    sigwait(&stopSignals, &signal);
#else
    ::WaitForSingleObject(g_stopEvent, INFINITE);
#endif
    Print("stopping\n");
  }
  return result;
}
