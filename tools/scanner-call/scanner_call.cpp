// scanner-call: runs one management operation against a scanner and prints the answer's body
// element as XML, or the error text; or checks reachability. For support staff and tests.
//
//   scanner-call --host H [--port 80] [--user U] [--password P | --password-file F]
//                [--namespace URI] [--log-reads]
//                (--get-attribute TEMPLATE | --get-job-list TEMPLATE --job-id ID |
//                 --operate-job TEMPLATE --job-id ID)
//   scanner-call --ping HOST [--no-raw]
//   scanner-call --local-address HOST PORT [--no-raw]
//
// Exit status: 0 success, 1 the operation failed, 2 usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "net/local_address.h"
#include "net/ping.h"
#include "net/soap_layer.h"
#include "net/soap_operations.h"
#include "net/xml_writer.h"
#include "platform/sockets.h"

namespace {

// Returns 2, the usage-error exit status, so that callers can write `return Usage(...)`. With a
// null problem only the synopsis is printed; the help option uses it that way and ignores the
// result.
int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "scanner-call: %s\n", problem);
  std::fprintf(stderr,
               "usage: scanner-call --host H [--port 80] [--user U] [--password P | --password-file F]\n"
               "                    [--namespace URI] [--log-reads]\n"
               "                    (--get-attribute TEMPLATE | --get-job-list TEMPLATE --job-id ID |\n"
               "                     --operate-job TEMPLATE --job-id ID)\n"
               "       scanner-call --ping HOST [--no-raw]\n"
               "       scanner-call --local-address HOST PORT [--no-raw]\n");
  return 2;
}

// Reads in binary mode so that the bytes arrive without line-end translation. If the file cannot
// be opened, text keeps its old value; an empty file counts as success and leaves text empty.
bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  text.assign(std::istreambuf_iterator<char>(f), {});
  return true;
}

// Takes the whole text or nothing: "80" gives 80, while "80x" fails because parsing stops at the
// x. Numbers too large for long are clamped by strtol and so fail the range check. port changes
// only on success.
bool ParsePort(const char* text, int& port) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 1 || v > 65535) return false;
  port = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host, user, password, ns = kManagementNamespace, templatePath, jobId, pingHost, localHost;
  int port = 80, localPort = 0;
  bool haveJobId = false, logReads = false, noRaw = false;
  // kNone doubles as "no operation chosen yet", which setMode and the switch below rely on.
  enum { kNone, kGetAttribute, kGetJobList, kOperateJob, kPing, kLocalAddress } mode = kNone;

  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, or returns null at the end of the line. The
    // argument is taken whatever it looks like, so "--user --port" sets the user to "--port".
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)what;
      return argv[++i];
    };
    const char* v = nullptr;
    // Refuses a second operation, even the same one given twice.
    auto setMode = [&](decltype(mode) m) {
      if (mode != kNone) return false;
      mode = m;
      return true;
    };
    // The && calls value() only once the name matches, so i advances for one option alone. A
    // missing value makes the condition false, and the chain runs on to the final else, which
    // reports the option as incomplete.
    if (a == "--host" && (v = value("host"))) host = v;
    else if (a == "--port" && (v = value("port"))) {
      if (!ParsePort(v, port)) return Usage("--port needs a number from 1 to 65535");
    } else if (a == "--user" && (v = value("user"))) user = v;
    else if (a == "--password" && (v = value("password"))) password = v;
    else if (a == "--password-file" && (v = value("file"))) {
      // Line ends at the end of the file are stripped, since editors usually add one; other
      // whitespace stays part of the password. When both password options are given, the later one
      // wins.
      if (!ReadFile(v, password)) return Usage("cannot read the password file");
      while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
    } else if (a == "--namespace" && (v = value("namespace"))) ns = v;
    else if (a == "--job-id" && (v = value("job id"))) {
      jobId = v;
      // Kept apart from jobId so that an explicitly empty ID still counts as given.
      haveJobId = true;
    } else if (a == "--log-reads") logReads = true;
    else if (a == "--no-raw") noRaw = true;
    else if (a == "--get-attribute" && (v = value("template"))) {
      if (!setMode(kGetAttribute)) return Usage("give one operation");
      templatePath = v;
    } else if (a == "--get-job-list" && (v = value("template"))) {
      if (!setMode(kGetJobList)) return Usage("give one operation");
      templatePath = v;
    } else if (a == "--operate-job" && (v = value("template"))) {
      if (!setMode(kOperateJob)) return Usage("give one operation");
      templatePath = v;
    } else if (a == "--ping" && (v = value("host"))) {
      if (!setMode(kPing)) return Usage("give one operation");
      pingHost = v;
    } else if (a == "--local-address" && i + 2 < argc) {
      // Two values are needed, hence the i + 2 test: with i = 1, argc must be at least 4.
      if (!setMode(kLocalAddress)) return Usage("give one operation");
      localHost = argv[++i];
      if (!ParsePort(argv[++i], localPort)) return Usage("--local-address needs a port from 1 to 65535");
    } else if (a == "--help" || a == "-h") {
      Usage(nullptr);
      return 0;
    } else {
      return Usage(("unknown or incomplete option " + a).c_str());
    }
  }

  // Created after parsing, so help and bad options return without it, and kept in scope for the
  // network calls below.
  plat::SocketLibrary sockets;
  if (!sockets.ok()) {
    std::fprintf(stderr, "scanner-call: the sockets library cannot be started\n");
    return 1;
  }
  PingOptions pingOptions;
  pingOptions.useRawSocket = !noRaw;

  // Ping and local address finish inside the switch; the three template operations leave through
  // default and continue below.
  switch (mode) {
    case kNone:
      return Usage("no operation given");
    case kPing: {
      bool ok = Ping(pingHost, pingOptions);
      std::printf("%s %s\n", pingHost.c_str(), ok ? "answers" : "does not answer");
      return ok ? 0 : 1;
    }
    case kLocalAddress: {
      std::string address = FindLocalAddress(localHost, localPort, pingOptions);
      if (address.empty()) {
        std::fprintf(stderr, "error: no local address towards %s port %d\n", localHost.c_str(), localPort);
        return 1;
      }
      std::printf("%s\n", address.c_str());
      return 0;
    }
    default:
      break;
  }

  // Checked only here because the ping and local address operations carry their own host.
  if (host.empty()) return Usage("--host is required");
  std::string body;
  if (!ReadFile(templatePath, body)) {
    std::fprintf(stderr, "error: cannot read the template %s\n", templatePath.c_str());
    return 1;
  }
  // These are the values for get-attribute; the two job operations replace both below.
  const char* path = kStatusConfigPath;
  std::string action = ns + kGetAttributeAction;
  if (mode == kGetJobList || mode == kOperateJob) {
    if (!haveJobId) return Usage("--job-id is required for this operation");
    const char* marker = mode == kGetJobList ? kJobIdMarker : kCancelJobMarker;
    size_t at = body.find(marker);
    if (at == std::string::npos) {
      std::fprintf(stderr, "error: the template has no %s marker\n", marker);
      return 1;
    }
    // The ID goes in front of the first marker, which stays in the text: with the marker at offset
    // 40, ID "17" occupies 40 and 41 and the marker moves to 42.
    body.insert(at, jobId);
    path = kJobPath;
    action = ns + (mode == kGetJobList ? kGetJobListAction : kOperateJobAction);
  }

  CSoapLayer soap;
  soap.SetServer(host, port);
  if (!user.empty() || !password.empty()) soap.SetCredentials(user, password);
  soap.m_bLogReads = logReads;
  CXmlElement bodyElement;
  std::string error = soap.Call(path, action, body, bodyElement, true);
  // An empty error text alone does not mean success; the body element must also be present before
  // it is printed.
  if (!error.empty() || bodyElement.IsNull()) {
    std::fprintf(stderr, "error: %s\n",
                 error.empty() ? "no usable answer (nothing received, or no env:Body in the document)" : error.c_str());
    return 1;
  }
  std::printf("%s\n", WriteXmlElement(bodyElement, true).c_str());
  return 0;
}
