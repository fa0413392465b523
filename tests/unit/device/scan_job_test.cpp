// The scan job of the product device against the scanner simulator, natively: the job template
// sent, the pages received by FTP (into the device's own receiver) or through the shared folder,
// each page loaded in turn, the end of the job, and the scanner's and the network's faults with
// the message and result each gives, without hanging.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/profile.h"
#include "core/gen_ds.h"
#include "device/my_device.h"
#include "device/request_templates.h"
#include "fakes/fake_ds.h"
#include "framework/win_app.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/resource_text.h"
#include "settings/my_settings.h"
#include "support/log.h"
#include "ui/indicator.h"

namespace {

namespace fs = std::filesystem;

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

// Members are built in the order they are declared, so the device receives its pointer to this
// object before settings exists. The order of the three members therefore matters to whatever the
// device's constructor does with that pointer.
class ProductDS : public CGenDS {
 public:
  ProductDS() : CGenDS("pelvor.ds"), device(this) {}
  CSettings* GetSettings() override { return &settings; }
  CGenDevice* GetDevice() override { return &device; }
  CMainDlgBase* GetMainDialog() override { return &dialog; }

  FakeDialog dialog;
  TestDevice device;
  CMySettings settings;
};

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

// What the application would see of one job: widths holds one entry for each page counted, and the
// codes are those left in the data source at the end.
struct Outcome {
  bool started = false;
  int pages = 0;
  std::vector<int> widths;
  int returnCode = 0;
  int conditionCode = 0;
};

class ScanJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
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
    // The tests compare message boxes with these texts, so a change here must be matched there:
    // text 239 with page 2 is expected as "Page 2 lost".
    const std::pair<unsigned, const char*> texts[] = {
        {4, "Talvo Document Scan"}, {8, "Sending"}, {9, "Held"}, {10, "%d received"}, {11, "Waiting"},
        {12, "Completed"}, {13, "Cancelled"}, {14, "Unknown"}, {215, "Scan failed: %s"},
        {216, "Receiver: %s"}, {222, "Status failed: %s"}, {223, "Unknown status: %s"},
        {229, "No answer from %s"}, {230, "Listen failed %d"}, {231, "Account failed"},
        {236, "Cancel failed: %s"}, {237, "Cancelled at the scanner"}, {239, "Page %d lost"},
        {240, "Silent for %d s"}, {241, "Page %d unreadable: %s"}};
    for (const auto& [id, text] : texts) plat::fake::SetResourceText(id, text);
    plat::fake::SetOwnModulePath(dir_ + "/pelvor.ds");
    plat::fake::RegisterModule(dir_ + "/pelvorENU.dll", "", nullptr);
    // Each box is answered with OK at once, so no message can block a test. The recorder holds
    // this fixture's address and must be removed before the fixture goes, which TearDown does
    // first.
    plat::SetMessageBoxRecorder([this](const std::string& text, const std::string&, unsigned) {
      boxes_.push_back(text);
      return plat::kIdOk;
    });
  }
  void TearDown() override {
    plat::SetMessageBoxRecorder(nullptr);
    CloseLog();
    // The module state scope goes before the data source, the same order as in Device.
    scope_.reset();
    ds_.reset();
    AfxResetInitialisationForTest();
    plat::SetDesktopFolderOverride("");
    plat::fake::SetOwnModulePath("");
    plat::fake::ClearRegistry();
    ::unsetenv("TMPDIR");
    fs::remove_all(dir_);
  }

  // A device for the simulator, configured as the unit store would; mode 1 FTP, 0 shared folder.
  CMyDevice& Device(const Simulator& sim, int mode) {
    // A second call in one test destroys the previous data source, so a reference returned earlier
    // must not be used after it.
    scope_.reset();
    ds_ = std::make_unique<ProductDS>();
    AfxResetInitialisationForTest();
    scope_ = std::make_unique<CModuleStateScope>();
    EXPECT_TRUE(scope_->ok());
    CMyDevice& d = ds_->device;
    d.SetUnit(1);
    d.m_strTemplateFolder = Env("TALVO_SOURCE_DIR") + "/resources/templates/";
    EXPECT_TRUE(ReadRequestTemplate(d.m_strTemplateFolder + "getattr.xml", d.m_strGetAttrRequest));
    d.m_strNetAddr = "127.0.0.1";
    d.m_nPort = sim.Port();
    d.m_strUser = "admin";
    // Two base classes each have an m_strPassword, so both assignments must name the class. The
    // web and share passwords differ, which lets the log test tell which one leaked.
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
    // Clears what an earlier job left, so the codes read at the end belong to this one.
    ds_->ClearResult();
    o.started = d.StartScan(true);
    if (o.started) {
      for (;;) {
        // A successful StartScan already means one page is ready, and each true from EndTransfer
        // means another. With three sheets EndTransfer answers true, true, false, and the count
        // ends at 3.
        ++o.pages;
        ImageDescription layout;
        d.GetImageLayout(layout);
        o.widths.push_back(layout.ImageWidth);
        // Keeps a device that always promises another page from looping for ever. It leaves before
        // EndTransfer, so the last page counted is then not ended.
        if (o.pages >= maxPages) break;
        if (!d.EndTransfer()) break;
      }
    }
    o.returnCode = ds_->m_nReturnCode;
    o.conditionCode = ds_->m_nConditionCode;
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
  std::unique_ptr<CModuleStateScope> scope_;
  std::unique_ptr<ProductDS> ds_;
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
  // A fault that repeats is shown once: three failed GetJobList calls give a single "Status
  // failed" box, and the job still delivers both pages. A cancel at the scanner ends with
  // TWRC_CANCEL, a lost page with TWRC_FAILURE, and in both the pages before it are kept.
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
      {"empty job id", {"--empty-job-id"}, 2, TWRC_SUCCESS, TWCC_SUCCESS, {}},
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
    // This must stop the test when the sizes differ, because the loop below uses the index of
    // boxes_ for c.boxes too.
    ASSERT_EQ(boxes_.size(), c.boxes.size()) << (boxes_.empty() ? "" : boxes_.front());
    // rfind with position 0 can match only at the start, so this compares the beginning and leaves
    // the detail after it free.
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
  // The delay keeps the later pages from having all arrived by the time the simulator is stopped,
  // so EndTransfer really has to wait.
  Simulator sim({"--sheets", "3", "--page-delay", "1"}, RecordPath());
  CMyDevice& d = Device(sim, 1);
  ds_->ClearResult();
  ASSERT_TRUE(d.StartScan(true));
  // The first page is already in hand here; from now on each status request meets a closed port.
  sim.Stop();
  EXPECT_FALSE(d.EndTransfer());
  EXPECT_EQ(ds_->m_nReturnCode, TWRC_FAILURE);
  EXPECT_EQ(ds_->m_nConditionCode, TWCC_OPERATIONERROR);
  // The failed request is shown once, then the end of the wait.
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].rfind("Status failed: ", 0), 0u);
  // Compared whole, since the number comes from the limit of 1 set above.
  EXPECT_EQ(boxes_[1], "Silent for 1 s");
}

TEST_F(ScanJobTest, CancelAtTheIndicatorCancelsTheJobAtTheScanner) {
  Simulator sim({"--sheets", "3", "--page-delay", "0.5"}, RecordPath());
  CMyDevice& d = Device(sim, 1);
  ds_->ClearResult();
  ASSERT_TRUE(d.StartScan(true));
  // Called directly, between two pages, in place of a user's click; the EndTransfer that follows
  // must notice it and end the job.
  ds_->GetIndicator()->OnCancel();
  EXPECT_FALSE(d.EndTransfer());
  EXPECT_EQ(ds_->m_nReturnCode, TWRC_CANCEL);
  EXPECT_EQ(d.GetPendingCount(), 0);
  // The user asked for this end, so no message is due.
  EXPECT_TRUE(boxes_.empty());
  // The simulator's own record shows that the request reached the scanner, and that the device did
  // not merely stop waiting.
  EXPECT_NE(Record().find("\"OperateJob\""), std::string::npos);
}

}  // namespace
