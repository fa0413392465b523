// The PC's shared folders, as the system's network command tool lists them ("net share /n").
#pragma once
#include <string>
#include <vector>

// One shared folder.
struct CShare {
  std::string m_strName;  // share name
  std::string m_strPath;  // local folder path
};

// Shares in the order the tool lists them.
using CShareList = std::vector<CShare>;

class CNetShare {
 public:
  virtual ~CNetShare() = default;
  // Empties the list and fills it with every share whose resource is a local drive path. `raw` is
  // empty after a successful parse; when the listing could not be parsed at all it holds the tool's
  // whole output, for the caller's log.
  void GetSharedFolders(std::string& raw, CShareList& list);
};

// Parses the tool's output (the work of GetSharedFolders after the tool has run).
void ParseShareListing(const std::string& output, std::string& raw, CShareList& list);

// Runs a console program (a full path) without a window and returns what it wrote to its standard
// output and standard error. Empty when it cannot be started, and when it writes more than 1 MiB
// or runs longer than 10 s (it is ended then); both are logged.
std::string RunAndCapture(const std::string& program, const std::string& arguments);

// The share listing command: the system's own net.exe by its full path in the system folder.
constexpr const char* kNetProgram = "net.exe";
constexpr const char* kNetShareArguments = "share /n";
