// The scan job of the product device against the scanner simulator, natively: the job template
// sent, the pages received by FTP (into the device's own receiver) or through the shared folder,
// each page loaded in turn, the end of the job, and the scanner's and the network's faults with
// the message and result each gives, without hanging.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/profile.h"
#include "device/image/dib.h"
#include "device/image/image_codec.h"
#include "device/my_device.h"
#include "device/request_templates.h"
#include "device/scanner_text.h"
#include "fakes/fake_device_host.h"
#include "fakes/fake_host_device.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/resource_text.h"
#include "settings/my_settings.h"
#include "support/log.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// An unset variable gives an empty string, since building a std::string from a null pointer is
// undefined; paths joined from it then simply fail to open.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The product's device, whose receiver may be made to report its uploads late.
class TestDevice : public CMyDevice {
 public:
  using CMyDevice::CMyDevice;
  // The real count is always taken first, so the base class does its usual work on every call;
  // only the answer is replaced by 0 while the upload is held back.
  int GetReceivedCount() override {
    int n = CMyDevice::GetReceivedCount();
    return late && late() ? 0 : n;
  }
  // Left empty, as in most tests, it changes nothing and the real count passes through.
  std::function<bool()> late;  // while it answers true, no upload has been counted yet
};

using ProductDevice = DeviceOnFakeHost<TestDevice>;

// One scanner simulator process, stopped with the object.
class Simulator {
 public:
  // Starts the simulator on a port the system picks and waits for its first line of output to
  // learn which. On any failure the port stays 0, which is what the tests check before they go on.
  Simulator(const std::vector<std::string>& options, const std::string& record) {
    int out[2];
    if (::pipe(out) != 0) return;
    // If fork fails, m_pid is -1: the parent's path below then reads an end of file, the port
    // stays 0 and Stop has nothing to kill.
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      std::vector<std::string> args = {"/usr/bin/python3", Env("TALVO_SOURCE_DIR") + "/tools/scanner-sim/scanner_sim.py",
                                       "--port", "0", "--user", "admin", "--password", "s3cret-web",
                                       "--pages", Env("TALVO_SIM_PAGES"), "--record", record};
      // The test's own options come last, after the defaults that every simulator gets.
      args.insert(args.end(), options.begin(), options.end());
      // The pointers lead into the strings of args, so args must not change from here until execv,
      // which also needs the closing null. If execv fails, _exit leaves without running the test
      // program's exit handlers in the child.
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has just closed its own write end. Otherwise a simulator that died without a word
    // would leave fgets waiting for ever instead of meeting the end of the file.
    FILE* f = ::fdopen(out[0], "r");
    char line[200] = {};
    if (f && std::fgets(line, sizeof line, f)) {
      std::string s = line;
      // The port follows the last colon: "listening on host:40123" gives 40123. Any other first
      // line leaves 0.
      if (s.rfind("listening on ", 0) == 0) m_port = std::atoi(s.substr(s.rfind(':') + 1).c_str());
    }
    if (f) std::fclose(f);
  }
  ~Simulator() { Stop(); }
  // May be called by a test and again by the destructor: the pid is set to -1 after the first
  // call, so the second does nothing. waitpid reaps the process, so when this returns the
  // simulator is really gone.
  void Stop() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
      m_pid = -1;
    }
  }
  int Port() const { return m_port; }

 private:
  pid_t m_pid = -1;
  int m_port = 0;
};

// Binding with port 0, left so by the empty initialiser, lets the system choose a free port;
// getsockname reads back which one, and closing the socket frees it for the device's receiver.
int FreePort() {
  plat::socket_t s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  int port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// A file that can't be opened reads as an empty string, so a search in it finds nothing. Tests
// that expect a text to be absent should also look for one that must be there.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Outcome {
  bool started = false;
  int pages = 0;
  std::vector<int> widths;
  std::vector<double> xResolutions;
  int returnCode = 0;
  int conditionCode = 0;
};

class ScanJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/talvo-scanjob-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ + "/tmp");
    fs::create_directories(dir_ + "/share");
    fs::create_directories(dir_ + "/Desktop");
    ::setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
    plat::SetDesktopFolderOverride(dir_ + "/Desktop");
    // The diagnostic log is written only when the file exists.
    std::ofstream(dir_ + "/Desktop/kdslog.txt").close();
    CloseLog();  // the next line opens this test's log
    plat::fake::ClearRegistry();
    const std::pair<unsigned, const char*> texts[] = {
        {4, "Talvo Document Scan"}, {8, "Sending"}, {9, "Held"}, {10, "%d received"}, {11, "Waiting"},
        {12, "Completed"}, {13, "Cancelled"}, {14, "Unknown"}, {215, "Scan failed: %s"},
        {216, "Receiver: %s"}, {222, "Status failed: %s"}, {223, "Unknown status: %s"},
        {229, "No answer from %s"}, {230, "Listen failed %d"}, {231, "Account failed"},
        {236, "Cancel failed: %s"}, {237, "Cancelled at the scanner"}, {239, "Page %d lost"},
        {240, "Silent for %d s"}, {241, "Page %d unreadable: %s"}, {220, "Not reachable: %s"},
        {242, "Stalled for %d s"}, {243, "Job id refused"}, {244, "Unreadable answer from %s"},
        {245, "Page %d too large: %s"}, {246, "Page %d not an image: %s"}};
    for (const auto& [id, text] : texts) plat::fake::SetResourceText(id, text);
    plat::fake::SetOwnModulePath(dir_ + "/pelvor.ds");
    plat::fake::RegisterModule(dir_ + "/pelvorENU.dll", "", nullptr);
  }
  void TearDown() override {
    CloseLog();
    ds_.reset();
    plat::SetDesktopFolderOverride("");
    plat::fake::SetOwnModulePath("");
    plat::fake::ClearRegistry();
    ::unsetenv("TMPDIR");
    fs::remove_all(dir_);
  }

  // A device for the simulator, configured as the unit store would; mode 1 FTP, 0 shared folder.
  CMyDevice& Device(const Simulator& sim, int mode) {
    ds_ = std::make_unique<ProductDevice>();
    ds_->host.onBox = [this](const FakeDeviceHost::Box& box) { boxes_.push_back(box.text); };
    CMyDevice& d = ds_->device;
    d.SetUnit(1);
    d.m_strTemplateFolder = Env("TALVO_SOURCE_DIR") + "/resources/templates/";
    EXPECT_TRUE(ReadRequestTemplate(d.m_strTemplateFolder + "getattr.xml", d.m_strGetAttrRequest));
    d.m_strNetAddr = "127.0.0.1";
    d.m_nPort = sim.Port();
    d.m_strUser = "admin";
    d.CDevSettings::m_strPassword = "s3cret-web";
    d.m_nFileTransferMode = mode;
    d.m_nFtpPort = FreePort();
    d.m_strPublicFolder = dir_ + "/share";
    d.m_strShareName = "Public";
    d.CClientSettings::m_strUserName = "shareuser";
    d.CClientSettings::m_strPassword = "s3cret-share";
    d.m_strDocumentName = "image";
    EXPECT_TRUE(d.QueryAttributes());
    ds_->settings.ResetAll();
    return d;
  }

  // Runs a whole job as the transfers would: StartScan, then EndTransfer after every page.
  Outcome Run(CMyDevice& d, int maxPages = 20) {
    Outcome o;
    ds_->host.ClearResult();
    o.started = d.StartScan(true);
    if (o.started) {
      for (;;) {
        ++o.pages;
        ImageDescription layout;
        d.GetImageLayout(layout);
        o.widths.push_back(layout.ImageWidth);
        o.xResolutions.push_back(layout.XResolution);
        if (o.pages >= maxPages) break;
        if (!d.EndTransfer()) break;
      }
    }
    o.returnCode = ds_->host.returnCode;
    o.conditionCode = ds_->host.conditionCode;
    return o;
  }

  std::string Log() {
    CloseLog();
    return ReadAll(dir_ + "/Desktop/kdslog.txt");
  }
  std::string Record() { return ReadAll(dir_ + "/sim.jsonl"); }
  std::string RecordPath() { return dir_ + "/sim.jsonl"; }
  // The trailing 1 is the unit set in Device. Mode 1 gives the folder under TMPDIR, mode 0 the one
  // under the share.
  std::string ScanFolder(int mode) { return dir_ + (mode == 1 ? "/tmp" : "/share") + "/Talvo-Scans-1"; }

  std::string dir_;
  std::unique_ptr<ProductDevice> ds_;
  std::vector<std::string> boxes_;
  plat::SocketLibrary sockets_;
};

TEST_F(ScanJobTest, EveryPageArrivesInOrderByFtpAndThroughTheSharedFolder) {
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode == 1 ? "FTP" : "shared folder");
    // Both passes run in one fixture, so messages from the first would otherwise count against the
    // second.
    boxes_.clear();
    Simulator sim({"--sheets", "3", "--ftp-mode", "epsv", "--share", dir_ + "/share"}, RecordPath());
    ASSERT_GT(sim.Port(), 0);
    CMyDevice& d = Device(sim, mode);
    Outcome o = Run(d);
    EXPECT_TRUE(o.started);
    EXPECT_EQ(o.pages, 3);
    EXPECT_EQ(o.returnCode, TWRC_SUCCESS);
    EXPECT_EQ(d.GetPendingCount(), 0);
    EXPECT_EQ(d.m_nJobState, kJobCompleted);
    // The streamed part runs only when the check fails, that is when there is a box, so front() is
    // never called on an empty vector.
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    for (int w : o.widths) EXPECT_GT(w, 0);
    // Every received file was deleted after its transfer.
    std::vector<std::string> names;
    unsigned error = 0;
    plat::ListFolderFiles(ScanFolder(mode), names, error);
    EXPECT_TRUE(names.empty());
    if (mode == 1) {
      // The job's account goes with the receiver; the scan folder with Close.
      ASSERT_NE(d.m_ftp, nullptr);
      // The account is still there after the job has completed; it is Close that removes the
      // receiver, and the folder with it.
      EXPECT_NE(d.m_ftp->FindUser("TalvoUnit1"), nullptr);
      d.Close();
      EXPECT_EQ(d.m_ftp, nullptr);
      EXPECT_FALSE(fs::exists(ScanFolder(1)));
    }
  }
}

TEST_F(ScanJobTest, TheLogKeepsNoPassword) {
  Simulator sim({"--sheets", "1"}, RecordPath());
  CMyDevice& d = Device(sim, 1);
  ASSERT_EQ(Run(d).pages, 1);
  std::string record = Record();
  // The job password the scanner logged in with, as the simulator recorded it.
  size_t at = record.find("<jt:Password>");
  ASSERT_NE(at, std::string::npos);
  // "<jt:Password>" is 13 characters long and a job password 8. The hex check on the next line
  // catches a shorter one, as the cut would then include the "<" of the closing tag.
  std::string jobPassword = record.substr(at + 13, 8);
  EXPECT_EQ(jobPassword.find_first_not_of("0123456789abcdef"), std::string::npos) << jobPassword;
  std::string log = Log();
  // These two lines prove that the log was written and that the password's places in it are
  // masked; without them an empty log would pass the search for secrets below.
  EXPECT_NE(log.find("FTP.AddUser(TalvoUnit1,********,"), std::string::npos);
  EXPECT_NE(log.find("<jt:Password>********</jt:Password>"), std::string::npos);
  for (const std::string& secret : {jobPassword, std::string("s3cret-web"), std::string("s3cret-share")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }

  // The shared folder needs its own run, as its password plays no part in the FTP job above.
  Simulator share({"--sheets", "1", "--share", dir_ + "/share"}, RecordPath());
  CMyDevice& s = Device(share, 0);
  ASSERT_EQ(Run(s).pages, 1);
  EXPECT_EQ(Log().find("s3cret-share"), std::string::npos);
}

TEST_F(ScanJobTest, JobPasswordsAreRandomHexOfEightDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string p;
    ASSERT_TRUE(CMyDevice::NewJobPassword(p));
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p.find_first_not_of("0123456789abcdef"), std::string::npos) << p;
    seen.insert(p);
  }
  // With 32 random bits, even one repeat in 200 draws is very unlikely; the limit still allows
  // four, so the test fails only for a generator that is plainly not random.
  EXPECT_GT(seen.size(), 195u);
}

TEST_F(ScanJobTest, TemplatePasswordsAreMaskedForTheLog) {
  // The mask is eight stars for a password of any length, so "q" and "p&amp;w" look alike, while
  // an empty one stays empty. Any namespace prefix counts, the operator's name is kept, and
  // without a closing tag everything to the end is masked.
  const std::pair<const char*, const char*> cases[] = {
      {"<a><jt:Password>ab12cd34</jt:Password></a>", "<a><jt:Password>********</jt:Password></a>"},
      {"<jt:Password></jt:Password>", "<jt:Password></jt:Password>"},
      {"<x:OperatorName>u</x:OperatorName><x:Password>p&amp;w</x:Password><y:Password>q</y:Password>",
       "<x:OperatorName>u</x:OperatorName><x:Password>********</x:Password><y:Password>********</y:Password>"},
      {"<jt:Password>never closed", "<jt:Password>********"},
      {"no password here", "no password here"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CMyDevice::MaskTemplateForLog(in), out) << in;
}

TEST(ScannerText, IsCutAndCleanedForTheLogAndTheUser) {
  const std::string longWord(300, 'w');
  // A cut that would fall inside a two-byte UTF-8 sequence moves before it.
  const std::string umlauts = std::string(255, 'a') + "\xC3\xA4" + std::string(10, 'b');
  const std::pair<std::string, std::string> cases[] = {
      {"processing", "processing"},
      {"", ""},
      {std::string(256, 'x'), std::string(256, 'x')},
      {longWord, std::string(256, 'w') + "..."},
      {umlauts, std::string(255, 'a') + "..."},
      {"line\r\nbreak\x1b[2J\x7f", "line??break?[2J?"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ScannerTextForDisplay(in), out) << in.substr(0, 20);
  // A failed request's text may be the scanner's whole answer: cut longer, line breaks kept.
  EXPECT_EQ(ScannerAnswerForDisplay("HTTP/1.1 500\r\n\tx\0y"s), "HTTP/1.1 500\r\n\tx?y");
  EXPECT_EQ(ScannerAnswerForDisplay(std::string(5000, 'a')), std::string(1024, 'a') + "...");
}

TEST(ScannerText, JobIdsThatCannotGoBackAreRefused) {
  const std::pair<std::string, const char*> cases[] = {
      {"17", nullptr},
      {"a<b>&\"c'", nullptr},  // markup is escaped, not refused
      {std::string(256, '9'), nullptr},
      {"", "empty"},
      {std::string(257, '9'), "too long"},
      {"12\x01", "control characters"},
      {"12\n", "control characters"},
  };
  for (const auto& [id, problem] : cases) {
    const char* got = JobIdProblem(id);
    EXPECT_STREQ(got, problem) << id.substr(0, 20);
  }
}

// The scanner's and the network's faults: (options, mode, pages the application gets, return
// code, condition code, messages shown).
struct FaultCase {
  const char* name;
  // Added after "--sheets 2", so a case that needs three sheets gives the option a second time,
  // later on the command line.
  std::vector<std::string> options;
  int pages;
  int returnCode;
  int conditionCode;
  // The beginnings of the messages, in the order shown; an empty list means that no box may
  // appear.
  std::vector<std::string> boxes;
};

TEST_F(ScanJobTest, FaultsEndWithTheirMessageAndNeverHang) {
  const FaultCase cases[] = {
      {"401 at ExecuteJobTemplate", {"--force-401", "--fault-ops", "ExecuteJobTemplate"}, 0, TWRC_FAILURE,
       TWCC_OPERATIONERROR, {"Scan failed: "}},
      {"500 at ExecuteJobTemplate", {"--fault-500", "--fault-ops", "ExecuteJobTemplate"}, 0, TWRC_FAILURE,
       TWCC_OPERATIONERROR, {"Scan failed: "}},
      {"held for a while", {"--hold-polls", "4"}, 2, TWRC_SUCCESS, TWCC_SUCCESS, {}},
      {"cancelled at the scanner", {"--cancel-after-page", "1"}, 1, TWRC_CANCEL, TWCC_BUMMER,
       {"Cancelled at the scanner"}},
      {"unknown status word", {"--schedule", "dozing:3"}, 2, TWRC_SUCCESS, TWCC_SUCCESS, {"Unknown status: dozing"}},
      {"GetJobList failing, then recovering", {"--fault-500", "--fault-ops", "GetJobList", "--fault-count", "3"}, 2,
       TWRC_SUCCESS, TWCC_SUCCESS, {"Status failed: "}},
      {"dropped upload", {"--drop-upload", "2"}, 1, TWRC_FAILURE, TWCC_OPERATIONERROR, {"Page 2 lost"}},
      {"lost page", {"--sheets", "3", "--lose-page", "2", "--lose-page-complete"}, 1, TWRC_FAILURE, TWCC_OPERATIONERROR,
       {"Page 2 lost"}},
      // A job id that cannot go back to the scanner ends the scan before the job is watched.
      {"empty job id", {"--empty-job-id"}, 0, TWRC_FAILURE, TWCC_OPERATIONERROR, {"Job id refused"}},
      {"over-long job id", {"--hostile-job-id", "long"}, 0, TWRC_FAILURE, TWCC_OPERATIONERROR, {"Job id refused"}},
      {"job id with control characters", {"--hostile-job-id", "control"}, 0, TWRC_FAILURE, TWCC_OPERATIONERROR,
       {"Job id refused"}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    std::vector<std::string> options = {"--sheets", "2"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    Simulator sim(options, RecordPath());
    ASSERT_GT(sim.Port(), 0);
    CMyDevice& d = Device(sim, 1);
    Outcome o = Run(d);
    EXPECT_EQ(o.pages, c.pages);
    EXPECT_EQ(o.returnCode, c.returnCode);
    EXPECT_EQ(o.conditionCode, c.conditionCode);
    ASSERT_EQ(boxes_.size(), c.boxes.size()) << (boxes_.empty() ? "" : boxes_.front());
    for (size_t i = 0; i < boxes_.size(); ++i) EXPECT_EQ(boxes_[i].rfind(c.boxes[i], 0), 0u) << boxes_[i];
  }
}

// The scanner reports the end of a job only after its last upload, which may complete just after
// the source last looked for it: that page is still transferred, then the job ends as cancelled.
TEST_F(ScanJobTest, APageCompletedJustBeforeTheScannerEndsTheJobIsStillTransferred) {
  Simulator sim({"--sheets", "2", "--cancel-after-page", "1"}, RecordPath());
  CMyDevice& d = Device(sim, 1);
  // Page 1 is hidden until the device has seen the job end, so it can be found only by looking at
  // the count once more after that. A device that stopped at the end state would give 0 pages
  // here.
  ds_->device.late = [&d] { return d.m_nJobState != kJobEnded; };
  Outcome o = Run(d);
  EXPECT_EQ(o.pages, 1);
  EXPECT_EQ(o.returnCode, TWRC_CANCEL);
  EXPECT_EQ(o.conditionCode, TWCC_BUMMER);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].rfind("Cancelled at the scanner", 0), 0u) << boxes_[0];
}

// The page files' names are made from the folder, which may hold any character.
TEST_F(ScanJobTest, PagesArriveInAFolderWithPercentSigns) {
  // Used as a printf format, this name would make %s read and %n write through arguments that were
  // never passed. The folder lies under dir_, so TearDown removes it too.
  fs::create_directories(dir_ + "/100%s%n%d tmp");
  ::setenv("TMPDIR", (dir_ + "/100%s%n%d tmp").c_str(), 1);
  Simulator sim({"--sheets", "3"}, RecordPath());
  CMyDevice& d = Device(sim, 1);
  Outcome o = Run(d);
  EXPECT_EQ(o.pages, 3);
  EXPECT_EQ(o.returnCode, TWRC_SUCCESS);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(ScanJobTest, AScannerThatStopsAnsweringEndsTheWaitAfterTheLimit) {
  WriteProfileNumber("Debug", "NoAnswerLimit", 1);
  Simulator sim({"--sheets", "3", "--page-delay", "1"}, RecordPath());
  CMyDevice& d = Device(sim, 1);
  ds_->host.ClearResult();
  ASSERT_TRUE(d.StartScan(true));
  sim.Stop();
  EXPECT_FALSE(d.EndTransfer());
  EXPECT_EQ(ds_->host.returnCode, TWRC_FAILURE);
  EXPECT_EQ(ds_->host.conditionCode, TWCC_OPERATIONERROR);
  // The failed request is shown once, then the end of the wait.
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].rfind("Status failed: ", 0), 0u);
  EXPECT_EQ(boxes_[1], "Silent for 1 s");
}

TEST_F(ScanJobTest, CancelAtTheIndicatorCancelsTheJobAtTheScanner) {
  Simulator sim({"--sheets", "3", "--page-delay", "0.5"}, RecordPath());
  CMyDevice& d = Device(sim, 1);
  ds_->host.ClearResult();
  ASSERT_TRUE(d.StartScan(true));
  ds_->host.progress.Cancel();
  EXPECT_FALSE(d.EndTransfer());
  EXPECT_EQ(ds_->host.returnCode, TWRC_CANCEL);
  EXPECT_EQ(d.GetPendingCount(), 0);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_NE(Record().find("\"OperateJob\""), std::string::npos);
}

// The requests of one operation that the simulator recorded, as (job id, body).
std::vector<std::pair<std::string, std::string>> RecordedRequests(const std::string& record, const char* operation) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream lines(record);
  std::string line;
  auto field = [](const std::string& l, const char* name) {
    // The simulator writes ASCII JSON; the fields asserted on hold no escaped quotes of their own.
    std::string key = std::string("\"") + name + "\": \"";
    size_t at = l.find(key);
    if (at == std::string::npos) return std::string();
    at += key.size();
    std::string v;
    for (size_t i = at; i < l.size() && l[i] != '"'; ++i) {
      if (l[i] == '\\' && i + 1 < l.size()) {
        ++i;
        if (l[i] == 'u' && i + 4 < l.size()) {
          v += static_cast<char>(std::stoi(l.substr(i + 1, 4), nullptr, 16));
          i += 4;
          continue;
        }
        v += l[i] == 'n' ? '\n' : l[i] == 'r' ? '\r' : l[i] == 't' ? '\t' : l[i];
        continue;
      }
      v += l[i];
    }
    return v;
  };
  while (std::getline(lines, line)) {
    if (line.find("\"event\": \"request\"") == std::string::npos) continue;
    if (line.find(std::string("\"operation\": \"") + operation + "\"") == std::string::npos) continue;
    out.emplace_back(field(line, "job_id"), field(line, "body"));
  }
  return out;
}

// A job that stops moving is given up after JobStallSeconds: while it is held before it runs,
// while the first page is awaited, and after a page; a scanner that invents a new status word
// at every poll does not count as moving. The job is cancelled at the scanner.
TEST_F(ScanJobTest, AJobThatStopsMovingIsCancelledAfterTheStallLimit) {
  constexpr int kLimit = 2;
  WriteProfileNumber("Debug", "JobStallSeconds", kLimit);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int pages;
    std::vector<std::string> boxes;
  } cases[] = {
      {"held for ever", {"--hold-polls", "1000000"}, 0, {"Stalled for 2 s"}},
      {"no page at all", {"--stall-after-pages", "0"}, 0, {"Stalled for 2 s"}},
      {"no page after the first", {"--stall-after-pages", "1"}, 1, {"Stalled for 2 s"}},
      {"new status words, no page", {"--stall-after-pages", "1", "--fresh-status-words"}, 1,
       {"Unknown status: unheard-", "Stalled for 2 s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    std::vector<std::string> options = {"--sheets", "3"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    Simulator sim(options, RecordPath());
    ASSERT_GT(sim.Port(), 0);
    CMyDevice& d = Device(sim, 1);
    size_t cancelsBefore = RecordedRequests(Record(), "OperateJob").size();
    auto start = std::chrono::steady_clock::now();
    Outcome o = Run(d);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(o.pages, c.pages);
    EXPECT_EQ(o.returnCode, TWRC_FAILURE);
    EXPECT_EQ(o.conditionCode, TWCC_OPERATIONERROR);
    EXPECT_EQ(d.m_nJobState, kJobEnded);
    EXPECT_GE(seconds, kLimit);
    EXPECT_LT(seconds, kLimit + 8);
    ASSERT_EQ(boxes_.size(), c.boxes.size()) << (boxes_.empty() ? "" : boxes_.back());
    for (size_t i = 0; i < boxes_.size(); ++i) EXPECT_EQ(boxes_[i].rfind(c.boxes[i], 0), 0u) << boxes_[i];
    auto cancels = RecordedRequests(Record(), "OperateJob");
    ASSERT_EQ(cancels.size(), cancelsBefore + 1);
    EXPECT_EQ(cancels.back().first, d.m_strJobId);
  }
}

// Unknown status words: one box per job whatever the scanner invents, each distinct word logged
// once (up to a limit), and scanner text cut before it is logged or shown.
TEST_F(ScanJobTest, UnknownStatusWordsGiveOneBoxAndABoundedLog) {
  {
    Simulator sim({"--sheets", "3", "--page-delay", "0.4", "--fresh-status-words"}, RecordPath());
    CMyDevice& d = Device(sim, 1);
    Outcome o = Run(d);
    EXPECT_EQ(o.pages, 3);
    EXPECT_EQ(o.returnCode, TWRC_SUCCESS);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].rfind("Unknown status: unheard-", 0), 0u) << boxes_[0];
    std::string log = Log();
    std::set<std::string> words;
    size_t lines = 0;
    for (size_t at = 0; (at = log.find("unknown job status: ", at)) != std::string::npos; ++lines) {
      at += 20;
      std::string w = log.substr(at, log.find('\n', at) - at);
      EXPECT_TRUE(words.insert(w).second) << w << " logged twice";
    }
    EXPECT_GT(lines, 3u);  // the words did change while the job ran
  }
  {
    boxes_.clear();
    Simulator sim({"--sheets", "2", "--page-delay", "0.3", "--status-word-bytes", "200000"}, RecordPath());
    CMyDevice& d = Device(sim, 1);
    Outcome o = Run(d);
    EXPECT_EQ(o.pages, 2);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Unknown status: " + std::string(256, 'W') + "...");
    std::string log = Log();
    EXPECT_EQ(log.find(std::string(300, 'W')), std::string::npos) << "the whole word reached the log";
    EXPECT_LT(log.size(), 200000u);
  }
}

// The scanner's job id goes back escaped: the scanner finds its job by the id it gave.
TEST_F(ScanJobTest, AJobIdWithMarkupIsSentBackEscaped) {
  Simulator sim({"--sheets", "2", "--hostile-job-id", "markup"}, RecordPath());
  CMyDevice& d = Device(sim, 1);
  Outcome o = Run(d);
  EXPECT_EQ(o.pages, 2);
  EXPECT_EQ(o.returnCode, TWRC_SUCCESS);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  const std::string id = "1</job:JobID><job:JobID>9\"&amp;<x a='1'/>&";
  EXPECT_EQ(d.m_strJobId, id);
  auto polls = RecordedRequests(Record(), "GetJobList");
  ASSERT_FALSE(polls.empty());
  for (const auto& [jobId, body] : polls) {
    EXPECT_EQ(jobId, id);
    EXPECT_EQ(body.find(id), std::string::npos) << "the id went out as markup";
    EXPECT_NE(body.find("1&lt;/job:JobID&gt;&lt;job:JobID&gt;9&quot;&amp;amp;&lt;x a=&apos;1&apos;/&gt;&amp;"),
              std::string::npos)
        << body;
  }
  // The cancel request of a job given up carries it escaped as well.
  WriteProfileNumber("Debug", "JobStallSeconds", 1);
  Simulator held({"--sheets", "2", "--hostile-job-id", "markup", "--hold-polls", "1000000"}, RecordPath());
  CMyDevice& h = Device(held, 1);
  ds_->host.ClearResult();
  EXPECT_FALSE(h.StartScan(true));
  auto cancels = RecordedRequests(Record(), "OperateJob");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].first, id);
}

// Without this PC's address towards the scanner no job is sent and the receiver stays closed.
TEST_F(ScanJobTest, AnUnreachableScannerGetsNoJob) {
  Simulator sim({"--sheets", "1"}, RecordPath());
  CMyDevice& d = Device(sim, 1);
  d.m_strLocalAddr.clear();
  ds_->host.ClearResult();
  EXPECT_FALSE(d.StartScan(true));
  EXPECT_EQ(ds_->host.returnCode, TWRC_FAILURE);
  EXPECT_EQ(ds_->host.conditionCode, TWCC_OPERATIONERROR);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Not reachable: 127.0.0.1");
  EXPECT_TRUE(RecordedRequests(Record(), "ExecuteJobTemplate").empty());
  EXPECT_TRUE(d.m_ftp == nullptr || !d.m_ftp->IsListening());
}

// A page the loader cannot take is reported by what is wrong with it; a page without resolution
// tags has the resolution the job asked for.
TEST_F(ScanJobTest, PagesTheLoaderCannotTakeAreNamedByTheirFault) {
  // A TIFF directory of a valid 8-bit grey page of 60000 x 60000 pixels (3.4 GB as a bitmap).
  auto oversize = [] {
    std::string t("II*\0\x08\0\0\0", 8);
    auto u16 = [&t](unsigned v) { t += static_cast<char>(v & 255); t += static_cast<char>(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    const uint32_t tags[][3] = {{256, 4, 60000}, {257, 4, 60000}, {258, 3, 8},   {259, 3, 1},
                                {262, 3, 1},     {273, 4, 200},   {277, 3, 1},   {278, 4, 60000},
                                {279, 4, 60000u * 60000u}};
    u16(9);
    for (const auto& tag : tags) {
      u16(tag[0]);
      u16(tag[1]);
      u32(1);
      if (tag[1] == 3) {
        u16(tag[2]);
        u16(0);
      } else {
        u32(tag[2]);
      }
    }
    u32(0);
    t.resize(400, '\0');
    return t;
  };
  std::string good = ReadAll(Env("TALVO_SIM_PAGES") + "/color-300-p1.tif");
  ASSERT_GT(good.size(), 1000u);
  struct Case {
    const char* name;
    std::string page2;
    const char* box;
  } cases[] = {
      {"too large", oversize(), "Page 2 too large: "},
      {"not an image", "This is a text file, not a scanned page.\n", "Page 2 not an image: "},
      {"damaged", good.substr(0, good.size() / 2), "Page 2 unreadable: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    std::string pages = dir_ + "/pages-" + std::to_string(&c - cases);
    fs::create_directories(pages);
    for (const auto& e : fs::directory_iterator(Env("TALVO_SIM_PAGES"))) {
      std::string name = e.path().filename().string();
      if (name.size() < 7 || name.compare(name.size() - 7, 7, "-p2.tif") != 0) {
        fs::copy(e.path(), pages + "/" + name);
      } else {
        std::ofstream(pages + "/" + name, std::ios::binary) << c.page2;
      }
    }
    Simulator sim({"--sheets", "2", "--pages", pages}, RecordPath());
    ASSERT_GT(sim.Port(), 0);
    CMyDevice& d = Device(sim, 1);
    Outcome o = Run(d);
    EXPECT_EQ(o.pages, 1);
    EXPECT_EQ(o.returnCode, TWRC_FAILURE);
    EXPECT_EQ(o.conditionCode, TWCC_OPERATIONERROR);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].rfind(c.box, 0), 0u) << boxes_[0];
    EXPECT_NE(boxes_[0].find("image-0002.tif"), std::string::npos) << boxes_[0];
  }
}

TEST_F(ScanJobTest, APageWithoutResolutionHasTheResolutionTheJobAskedFor) {
  std::string pages = dir_ + "/pages-nores";
  fs::create_directories(pages);
  CDib page;
  ASSERT_TRUE(page.Create(120, 80, 8, 0, 0));
  for (const auto& e : fs::directory_iterator(Env("TALVO_SIM_PAGES"))) {
    std::string name = e.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tif") == 0) {
      ASSERT_TRUE(codec::WriteTiff(page.GetHandle(), pages + "/" + name));
    }
  }
  Simulator sim({"--sheets", "2", "--pages", pages}, RecordPath());
  CMyDevice& d = Device(sim, 1);
  const double asked = ds_->settings.GetXResolution(TWUN_INCHES);
  ASSERT_GT(asked, 0);
  Outcome o = Run(d);
  ASSERT_EQ(o.pages, 2);
  for (double x : o.xResolutions) EXPECT_DOUBLE_EQ(x, asked);
  EXPECT_NE(Log().find("DPI   " + std::to_string(static_cast<int>(asked)) + " x "), std::string::npos);
}

}  // namespace
