// CFtpServer on a network that others share: only allowed peers are served, connections that do not
// log in cannot keep a login out, and an account's upload rule bounds what it may store and how much.
// Runs natively and under Wine (127.0.0.2 is another host on the loopback).
#include "net/ftp/ftp_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ftp_test_client.h"
#include "platform/ftp_files.h"

namespace fs = std::filesystem;
using ftptest::CTestClient;
using ftptest::DataMode;
using ftptest::Eventually;
using ftptest::Reply;

namespace {

// Runs a real CFtpServer on the loopback and drives it with scripted clients, checking reply
// codes, the files left on disk and the completed-upload counter. The fixture makes a fresh home
// folder and one account for each test; a test sets its peers, upload rule or delay and then calls
// Start. The server reports refusals and broken uploads through a callback, which the fixture
// collects under a lock for the test to read. Several tests take their numbers from the server's
// own limits, so they follow when those constants change.
const char kUser[] = "TalvoUnit1";
const char kPassword[] = "0badc0de";

class FtpRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() /
            ("talvo-ftp-rules-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    server_ = std::make_unique<CFtpServer>();
    // Without this, logins would wait for the password check's delay; the password test sets 400
    // ms again on purpose.
    server_->SetCheckPassDelay(0);
    server_->SetClientCallback([this](int event, const CFtpClientInfo& client, const char* text) {
      std::lock_guard<std::mutex> lock(eventLock_);
      // The client id is put before the text, so an entry starts with a number that is no count.
      if (event == ftp::kFtpEventRefused) refusals_.push_back(std::to_string(client.nId) + " " + text);
      if (event == ftp::kFtpEventUploadFailed) ++failedUploads_;
    });
    account_ = server_->AddUser(kUser, kPassword, home_.string());
    ASSERT_NE(account_, nullptr);
    // With 0 the account's own login limit is off, which lets one test fill all kMaxClients places
    // with this account.
    account_->SetMaxNumberOfClient(0);
    // Reading, listing, deleting and renaming are not granted, which is why those commands answer
    // 550 below.
    account_->SetPrivileges(ftp::kFtpRightStore | ftp::kFtpRightMakeFolder);
  }
  void TearDown() override {
    // The server goes first: its callback uses this fixture's lock and lists, and it may still
    // hold files in the folder.
    server_.reset();
    fs::remove_all(home_);
  }
  void Start() {
    // Port 0 lets the system choose a free one, so tests do not collide; Port() tells which it
    // became.
    ASSERT_TRUE(server_->StartListening("127.0.0.1", 0)) << server_->GetLastError();
    ASSERT_TRUE(server_->StartAccepting());
  }
  uint16_t Port() const { return server_->GetListeningPort(); }
  // Returns a copy made under the lock, so a test can index it while the server goes on reporting.
  std::vector<std::string> Refusals() {
    std::lock_guard<std::mutex> lock(eventLock_);
    return refusals_;
  }
  // The disk test passes 0 as the page limit and counts on that setting no limit, so that its 552
  // comes from the reserve.
  ftp::FtpUploadRule PageRule(uint64_t maxFileBytes = 100000, uint64_t reserve = 0) {
    ftp::FtpUploadRule rule;
    rule.strFolder = "/Talvo-Scans-1";
    rule.strPrefix = "image-";
    rule.nMaxFileBytes = maxFileBytes;
    rule.nDiskReserveBytes = reserve;
    return rule;
  }
  // A logged-in client inside the scan folder.
  void LoginIntoScanFolder(CTestClient& client) {
    // A failed ASSERT in here ends this helper but not the calling test, which then goes on with
    // an unready client.
    ASSERT_TRUE(client.Connect("127.0.0.1", Port()));
    ASSERT_TRUE(client.Login(kUser, kPassword));
    // The reply is not checked, since the CWD that follows fails anyway if the folder is not
    // there.
    client.Command("MKD Talvo-Scans-1");
    ASSERT_EQ(client.Command("CWD Talvo-Scans-1").nCode, 250);
  }

  fs::path home_;
  std::unique_ptr<CFtpServer> server_;
  // Obtained from server_ and not released here; it must not be used once the server is gone.
  CFtpAccount* account_ = nullptr;
  std::mutex eventLock_;
  std::vector<std::string> refusals_;
  int failedUploads_ = 0;
};

TEST_F(FtpRulesTest, OnlyAllowedPeersAreServedAndEachRefusedAddressIsReportedOnce) {
  // One entry that is not an address makes the whole list fail, although the other is valid.
  EXPECT_FALSE(server_->SetAllowedPeers({"127.0.0.1", "scanner.local"})) << "names are not addresses";
  ASSERT_TRUE(server_->SetAllowedPeers({"127.0.0.1", "::1"}));
  Start();
  for (int i = 0; i < 3; ++i) {
    // The third argument is the address the client connects from, which makes it a peer outside
    // the list.
    plat::socket_t other = ftptest::ConnectTcp("127.0.0.1", Port(), "127.0.0.2");
    ASSERT_NE(other, plat::kInvalidSocket);
    EXPECT_EQ(ftptest::ReceiveAll(other, 3000), "") << "closed before any greeting";
    plat::CloseSocket(other);
  }
  CTestClient scanner;
  Reply greeting;
  ASSERT_TRUE(scanner.Connect("127.0.0.1", Port(), &greeting));
  EXPECT_EQ(greeting.nCode, 220);
  EXPECT_TRUE(scanner.Login(kUser, kPassword));
  ASSERT_EQ(Refusals().size(), 1u);
  // The leading 0 is the client id that the callback put there: a refused connection has none.
  EXPECT_EQ(Refusals()[0], "0 connections from 127.0.0.2 (not an allowed peer)");
  EXPECT_EQ(server_->GetClientCount(), 1u) << "refused connections never became clients";

  // The next job sets its list again; a refused address is reported again then.
  ASSERT_TRUE(server_->SetAllowedPeers({"127.0.0.1"}));
  plat::socket_t other = ftptest::ConnectTcp("127.0.0.1", Port(), "127.0.0.2");
  EXPECT_EQ(ftptest::ReceiveAll(other, 3000), "");
  plat::CloseSocket(other);
  // The peer can see its connection close before the report has arrived, so this waits.
  EXPECT_TRUE(Eventually([&] { return Refusals().size() == 2; }));
}

TEST_F(FtpRulesTest, IdleConnectionsFromTheScannersAddressCannotKeepItsLoginOut) {
  ASSERT_TRUE(server_->SetAllowedPeers({"127.0.0.1"}));
  Start();
  // More idle connections than the receiver has places at all.
  const unsigned flood = ftp::kMaxClients + 4;
  std::vector<std::unique_ptr<CTestClient>> idle;
  for (unsigned i = 0; i < flood; ++i) {
    idle.push_back(std::make_unique<CTestClient>());
    Reply greeting;
    ASSERT_TRUE(idle.back()->Connect("127.0.0.1", Port(), &greeting));
    EXPECT_EQ(greeting.nCode, 220) << "connection " << i;
  }
  // The oldest ones made room: only the newest kMaxPendingLogins stay.
  for (unsigned i = 0; i < flood - ftp::kMaxPendingLogins; ++i) {
    EXPECT_TRUE(idle[i]->WaitClosed(3000)) << "connection " << i;
  }
  for (unsigned i = flood - ftp::kMaxPendingLogins; i < flood; ++i) {
    // NOOP is answered before login, so a 200 shows that the connection is still served.
    EXPECT_EQ(idle[i]->Command("NOOP").nCode, 200) << "connection " << i;
  }
  // The scanner logs in at once, and its upload goes through while the flood goes on.
  auto start = std::chrono::steady_clock::now();
  CTestClient scanner;
  ASSERT_TRUE(scanner.Connect("127.0.0.1", Port()));
  ASSERT_TRUE(scanner.Login(kUser, kPassword));
  // Two seconds is meant to be too short for a login that has to wait until idle connections time
  // out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  std::vector<std::unique_ptr<CTestClient>> more;
  for (unsigned i = 0; i < flood; ++i) {
    more.push_back(std::make_unique<CTestClient>());
    // The result is not checked: these connections are there for pressure, and the server may drop
    // them.
    more.back()->Connect("127.0.0.1", Port());
  }
  EXPECT_EQ(scanner.Upload(DataMode::kEpsv, "image-0001.tif", "page").nCode, 226);
  // Clients that are still closing count as well, so the bound is the sum of both limits.
  EXPECT_LE(server_->GetClientCount(), ftp::kMaxClients + ftp::kMaxClosingClients);
}

TEST_F(FtpRulesTest, APasswordCheckKeepsItsPlaceDuringAFlood) {
  server_->SetCheckPassDelay(400);
  Start();
  CTestClient scanner;
  ASSERT_TRUE(scanner.Connect("127.0.0.1", Port()));
  ASSERT_EQ(scanner.Command(std::string("USER ") + kUser).nCode, 331);
  // Sent without waiting for the reply, so that the flood starts while the 400 ms check is
  // running.
  scanner.SendRaw(std::string("PASS ") + kPassword + "\r\n");
  // Gives the PASS line time to reach the server, with about 300 ms of the check left.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Newcomers that name a user too: the older scanner would be the first of them to go.
  std::vector<std::unique_ptr<CTestClient>> others;
  for (unsigned i = 0; i < 2 * ftp::kMaxPendingLogins; ++i) {
    others.push_back(std::make_unique<CTestClient>());
    ASSERT_TRUE(others.back()->Connect("127.0.0.1", Port()));
    others.back()->Command("USER someone");
  }
  EXPECT_EQ(scanner.ReadReply().nCode, 230);
  EXPECT_EQ(scanner.Command("NOOP").nCode, 200) << "the connection was not closed to make room";
}

TEST_F(FtpRulesTest, LoggedInClientsKeepTheirPlacesUpToTheLimit) {
  Start();
  std::vector<std::unique_ptr<CTestClient>> clients;
  for (unsigned i = 0; i < ftp::kMaxClients; ++i) {
    clients.push_back(std::make_unique<CTestClient>());
    ASSERT_TRUE(clients.back()->Connect("127.0.0.1", Port()));
    ASSERT_TRUE(clients.back()->Login(kUser, kPassword)) << "client " << i;
  }
  CTestClient extra;
  Reply greeting;
  extra.Connect("127.0.0.1", Port(), &greeting);
  // The place limit holds for a newcomer even though no pending login can be pushed out: all
  // places belong to logged-in clients.
  EXPECT_EQ(greeting.nCode, 421);
  for (auto& c : clients) EXPECT_EQ(c->Command("NOOP").nCode, 200);
}

TEST_F(FtpRulesTest, TheJobAccountStoresPageFilesInTheScanFolderOnly) {
  account_->SetUploadRule(PageRule());
  // Made directly on disk, because the account's rule lets it create no folder but the scan
  // folder.
  fs::create_directories(home_ / "other");
  Start();
  CTestClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", Port()));
  ASSERT_TRUE(client.Login(kUser, kPassword));
  EXPECT_EQ(client.Command("MKD elsewhere").nCode, 550);
  EXPECT_EQ(client.Command("MKD Talvo-Scans-1").nCode, 257);
  EXPECT_EQ(client.Upload(DataMode::kEpsv, "image-0001.tif", "page").nCode, 553) << "not in the scan folder";
  ASSERT_EQ(client.Command("CWD Talvo-Scans-1").nCode, 250);
  struct Case {
    const char* command;
    int code;
  };
  // A page name is the prefix, four digits and an image extension in either case; one digit or
  // five are refused. The order matters: the first row stores the file that the APPE and RETR rows
  // name.
  const Case cases[] = {
      {"STOR image-0001.tif", 226}, {"STOR image-0002.JPG", 226},  {"STOR stray.txt", 553},
      {"STOR image-1.tif", 553},    {"STOR image-00003.tif", 553}, {"STOR image-0004.tif.part", 553},
      {"STOR page-0005.tif", 553},  {"STOR ../image-0006.tif", 553}, {"STOR ../other/image-0007.tif", 553},
      {"APPE image-0001.tif", 553}, {"STOU", 553},                 {"RETR image-0001.tif", 550},
      {"LIST", 550},                {"NLST", 550},
  };
  for (const Case& c : cases) {
    // Fresh for each row, since Transfer takes the text by reference and a download writes into
    // it.
    std::string data = "page";
    EXPECT_EQ(client.Transfer(DataMode::kEpsv, c.command, data).nCode, c.code) << c.command;
  }
  // REST itself is accepted; the refusal comes with the STOR that would use the offset.
  EXPECT_EQ(client.Command("REST 2").nCode, 350);
  std::string data = "page";
  EXPECT_EQ(client.Transfer(DataMode::kEpsv, "STOR image-0001.tif", data).nCode, 553) << "no restarts";
  for (const char* line : {"DELE image-0001.tif", "RNFR image-0001.tif", "RMD /other", "SIZE image-0001.tif"}) {
    EXPECT_EQ(client.Command(line).nCode, 550) << line;
  }
  EXPECT_EQ(server_->GetCompletedUploads(), 2) << "only page files count";
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(home_)) {
    // The generic form has forward slashes on Windows too, and sorting makes the list independent
    // of the directory order.
    found.push_back(fs::relative(entry.path(), home_).generic_string());
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"Talvo-Scans-1", "Talvo-Scans-1/image-0001.tif",
                                             "Talvo-Scans-1/image-0002.JPG", "other"}));
}

TEST_F(FtpRulesTest, AnUploadOverThePageLimitIsCutOffAndRemoved) {
  account_->SetUploadRule(PageRule(100000));
  Start();
  CTestClient client;
  LoginIntoScanFolder(client);
  EXPECT_EQ(client.Upload(DataMode::kEpsv, "image-0001.tif", std::string(100000, 'x')).nCode, 226) << "at the limit";
  // This is 8388608 bytes, more than 80 times the limit, so the server has to break off long
  // before the end.
  Reply r = client.Upload(DataMode::kEpsv, "image-0002.tif", std::string(8u << 20, 'x'));
  EXPECT_EQ(r.nCode, 552) << r.strText;
  EXPECT_FALSE(fs::exists(home_ / "Talvo-Scans-1" / "image-0002.tif"));
  EXPECT_EQ(server_->GetCompletedUploads(), 1);
  EXPECT_EQ(failedUploads_, 1) << "the owner hears that the page broke off";
  EXPECT_EQ(client.Command("NOOP").nCode, 200) << "the session goes on";
}

TEST_F(FtpRulesTest, UploadsStopWhileTheDiskHasLessThanTheReserveFree) {
  uint64_t free = 0;
  ASSERT_TRUE(plat::ftpfs::FreeSpace(home_.string(), free));
  // A reserve above what is free refuses the upload at once.
  account_->SetUploadRule(PageRule(0, free + (1ull << 30)));
  Start();
  CTestClient client;
  LoginIntoScanFolder(client);
  EXPECT_EQ(client.Upload(DataMode::kEpsv, "image-0001.tif", "page").nCode, 552);
  EXPECT_FALSE(fs::exists(home_ / "Talvo-Scans-1" / "image-0001.tif"));
  EXPECT_EQ(server_->GetCompletedUploads(), 0);
  // A reserve that the upload itself would break into stops it on the way. Other programs share
  // the disk: an attempt during which they freed more than the margin proves nothing, so up to
  // three are made.
  const uint64_t upload = 4 * ftp::kFreeSpaceCheckBytes;
  const fs::path page = home_ / "Talvo-Scans-1" / "image-0002.tif";
  int code = 0;
  for (int attempt = 0; attempt < 3 && code != 552; ++attempt) {
    ASSERT_TRUE(plat::ftpfs::FreeSpace(home_.string(), free));
    // Also keeps the unsigned subtraction below from wrapping round.
    ASSERT_GT(free, upload + (1ull << 30)) << "this test needs some free disk";
    // Leaves a quarter of the upload, which is kFreeSpaceCheckBytes, before the reserve is
    // touched: the upload may start, and a later check must stop it.
    account_->SetUploadRule(PageRule(0, free - upload / 4));
    code = client.Upload(DataMode::kEpsv, "image-0002.tif", std::string(upload, 'x')).nCode;
    if (code == 552) {
      EXPECT_FALSE(fs::exists(page)) << "the partial file goes";
    } else {
      // Takes away the page that got through, so that the next attempt starts from the same state.
      fs::remove(page);
    }
  }
  EXPECT_EQ(code, 552);
}

TEST_F(FtpRulesTest, PassiveDataPortsAreNeverBelow1024) {
  EXPECT_FALSE(server_->SetDataPortRange(100, 900));
  EXPECT_FALSE(server_->SetDataPortRange(1023, 10));
  EXPECT_TRUE(server_->SetDataPortRange(ftp::kMinDataPort, 10));
  EXPECT_TRUE(server_->SetDataPortRange(0, 0));  // back to the system's ephemeral ports
  Start();
  CTestClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", Port()));
  ASSERT_TRUE(client.Login(kUser, kPassword));
  for (int i = 0; i < 5; ++i) {
    Reply r = client.Command("EPSV");
    ASSERT_EQ(r.nCode, 229);
    // The reply has the form (|||port|), so the number begins four characters after the opening
    // bracket.
    EXPECT_GE(std::atoi(r.strText.c_str() + r.strText.find("(|||") + 4), 1024);
  }
}

}  // namespace
