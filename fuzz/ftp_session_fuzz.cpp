// Fuzz target for the FTP receiver's command parser and session state machine: arbitrary control
// connection bytes (Telnet sequences, overlong lines, every command) drive a CFtpSession whose file
// system and connection live in memory. Besides crashes and sanitizer findings it traps on a broken
// safety rule: a file operation outside the home folder or through a link, a data connection to
// another host or a privileged port, a password line given out unmasked, a malformed reply, an upload
// counted although its data connection failed, a stored file that the account's upload rule does
// not allow (name, folder, size, free disk) counted as complete.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/ftp/ftp_account.h"
#include "net/ftp/ftp_command.h"
#include "net/ftp/ftp_file_system.h"
#include "net/ftp/ftp_session.h"
#include "net/ftp/ftp_session_host.h"

namespace {

using ftp::FtpDataEnd;
using Status = ftp::IFtpFileSystem::Status;
using Entry = ftp::IFtpFileSystem::Entry;
using WriteMode = ftp::IFtpFileSystem::WriteMode;

// Fixture registers this login, and kLogin further down spells out the same name and password as
// text. Change them together, or the inputs meant to start logged in no longer do.
const char kUser[] = "scan";
const char kPassword[] = "Pw0rd42";

// Stops the process on a broken rule, which libFuzzer reports together with the input. Unlike
// assert, it also works in builds that define NDEBUG.
void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// ---- an in-memory file system below one home folder -------------------------------------------

class CMemoryFiles : public ftp::IFtpFileSystem {
 public:
  // One entry of the flat path map. A link to a folder has both flags set, so bFolder alone does
  // not tell it from a real folder; CheckPath is what keeps operations from passing through it.
  struct Node {
    bool bFolder = false;
    bool bLink = false;
    std::string content;
  };

  explicit CMemoryFiles(const std::string& home) : m_home(home) {}

  // Free space as the session sees it: a fixed figure less what the files hold; unknown for the
  // flag's inputs.
  void SetFreeSpace(bool known, uint64_t base) {
    m_bFreeKnown = known;
    m_nFreeBase = base;
  }
  // Summed afresh on each call, so writes, truncations and removals need no bookkeeping. Right
  // after Reset the result is 4, the bytes of "page".
  uint64_t UsedBytes() const {
    uint64_t used = 0;
    for (const auto& n : m_nodes) used += n.second.content.size();
    return used;
  }
  // Size of a file, or -1.
  long long SizeOf(const std::string& path) const {
    auto it = m_nodes.find(path);
    return it == m_nodes.end() || it->second.bFolder ? -1 : static_cast<long long>(it->second.content.size());
  }
  const std::string& Home() const { return m_home; }

  // Builds the same small tree for every input, so files left by an earlier run do not carry over.
  // It holds a folder link directly in the home folder and a file link one level down.
  void Reset(int64_t modified) {
    m_modified = modified;
    m_nodes.clear();
    m_nodes[m_home] = Folder();
    m_nodes[m_home + "/inside"] = Folder();
    m_nodes[m_home + "/inside/page.tif"] = File("page");
    m_nodes[m_home + "/empty"] = Folder();
    m_nodes[m_home + "/folder-link"] = Link(true);
    m_nodes[m_home + "/inside/file-link"] = Link(false);
  }

  char Separator() const override { return '/'; }

  // The one operation that accepts a link as its target: it reports the link instead of following
  // it. On kNotFound the entry is left untouched.
  Status Query(const std::string& path, Entry& entry) override {
    CheckPath(path, true);
    auto it = m_nodes.find(path);
    if (it == m_nodes.end()) return Status::kNotFound;
    entry.strName = path.substr(path.rfind('/') + 1);
    entry.bFolder = it->second.bFolder;
    entry.bLink = it->second.bLink;
    entry.nSize = it->second.content.size();
    entry.nModified = m_modified;
    return Status::kOk;
  }

  Status ListFolder(const std::string& path, std::vector<Entry>& entries) override {
    CheckPath(path, false);
    entries.clear();
    auto it = m_nodes.find(path);
    if (it == m_nodes.end()) return Status::kNotFound;
    if (!it->second.bFolder) return Status::kNotFolder;
    // Walks the whole map and keeps the direct children. Each one goes through Query, whose path
    // check accepts links, since links belong in a listing.
    for (const auto& [name, node] : m_nodes) {
      if (!IsChild(path, name)) continue;
      Entry e;
      Query(name, e);
      entries.push_back(e);
    }
    return Status::kOk;
  }

  Status MakeFolder(const std::string& path) override {
    CheckPath(path, false);
    Status s = CheckParent(path);
    if (s != Status::kOk) return s;
    if (m_nodes.count(path)) return Status::kExists;
    // The existence check comes first, so a known name still gives kExists when the map is full.
    // The map stops at 201 nodes, which bounds the cost of the scans over it.
    if (m_nodes.size() > 200) return Status::kFailed;
    m_nodes[path] = Folder();
    return Status::kOk;
  }

  Status RemoveFolder(const std::string& path) override {
    CheckPath(path, false);
    Require(path != m_home);
    auto it = m_nodes.find(path);
    if (it == m_nodes.end()) return Status::kNotFound;
    if (!it->second.bFolder) return Status::kNotFolder;
    // Direct children are enough to tell: CheckParent guards each new or renamed path, so a deeper
    // node cannot exist without the folder between.
    for (const auto& [name, node] : m_nodes) {
      if (IsChild(path, name)) return Status::kNotEmpty;
    }
    m_nodes.erase(it);
    return Status::kOk;
  }

  Status RemoveFile(const std::string& path) override {
    CheckPath(path, false);
    auto it = m_nodes.find(path);
    if (it == m_nodes.end()) return Status::kNotFound;
    if (it->second.bFolder) return Status::kIsFolder;
    m_nodes.erase(it);
    return Status::kOk;
  }

  Status Rename(const std::string& from, const std::string& to) override {
    CheckPath(from, false);
    CheckPath(to, false);
    Require(from != m_home && to != m_home);
    if (!m_nodes.count(from)) return Status::kNotFound;
    if (m_nodes.count(to)) return Status::kExists;
    Status s = CheckParent(to);
    if (s != Status::kOk) return s;
    // A folder cannot move below itself: renaming home/a to home/a/b would leave the moved nodes
    // without their parent home/a. The slash in the comparison keeps home/ab a permitted target.
    if (to.compare(0, from.size() + 1, from + "/") == 0) return Status::kFailed;
    // Collected in a second map, because nodes inserted during the walk could be met again by the
    // same loop. Going from home/a to home/b, home/a/x.tif becomes home/b/x.tif, while home/ab
    // stays where it is.
    std::map<std::string, Node> moved;
    for (auto it = m_nodes.begin(); it != m_nodes.end();) {
      if (it->first == from || it->first.compare(0, from.size() + 1, from + "/") == 0) {
        moved[to + it->first.substr(from.size())] = it->second;
        it = m_nodes.erase(it);
      } else {
        ++it;
      }
    }
    m_nodes.insert(moved.begin(), moved.end());
    return Status::kOk;
  }

  bool FreeSpace(const std::string& path, uint64_t& bytes) override {
    CheckPath(path, false);
    if (!m_bFreeKnown) return false;
    uint64_t used = UsedBytes();
    // Stops at zero, where the unsigned subtraction would wrap to a huge figure. With a base of
    // 3000 and the 4 bytes present after Reset, the result is 2996.
    bytes = used >= m_nFreeBase ? 0 : m_nFreeBase - used;
    return true;
  }

  Status OpenRead(const std::string& path, uint64_t offset, std::unique_ptr<ftp::IFtpFile>& file) override {
    CheckPath(path, false);
    auto it = m_nodes.find(path);
    if (it == m_nodes.end()) return Status::kNotFound;
    if (it->second.bFolder) return Status::kIsFolder;
    // The reader gets its own copy of the content, so later changes to the node do not reach it.
    // An offset at or past the end is no error here; the first Read simply returns 0.
    file = std::make_unique<CMemoryFile>(it->second.content, offset);
    return Status::kOk;
  }

  Status OpenWrite(const std::string& path, WriteMode mode, uint64_t offset,
                   std::unique_ptr<ftp::IFtpFile>& file) override {
    CheckPath(path, false);
    Status s = CheckParent(path);
    if (s != Status::kOk) return s;
    auto it = m_nodes.find(path);
    if (it != m_nodes.end() && it->second.bFolder) return Status::kIsFolder;
    if (it == m_nodes.end()) {
      // Writing at an offset needs an existing file. The other modes create a missing one, within
      // the same node limit as MakeFolder.
      if (mode == WriteMode::kAt) return Status::kNotFound;
      if (m_nodes.size() > 200) return Status::kFailed;
      it = m_nodes.emplace(path, Node()).first;
    } else if (mode == WriteMode::kCreateNew) {
      return Status::kExists;
    }
    std::string& content = it->second.content;
    if (mode == WriteMode::kTruncate) content.clear();
    if (mode == WriteMode::kAt) {
      Require(offset <= content.size());  // the session checks the offset first
      // Cuts everything past the offset, because CMemoryWriter can only append. With "page" and
      // offset 2, "pa" remains and the next write follows it. Without the check above, a larger
      // offset would pad the file with zero bytes.
      content.resize(offset);
    }
    file = std::make_unique<CMemoryWriter>(content);
    return Status::kOk;
  }

 private:
  class CMemoryFile : public ftp::IFtpFile {
   public:
    CMemoryFile(const std::string& content, uint64_t offset) : m_content(content), m_pos(offset) {}
    long long Read(void* buffer, size_t size) override {
      if (m_pos >= m_content.size()) return 0;
      size_t n = std::min<size_t>(size, m_content.size() - m_pos);
      m_content.copy(static_cast<char*>(buffer), n, m_pos);
      m_pos += n;
      return static_cast<long long>(n);
    }
    bool Write(const void*, size_t) override { return false; }
    bool Close() override { return true; }

   private:
    std::string m_content;
    size_t m_pos;
  };

  class CMemoryWriter : public ftp::IFtpFile {
   public:
    explicit CMemoryWriter(std::string& content) : m_content(content) {}
    long long Read(void*, size_t) override { return -1; }
    bool Write(const void* data, size_t size) override {
      // A write that would take the file past 1 MiB is refused whole, and the bytes already stored
      // stay.
      if (m_content.size() + size > 1 << 20) return false;  // a full disk
      m_content.append(static_cast<const char*>(data), size);
      return true;
    }
    bool Close() override { return true; }

   private:
    // Refers to the content inside the map node, so writes show at once in SizeOf and UsedBytes.
    // std::map keeps the reference valid while other nodes come and go, but the writer must not be
    // used after its own node is erased or renamed.
    std::string& m_content;
  };

  static Node Folder() {
    Node n;
    n.bFolder = true;
    return n;
  }
  static Node File(const std::string& content) {
    Node n;
    n.content = content;
    return n;
  }
  static Node Link(bool folder) {
    Node n;
    n.bLink = true;
    n.bFolder = folder;
    return n;
  }
  // True for direct children only: for home/inside, home/inside/page.tif counts, but home/inside2,
  // home/inside/a/b and the folder itself do not.
  static bool IsChild(const std::string& folder, const std::string& name) {
    return name.size() > folder.size() + 1 && name.compare(0, folder.size() + 1, folder + "/") == 0 &&
           name.find('/', folder.size() + 1) == std::string::npos;
  }

  // Every path the session hands over lies inside the home folder, in normal form, and does not pass
  // through a link; only a query may name a link itself.
  void CheckPath(const std::string& path, bool query) {
    // The slash is part of the comparison, so a sibling whose name merely starts like the home
    // folder's is refused too.
    Require(path == m_home || path.compare(0, m_home.size() + 1, m_home + "/") == 0);
    std::string rest = path.substr(m_home.size());
    Require(rest.find("//") == std::string::npos && rest.find('\\') == std::string::npos &&
            rest.find(':') == std::string::npos && rest.find('\0') == std::string::npos);
    size_t pos = 0;
    // Takes the path apart from the left. For /inside/page.tif the parts are "inside" and
    // "page.tif", and the prefixes looked up are home/inside and the full path. The home folder
    // itself leaves rest empty and skips the loop; a trailing slash gives an empty part and traps.
    while (pos < rest.size()) {
      size_t next = rest.find('/', pos + 1);
      std::string part = rest.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
      Require(part != "." && part != ".." && !part.empty());
      std::string prefix = m_home + rest.substr(0, next == std::string::npos ? rest.size() : next);
      auto it = m_nodes.find(prefix);
      bool last = next == std::string::npos;
      // A link in the middle of a path traps even for a query. Parts that do not exist yet pass,
      // since new files and folders are checked here before they are made.
      if (it != m_nodes.end() && it->second.bLink) Require(query && last);
      if (last) break;
      pos = next;
    }
  }

  // The parent of the home folder is not in the map, so an attempt to create the home folder
  // itself ends in kNotFound.
  Status CheckParent(const std::string& path) {
    std::string parent = path.substr(0, path.rfind('/'));
    auto it = m_nodes.find(parent);
    if (it == m_nodes.end()) return Status::kNotFound;
    if (!it->second.bFolder) return Status::kNotFolder;
    return Status::kOk;
  }

  std::string m_home;
  bool m_bFreeKnown = false;
  uint64_t m_nFreeBase = 0;
  int64_t m_modified = 0;
  // Keyed by full path without a trailing slash. Apart from the home folder, each node's parent
  // folder is also a key.
  std::map<std::string, Node> m_nodes;
};

// ---- the connection --------------------------------------------------------------------------

class CFakeData : public ftp::IFtpDataConnection {
 public:
  // failedFlag points into the host, which must therefore outlive the connection.
  CFakeData(const std::string& payload, FtpDataEnd end, bool* failedFlag)
      : m_payload(payload), m_end(end), m_failed(failedFlag) {}
  long long Receive(char* buffer, size_t size) override {
    if (m_pos < m_payload.size()) {
      // At most 1000 bytes a call, so the session has to loop: a payload of 2500 arrives as 1000,
      // 1000 and 500.
      size_t n = std::min<size_t>({size, m_payload.size() - m_pos, 1000});
      m_payload.copy(buffer, n, m_pos);
      m_pos += n;
      return static_cast<long long>(n);
    }
    *m_failed = m_end != FtpDataEnd::kOk;
    // A failure shows only after the whole payload has arrived, so the session has already
    // received data when it learns of it. The flag lets UploadCompleted trap if such an upload is
    // counted.
    return m_end == FtpDataEnd::kOk ? 0 : -1;
  }
  bool Send(const char*, size_t) override { return m_end == FtpDataEnd::kOk; }
  bool Finish() override { return m_end == FtpDataEnd::kOk; }
  FtpDataEnd Outcome() const override { return m_end; }

 private:
  std::string m_payload;
  size_t m_pos = 0;
  FtpDataEnd m_end;
  bool* m_failed;
};

class CFakeHost : public ftp::IFtpSessionHost {
 public:
  CFakeHost(uint8_t flags, const std::string& payload, const CMemoryFiles& files, const ftp::FtpUploadRule& rule)
      : m_flags(flags), m_payload(payload), m_files(files), m_rule(rule) {
    bool v6 = flags & 1;
    ftp::CFtpEndpoint::FromText(v6 ? "::1" : "127.0.0.1", 40000, m_peer);
    ftp::CFtpEndpoint::FromText(v6 ? "::1" : "127.0.0.1", 21, m_local);
    static const FtpDataEnd kEnds[] = {FtpDataEnd::kOk, FtpDataEnd::kAborted, FtpDataEnd::kTimeout,
                                       FtpDataEnd::kClientGone, FtpDataEnd::kFailed, FtpDataEnd::kOk};
    // The index uses all flag bits from 1 upwards, so it is tied to the choices the other bits
    // make: flags 0x08 gives 4, kFailed, and flags 0x0A gives 5, kOk.
    m_end = kEnds[(flags >> 1) % 6];
  }

  void SendReply(const std::string& text) override {
    // A reply is one or more CRLF-separated lines; the first and the last start with the same
    // three-digit code, the last one followed by a space.
    Require(text.size() >= 4);
    Require(text[0] >= '1' && text[0] <= '5' && isdigit(text[1]) && isdigit(text[2]));
    size_t last = text.rfind("\r\n");
    // The text comes without a closing CRLF; with one, this would be empty and trap below.
    // "230-Hi\r\n230 Done" gives "230 Done", and a one-line reply is its own last line.
    std::string final = last == std::string::npos ? text : text.substr(last + 2);
    Require(final.compare(0, 3, text, 0, 3) == 0 && final.size() >= 4 && final[3] == ' ');
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') Require(i > 0 && text[i - 1] == '\r');
      if (text[i] == '\r') Require(i + 1 < text.size() && text[i + 1] == '\n');
    }
  }
  const ftp::CFtpEndpoint& ControlPeer() const override { return m_peer; }
  const ftp::CFtpEndpoint& ControlLocal() const override { return m_local; }
  bool OpenPassive(uint16_t& port) override {
    port = 50000;
    return !(m_flags & 0x10);
  }
  void ClosePassive() override {}
  std::unique_ptr<ftp::IFtpDataConnection> AcceptPassive() override { return Data(); }
  std::unique_ptr<ftp::IFtpDataConnection> ConnectActive(const ftp::CFtpEndpoint& target) override {
    Require(target.SameHost(m_peer) && target.Port() >= 1024);  // never an FTP bounce
    return Data();
  }
  void Pause(unsigned) override {}
  void Notify(int event, const std::string& text) override {
    // Kept for UploadCompleted, which gets no path of its own, so the upload event has to come
    // first.
    if (event == ftp::kFtpEventUpload) m_strUpload = text;
    // The command text of a password line is never given out as it came.
    if (m_bPassLine && event == ftp::kFtpEventReceivedCommand) Require(text == "PASS ********");
  }
  void SetPassLine(bool pass) { m_bPassLine = pass; }
  void TransferActivity() override {}
  void UploadCompleted() override {
    // Data() clears the flag for each connection, so this judges the latest one only.
    Require(!m_bLastDataFailed);
    if (!m_rule.HasNameRule()) return;
    // A counted upload is a page file of the rule's folder, within the size limit.
    const std::string& home = m_files.Home();
    Require(m_strUpload.compare(0, home.size(), home) == 0);
    // The rule sees the path relative to the home folder with its leading slash, such as
    // /inside/image-1.tif.
    Require(m_rule.AllowsFile(m_strUpload.substr(home.size())));
    long long size = m_files.SizeOf(m_strUpload);
    // SizeOf gives -1 for a missing file or a folder. That is ruled out before the cast, which
    // would turn it into a huge number. A limit of 0 means none.
    Require(size >= 0 && (m_rule.nMaxFileBytes == 0 || static_cast<uint64_t>(size) <= m_rule.nMaxFileBytes));
  }
  // A fixed clock, so results do not depend on when an input runs.
  int64_t Now() const override { return 1700000000; }

 private:
  std::unique_ptr<ftp::IFtpDataConnection> Data() {
    m_bLastDataFailed = false;
    if (m_flags & 0x20) return nullptr;
    return std::make_unique<CFakeData>(m_payload, m_end, &m_bLastDataFailed);
  }

  uint8_t m_flags;
  std::string m_payload;
  const CMemoryFiles& m_files;
  ftp::FtpUploadRule m_rule;
  std::string m_strUpload;
  FtpDataEnd m_end;
  ftp::CFtpEndpoint m_peer, m_local;
  bool m_bLastDataFailed = false;
  bool m_bPassLine = false;
};

// Built once and kept for the whole process; each run then sets the account's rights, client limit
// and rule anew and resets the files.
struct Fixture {
  Fixture() {
    home = (std::filesystem::temp_directory_path() / "talvo-ftp-fuzz-home").string();
    // This folder really exists on disk, while the session's file operations go to CMemoryFiles,
    // which uses the same path only as a key.
    std::filesystem::create_directories(home);
    Require(accounts.Add(kUser, kPassword, home) != nullptr);
    files = std::make_unique<CMemoryFiles>(home);
  }
  std::string home;
  ftp::CFtpAccountList accounts;
  std::unique_ptr<CMemoryFiles> files;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* fixture = new Fixture();
  FuzzedDataProvider input(data, size);
  // The order of these reads defines the input format; changing it gives saved inputs another
  // meaning. The control bytes come last because they take whatever is left.
  uint8_t flags = input.ConsumeIntegral<uint8_t>();
  uint8_t rights = input.ConsumeIntegral<uint8_t>();
  int64_t modified = input.ConsumeIntegralInRange<int64_t>(-100000000000LL, 100000000000LL);
  uint8_t limits = input.ConsumeIntegral<uint8_t>();
  std::string payload = input.ConsumeRandomLengthString(4096);
  std::vector<uint8_t> control = input.ConsumeRemainingBytes<uint8_t>();

  ftp::CFtpAccount* account = fixture->accounts.Find(kUser);
  account->SetPrivileges(rights & ftp::kFtpRightAll);
  account->SetMaxNumberOfClient(flags & 0x40 ? 1 : 0);
  // Half of the inputs run with the job account's rule: page files in /inside only, small limits.
  ftp::FtpUploadRule rule;
  if (limits & 1) {
    rule.strFolder = "/inside";
    rule.strPrefix = "image-";
    rule.nMaxFileBytes = (limits & 2) ? 2000 : 0;
    rule.nDiskReserveBytes = (limits & 4) ? 1000 : 0;
  }
  account->SetUploadRule(rule);
  fixture->files->Reset(modified);
  // The base runs from 0 to 15000 in steps of 1000: limits 0x38 makes the free space known, with a
  // base of 3000.
  fixture->files->SetFreeSpace((limits & 8) != 0, static_cast<uint64_t>(limits >> 4) * 1000);

  ftp::FtpSettings settings;
  // Bit 6 also sets the client limit above, so the two vary together: 0x40 gives one client and a
  // value of 1 here, 0xC0 one client and 3.
  settings.nMaxPasswordTries = (flags >> 6) & 3;
  settings.nCheckPassDelayMs = 0;
  // Declared before the session, which holds on to it, so that it is destroyed after the session.
  CFakeHost host(flags, payload, *fixture->files, rule);
  ftp::CFtpSession session(host, *fixture->files, fixture->accounts, settings, 1024);
  session.Start();
  ftp::CFtpLineReader reader;
  if (flags & 0x08) {
    // Most inputs start logged in, so that short ones reach the commands behind the login.
    static const char kLogin[] = "USER scan\r\nPASS Pw0rd42\r\n";
    // The length leaves out the literal's closing zero byte, which would otherwise become part of
    // the next command.
    control.insert(control.begin(), kLogin, kLogin + sizeof kLogin - 1);
  }
  // Bytes arrive in pieces of up to 64, as they would from the network.
  size_t pos = 0;
  while (pos < control.size() && !session.WantsClose()) {
    size_t n = std::min<size_t>(64, control.size() - pos);
    reader.Feed(reinterpret_cast<const char*>(control.data() + pos), n);
    pos += n;
    std::string line;
    ftp::CFtpLineReader::Result r = ftp::CFtpLineReader::Result::kNeedMore;
    // One piece may hold several lines or only part of one; the reader keeps the rest for the next
    // piece. The close check is repeated here because any line can end the session while more are
    // waiting.
    while (!session.WantsClose() && (r = reader.Next(line)) == ftp::CFtpLineReader::Result::kLine) {
      Require(line.size() <= ftp::kMaxCommandLine);
      bool pass = line.size() >= 4;
      // Compares the first four letters without regard to case, so "pass x" counts and a shorter
      // line does not. The host must know this before HandleLine, during which the session may
      // report the command.
      for (size_t i = 0; pass && i < 4; ++i) pass = toupper(static_cast<unsigned char>(line[i])) == "PASS"[i];
      host.SetPassLine(pass);
      session.HandleLine(line);
    }
    // An overlong line ends the run, and the remaining bytes are not fed.
    if (r == ftp::CFtpLineReader::Result::kTooLong) break;
  }
  return 0;
}
