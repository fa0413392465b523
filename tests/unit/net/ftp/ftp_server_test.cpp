// CFtpServer as the device drives it: accounts, listening and accepting, uploads in every data
// connection mode with the completed-upload counter and the client events, rights, login limits and
// account deletion. Runs natively and under Wine.
#include "net/ftp/ftp_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ftp_test_client.h"

namespace fs = std::filesystem;
using ftptest::CTestClient;
using ftptest::DataMode;
using ftptest::Eventually;
using ftptest::Reply;

namespace {

// Exercises a CFtpServer over real loopback sockets and compares its replies, its files on disk,
// its upload counter and the events it raises. The fixture creates the server with no account, so
// a test usually calls AddAccount with the rights it needs, then Start, then Connect and Login on
// a client. Events reach the fixture's callback and are kept as copies under a lock, from which
// Events and HasEvent read. Effects that follow a client's leaving are waited for with Eventually,
// because the server notices them in its own time.
struct Event {
  int nEvent;
  std::string strUser;
  bool bLoggedIn;
  std::string strText;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Makes repeatable bytes from a seed, so that a file can be compared without storing it. The
// 32-bit product wraps round by design, and the top byte is taken because the low bits of such a
// generator repeat quickly. Seed 0 starts with x = 1; the first step gives 1015568748, whose top
// byte is 60.
std::string Pattern(size_t size, unsigned seed) {
  std::string data(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& ch : data) {
    x = x * 1664525u + 1013904223u;
    ch = static_cast<char>(x >> 24);
  }
  return data;
}

class FtpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() /
            ("talvo-ftp-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    server_ = std::make_unique<CFtpServer>();
    server_->SetCheckPassDelay(0);
    server_->SetClientCallback([this](int event, const CFtpClientInfo& client, const char* text) {
      std::lock_guard<std::mutex> lock(eventLock_);
      // The user name, login state and text are copied, so the record shows the client as it was
      // at the event.
      events_.push_back({event, client.strUser, client.bLoggedIn, text});
    });
  }
  void TearDown() override {
    // Ends the server before the folder and the event list that it uses go away.
    server_.reset();
    fs::remove_all(home_);
  }

  // The default rights, 62, are binary 111110: all six bits but the lowest, which leaves out
  // reading. Returns null when the server refuses the account.
  CFtpAccount* AddAccount(unsigned rights = 62, unsigned maxLogins = 2) {
    CFtpAccount* account = server_->AddUser("TalvoUnit1", "0badc0de", home_.string());
    if (account) {
      account->SetMaxNumberOfClient(maxLogins);
      account->SetPrivileges(rights);
    }
    return account;
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Listening has to
  // succeed before accepting, and port 0 lets the system choose.
  uint16_t Start(const std::string& address = "127.0.0.1") {
    EXPECT_TRUE(server_->StartListening(address, 0)) << server_->GetLastError();
    EXPECT_TRUE(server_->StartAccepting());
    return server_->GetListeningPort();
  }
  bool Connect(CTestClient& client, const std::string& address = "127.0.0.1") {
    return client.Connect(address, server_->GetListeningPort());
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(eventLock_);
    return events_;
  }
  // Searches a copy, so the lock is not held while comparing; the text must match in full.
  bool HasEvent(int event, const std::string& text) {
    for (const Event& e : Events()) {
      if (e.nEvent == event && e.strText == text) return true;
    }
    return false;
  }

  fs::path home_;
  std::unique_ptr<CFtpServer> server_;
  std::mutex eventLock_;
  std::vector<Event> events_;
};

TEST_F(FtpServerTest, AddUserChecksNameFolderAndUniqueness) {
  fs::path file = home_ / "plain-file";
  std::ofstream(file) << "x";
  std::string longHome(261, 'h');
  // The limits are 16 characters for a name or a password and 260 for the folder. The rows lie one
  // past a limit or miss a condition, and the account of exactly 16 and 16 below is accepted.
  struct Case {
    const char* what;
    std::string name, password, folder;
  } cases[] = {
      {"name of 17", std::string(17, 'n'), "pw", home_.string()},
      {"empty name", "", "pw", home_.string()},
      {"password of 17", "user", std::string(17, 'p'), home_.string()},
      {"empty password", "user", "", home_.string()},
      {"missing folder", "user", "pw", (home_ / "missing").string()},
      {"folder is a file", "user", "pw", file.string()},
      {"folder of 261", "user", "pw", longHome},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(server_->AddUser(c.name, c.password, c.folder), nullptr) << c.what;
  }
  CFtpAccount* longest = server_->AddUser(std::string(16, 'n'), std::string(16, 'p'), home_.string());
  ASSERT_NE(longest, nullptr);
  EXPECT_EQ(server_->FindUser(std::string(16, 'n')), longest);
  // The name alone decides; another password does not make it a new account.
  EXPECT_EQ(server_->AddUser(std::string(16, 'n'), "other", home_.string()), nullptr) << "name taken";
  EXPECT_EQ(server_->FindUser("nobody"), nullptr);
  // From here on the pointer must not be used, since the account behind it is deleted.
  EXPECT_TRUE(server_->DeleteUser(longest));
  EXPECT_EQ(server_->FindUser(std::string(16, 'n')), nullptr);
  EXPECT_FALSE(server_->DeleteUser(nullptr));
}

TEST_F(FtpServerTest, ListeningAndAcceptingReportWinsockErrors) {
  EXPECT_FALSE(server_->IsListening());
  EXPECT_FALSE(server_->StartAccepting());
  // The numbers are Winsock's in the native run as well, as no expectation here depends on the
  // platform. Accepting before listening gives 10107.
  EXPECT_EQ(server_->GetLastError(), 10107);

  uint16_t port = Start();
  ASSERT_NE(port, 0);
  EXPECT_TRUE(server_->IsListening());

  CFtpServer other;
  EXPECT_FALSE(other.StartListening("127.0.0.1", port));
  EXPECT_EQ(other.GetLastError(), 10048) << "address in use";
  EXPECT_FALSE(other.StartListening("not-an-address", 0));
  // The exact number is left open, unlike the one for an address in use.
  EXPECT_NE(other.GetLastError(), 0);
  EXPECT_FALSE(other.IsListening());

  // Listening again (a new job) replaces the socket on the same port.
  ASSERT_TRUE(server_->StartListening("127.0.0.1", port));
  ASSERT_TRUE(server_->StartAccepting());
  AddAccount();
  CTestClient client;
  EXPECT_TRUE(Connect(client));
  EXPECT_TRUE(client.Login("TalvoUnit1", "0badc0de"));

  // Stopping closes the listening socket; the connected client stays.
  server_->StopListening();
  EXPECT_FALSE(server_->IsListening());
  CTestClient late;
  EXPECT_FALSE(late.Connect("127.0.0.1", port));
  // Accepted connections do not depend on the listening socket, so a running upload would survive
  // the stop.
  EXPECT_EQ(client.Command("NOOP").nCode, 200);

  // The next job listens on the same port while the last job's connection is still closing
  // (the receiver closed it first, so it lingers on this side).
  EXPECT_EQ(client.Command("QUIT").nCode, 221);
  EXPECT_TRUE(client.WaitClosed(2000));
  ASSERT_TRUE(server_->StartListening("127.0.0.1", port)) << server_->GetLastError();
  ASSERT_TRUE(server_->StartAccepting());
  CTestClient next;
  EXPECT_TRUE(Connect(next));
}

TEST_F(FtpServerTest, UploadsInEveryDataModeAreCompleteWhenCounted) {
  // Reading and listing are needed too, because the test fetches back what it stored.
  AddAccount(ftp::kFtpRightAll);
  Start();
  CTestClient client;
  ASSERT_TRUE(Connect(client));
  ASSERT_TRUE(client.Login("TalvoUnit1", "0badc0de"));
  ASSERT_EQ(client.Command("TYPE I").nCode, 200);
  ASSERT_EQ(client.Command("MKD Talvo-Scans-1").nCode, 257);
  ASSERT_EQ(client.Command("CWD Talvo-Scans-1").nCode, 250);
  const DataMode modes[] = {DataMode::kPasv, DataMode::kEpsv, DataMode::kPort, DataMode::kEprt};
  long expected = 0;
  for (DataMode mode : modes) {
    std::string name = "image-000" + std::to_string(expected + 1) + ".tif";
    // Sizes grow by 17 bytes from 3145728, and the seed changes as well, so a file left from
    // another mode cannot pass for this one.
    std::string content = Pattern(3 * 1024 * 1024 + 17 * static_cast<size_t>(expected), static_cast<unsigned>(expected));
    Reply r = client.Upload(mode, name, content);
    ASSERT_EQ(r.nCode, 226) << r.strText;
    // The reply text keeps its code and a line feed at the end.
    EXPECT_EQ(r.strText, "226 Transfer complete.\n");
    ++expected;
    // The counter has moved before the reply was sent, and the file is complete on disk.
    EXPECT_EQ(server_->GetCompletedUploads(), expected);
    EXPECT_EQ(ReadFile(home_ / "Talvo-Scans-1" / name), content) << name;
    std::string back;
    // Downloads use the same mode, so both directions of the data connection are covered.
    ASSERT_EQ(client.Transfer(mode, "RETR " + name, back).nCode, 226);
    EXPECT_EQ(back, content);
  }
  std::string listing;
  ASSERT_EQ(client.Transfer(DataMode::kEpsv, "NLST", listing).nCode, 226);
  // The listing gives bare names with CRLF line ends, in the order of the page numbers.
  EXPECT_EQ(listing, "image-0001.tif\r\nimage-0002.tif\r\nimage-0003.tif\r\nimage-0004.tif\r\n");
  server_->ResetCompletedUploads();
  EXPECT_EQ(server_->GetCompletedUploads(), 0);
}

TEST_F(FtpServerTest, ClientEventsNameTheAccountAndMaskThePassword) {
  AddAccount();
  Start();
  {
    CTestClient client;
    ASSERT_TRUE(Connect(client));
    ASSERT_TRUE(client.Login("TalvoUnit1", "0badc0de"));
    ASSERT_EQ(client.Upload(DataMode::kEpsv, "image-0001.tif", "page").nCode, 226);
    client.Command("QUIT");
  }
  // The disconnect event is the last for this client, so once it is there the list can be read as
  // complete.
  ASSERT_TRUE(Eventually([&] { return HasEvent(ftp::kFtpEventClientDisconnected, ""); }));
  std::vector<Event> events = Events();
  std::vector<std::string> commands;
  for (const Event& e : events) {
    // Commands before login are marked with "-". PASS is among them, because its event comes
    // before the password has been accepted.
    if (e.nEvent == ftp::kFtpEventReceivedCommand) commands.push_back((e.bLoggedIn ? e.strUser : "-") + "> " + e.strText);
    EXPECT_EQ(e.strText.find("0badc0de"), std::string::npos) << "password in event " << e.nEvent;
  }
  // The list is exact: a further command sent by the client's Login or Upload helper would have to
  // be added here.
  std::vector<std::string> expected = {"-> USER TalvoUnit1", "-> PASS ********", "TalvoUnit1> EPSV",
                                       "TalvoUnit1> STOR image-0001.tif", "TalvoUnit1> QUIT"};
  EXPECT_EQ(commands, expected);
  std::string uploaded = (home_ / "image-0001.tif").string();
  auto upload = std::find_if(events.begin(), events.end(), [](const Event& e) { return e.nEvent == ftp::kFtpEventUpload; });
  ASSERT_NE(upload, events.end());
  // The event carries the full path on disk, not the name that the client sent.
  EXPECT_EQ(upload->strText, uploaded);
  EXPECT_EQ(upload->strUser, "TalvoUnit1");
  EXPECT_TRUE(HasEvent(ftp::kFtpEventUploadComplete, uploaded));
  EXPECT_EQ(events.back().nEvent, ftp::kFtpEventClientDisconnected);
}

TEST_F(FtpServerTest, UploadDataEventsComeAsTheFileGrowsAndTellWhatIsOnDisk) {
  AddAccount();
  Start();
  // What the file holds on disk when each event arrives: a reader may take that much already.
  std::mutex lock;
  std::vector<uintmax_t> sizes;
  std::vector<std::string> files;
  // Replaces the fixture's callback, so Events() gets nothing in this test. The callback stays in
  // place until TearDown, after the locals it refers to are gone; other events must therefore
  // return before touching them.
  server_->SetClientCallback([&](int event, const CFtpClientInfo&, const char* text) {
    if (event != ftp::kFtpEventUploadData) return;
    std::error_code e;
    // The overload with an error code does not throw inside the server's callback. A failure is
    // recorded as 0, which the size check below rejects.
    uintmax_t size = fs::file_size(text, e);
    std::lock_guard<std::mutex> guard(lock);
    sizes.push_back(e ? 0 : size);
    files.push_back(text);
  });
  CTestClient client;
  ASSERT_TRUE(Connect(client));
  ASSERT_TRUE(client.Login("TalvoUnit1", "0badc0de"));
  ASSERT_EQ(client.Upload(DataMode::kEpsv, "image-0001.jpg", "page").nCode, 226);
  {
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(sizes.empty()) << "a file below the notice size has no data event";
  }
  const size_t bytes = 300 * 1024;
  ASSERT_EQ(client.Upload(DataMode::kEpsv, "image-0002.jpg", Pattern(bytes, 7)).nCode, 226);
  std::lock_guard<std::mutex> guard(lock);
  ASSERT_FALSE(sizes.empty());
  // There is at most one event for each full kUploadDataNoticeBytes, so a rest at the end raises
  // none.
  EXPECT_LE(sizes.size(), bytes / ftp::kUploadDataNoticeBytes);
  for (size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(files[i], (home_ / "image-0002.jpg").string());
    // Event 0 needs one notice size on disk, event 1 two, and so on: data must be written out
    // before it is announced.
    EXPECT_GE(sizes[i], (i + 1) * ftp::kUploadDataNoticeBytes) << "event " << i;
    EXPECT_LE(sizes[i], bytes);
  }
}

TEST_F(FtpServerTest, CommandRepliesFollowTheRfc) {
  AddAccount(ftp::kFtpRightAll);
  Start();
  CTestClient client;
  ASSERT_TRUE(Connect(client));
  struct Step {
    const char* command;
    int code;
  };
  // Without a login, general commands work, and those that touch files answer 530. An unknown verb
  // of normal length gives 502, a one-letter one 500, and PASS without a USER before it 503.
  const Step beforeLogin[] = {
      {"NOOP", 200}, {"SYST", 215}, {"FEAT", 211}, {"HELP", 214}, {"OPTS UTF8 ON", 200}, {"OPTS MLST type;", 501},
      {"PWD", 530},  {"LIST", 530}, {"STOR x", 530}, {"XYZW", 502}, {"X", 500},        {"PASS secret", 503},
  };
  for (const Step& s : beforeLogin) EXPECT_EQ(client.Command(s.command).nCode, s.code) << s.command;
  ASSERT_TRUE(client.Login("TalvoUnit1", "0badc0de"));
  // The rows depend on their order. The second MKD a fails because the first made it, the second
  // CDUP because the session is back at the top, and RNTO x because no RNFR came before. STOR x
  // has no data connection set up, hence 425. After EPSV ALL the older PASV and PORT are refused
  // with 501, while EPSV still works.
  const Step afterLogin[] = {
      {"TYPE A", 200},     {"TYPE I", 200},    {"TYPE E", 504},       {"MODE S", 200},        {"MODE B", 504},
      {"STRU F", 200},     {"STRU R", 504},    {"PWD", 257},          {"MKD a", 257},         {"MKD a", 550},
      {"XCWD a", 250},     {"CDUP", 200},      {"CDUP", 550},         {"RNTO x", 503},        {"RNFR a", 350},
      {"RNTO b", 250},     {"XRMD b", 250},    {"SIZE nothing", 550}, {"STOR x", 425},        {"REST abc", 501},
      {"ALLO 100", 202},   {"ABOR", 225},      {"STAT", 211},         {"USER other", 530},    {"CWD", 501},
      {"DELE nothing", 550}, {"EPSV 3", 501},  {"EPSV ALL", 200},     {"PASV", 501},          {"PORT 127,0,0,1,200,1", 501},
      {"EPSV", 229},
  };
  for (const Step& s : afterLogin) EXPECT_EQ(client.Command(s.command).nCode, s.code) << s.command;
  EXPECT_EQ(client.Command("QUIT").nCode, 221);
  EXPECT_TRUE(client.WaitClosed(2000));
}

TEST_F(FtpServerTest, RestartAppendAndUniqueUploads) {
  AddAccount(ftp::kFtpRightAll);
  Start();
  CTestClient client;
  ASSERT_TRUE(Connect(client));
  ASSERT_TRUE(client.Login("TalvoUnit1", "0badc0de"));
  ASSERT_EQ(client.Upload(DataMode::kEpsv, "r.bin", "abcdef").nCode, 226);
  ASSERT_EQ(client.Command("REST 3").nCode, 350);
  ASSERT_EQ(client.Upload(DataMode::kEpsv, "r.bin", "XY").nCode, 226);
  // The file is cut after the new data: XY goes in at offset 3 and the old "f" is gone, otherwise
  // this would read "abcXYf".
  EXPECT_EQ(ReadFile(home_ / "r.bin"), "abcXY");
  std::string tail = "12";
  ASSERT_EQ(client.Transfer(DataMode::kEpsv, "APPE r.bin", tail).nCode, 226);
  EXPECT_EQ(ReadFile(home_ / "r.bin"), "abcXY12");
  EXPECT_EQ(client.Command("SIZE r.bin").strText, "213 7\n");
  Reply mdtm = client.Command("MDTM r.bin");
  EXPECT_EQ(mdtm.nCode, 213);
  // The time itself varies, so just the length is compared: the code and 14 digits.
  EXPECT_EQ(mdtm.strText.size(), std::string("213 20240101000000\n").size());
  ASSERT_EQ(client.Command("REST 2").nCode, 350);
  std::string back;
  ASSERT_EQ(client.Transfer(DataMode::kEpsv, "RETR r.bin", back).nCode, 226);
  // The offset of 2 skips "ab" of the seven bytes.
  EXPECT_EQ(back, "cXY12");
  ASSERT_EQ(client.Command("REST 10").nCode, 350);
  // REST 10 was accepted because no file is known at that point; the upload finds 10 past the end
  // of the 7 bytes.
  EXPECT_EQ(client.Upload(DataMode::kEpsv, "r.bin", "x").nCode, 554);
  std::string unique = "unique";
  Reply opening;
  ASSERT_EQ(client.Transfer(DataMode::kEpsv, "STOU", unique, &opening).nCode, 226);
  // The server chooses the name for STOU, and the client learns it from this opening reply.
  EXPECT_EQ(opening.strText, "150 FILE: upload-1\n");
  EXPECT_EQ(ReadFile(home_ / "upload-1"), "unique");
  // Downloads and the upload refused with 554 are not counted.
  EXPECT_EQ(server_->GetCompletedUploads(), 4) << "STOR, STOR at an offset, APPE and STOU";
}

TEST_F(FtpServerTest, RefusedActiveConnectionFailsAtOnce) {
  AddAccount();
  Start();
  CTestClient client;
  ASSERT_TRUE(Connect(client));
  ASSERT_TRUE(client.Login("TalvoUnit1", "0badc0de"));
  // A port that nobody listens on: bound, then closed again.
  plat::socket_t probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the zeroed address is 0, so the system picks one, and getsockname then tells
  // which.
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
  plat::socklen_type len = sizeof sin;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&sin), &len);
  unsigned port = ntohs(sin.sin_port);
  plat::CloseSocket(probe);
  // PORT carries the port as two decimal bytes, the high one first: 50000 would be sent as 195,80.
  ASSERT_EQ(client.Command("PORT 127,0,0,1," + std::to_string(port >> 8) + "," + std::to_string(port & 0xFF)).nCode, 200);
  auto start = std::chrono::steady_clock::now();
  // The opening reply comes before the server tries to connect, so the failure arrives as a second
  // reply.
  EXPECT_EQ(client.Command("STOR never.tif").nCode, 150);
  EXPECT_EQ(client.ReadReply().nCode, 425);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // A failed connection must not leave an empty file behind.
  EXPECT_FALSE(fs::exists(home_ / "never.tif"));
  EXPECT_EQ(server_->GetCompletedUploads(), 0);
}

TEST_F(FtpServerTest, EachCommandNeedsItsRight) {
  std::ofstream(home_ / "page.tif", std::ios::binary) << "content";
  fs::create_directories(home_ / "empty");
  struct Case {
    unsigned right;
    const char* command;
    int allowed;  // reply code when the right is granted
  } cases[] = {
      {ftp::kFtpRightRead, "RETR page.tif", 226},         {ftp::kFtpRightStore, "STOR new.tif", 226},
      {ftp::kFtpRightStore, "APPE page.tif", 226},        {ftp::kFtpRightDeleteRename, "DELE page.tif", 250},
      {ftp::kFtpRightDeleteRename, "RNFR page.tif", 350}, {ftp::kFtpRightList, "LIST", 226},
      {ftp::kFtpRightList, "SIZE page.tif", 213},         {ftp::kFtpRightMakeFolder, "MKD folder", 257},
      {ftp::kFtpRightRemoveFolder, "RMD empty", 250},
  };
  CFtpAccount* account = AddAccount();
  Start();
  for (const Case& c : cases) {
    // The refused run comes first, so it meets the fixture files untouched; the granted run may
    // then delete or create them.
    for (bool granted : {false, true}) {
      // Without the grant all other rights stay set, so a 550 can be put down to the one missing
      // right.
      account->SetPrivileges(granted ? ftp::kFtpRightAll : ftp::kFtpRightAll & ~c.right);
      CTestClient client;
      ASSERT_TRUE(Connect(client));
      ASSERT_TRUE(client.Login("TalvoUnit1", "0badc0de"));
      // The first four characters are enough to pick out transfers; a three-letter verb keeps its
      // blank, as in "RMD ", and matches none of them.
      std::string verb = std::string(c.command).substr(0, 4);
      bool transfer = verb == "RETR" || verb == "STOR" || verb == "APPE" || verb == "LIST";
      std::string data = "more";
      Reply r = transfer ? client.Transfer(DataMode::kEpsv, c.command, data) : client.Command(c.command);
      EXPECT_EQ(r.nCode, granted ? c.allowed : 550) << c.command << (granted ? " granted" : " refused");
      // Gives the login back, as the account takes two at a time and each run logs in anew.
      client.Command("QUIT");
      // Put the fixture files back for the next case.
      std::ofstream(home_ / "page.tif", std::ios::binary) << "content";
      fs::create_directories(home_ / "empty");
    }
  }
  // The device's mask: everything but reading.
  account->SetPrivileges(62);
  CTestClient client;
  ASSERT_TRUE(Connect(client));
  ASSERT_TRUE(client.Login("TalvoUnit1", "0badc0de"));
  std::string data;
  EXPECT_EQ(client.Transfer(DataMode::kEpsv, "RETR page.tif", data).nCode, 550);
}

TEST_F(FtpServerTest, LoginLimitPerAccount) {
  AddAccount(62, 2);
  Start();
  CTestClient first, second, third;
  ASSERT_TRUE(Connect(first));
  ASSERT_TRUE(Connect(second));
  ASSERT_TRUE(Connect(third));
  EXPECT_TRUE(first.Login("TalvoUnit1", "0badc0de"));
  EXPECT_TRUE(second.Login("TalvoUnit1", "0badc0de"));
  // USER is answered as usual even when the account is full; the limit shows at PASS, with 530.
  EXPECT_EQ(third.Command("USER TalvoUnit1").nCode, 331);
  EXPECT_EQ(third.Command("PASS 0badc0de").nCode, 530);
  first.Command("QUIT");
  first.WaitClosed(2000);
  // The login is given back when the client leaves.
  EXPECT_TRUE(Eventually([&] { return server_->FindUser("TalvoUnit1")->GetLoggedInCount() == 1; }));
  // The same connection may try again after its 530, without connecting anew.
  EXPECT_TRUE(third.Login("TalvoUnit1", "0badc0de"));
}

TEST_F(FtpServerTest, DeletingTheAccountDisconnectsItsClients) {
  CFtpAccount* account = AddAccount();
  Start();
  CTestClient client, anonymous;
  ASSERT_TRUE(Connect(client));
  ASSERT_TRUE(Connect(anonymous));
  ASSERT_TRUE(client.Login("TalvoUnit1", "0badc0de"));
  // The pointer is dead after this, which is why the next account is taken from AddUser again.
  ASSERT_TRUE(server_->DeleteUser(account));
  EXPECT_TRUE(client.WaitClosed(3000));
  EXPECT_EQ(anonymous.Command("NOOP").nCode, 200) << "a client not logged in with it stays";
  // A new account of the same name (the next job) has its own password.
  ASSERT_NE(server_->AddUser("TalvoUnit1", "12345678", home_.string()), nullptr);
  CTestClient next;
  ASSERT_TRUE(Connect(next));
  EXPECT_FALSE(next.Login("TalvoUnit1", "0badc0de"));
}

TEST_F(FtpServerTest, DestroyingTheServerEndsEveryClient) {
  AddAccount();
  Start();
  CTestClient client;
  ASSERT_TRUE(Connect(client));
  ASSERT_TRUE(client.Login("TalvoUnit1", "0badc0de"));
  auto start = std::chrono::steady_clock::now();
  // The client is still connected, so the destructor has to end its session by itself and within
  // three seconds. The reset in TearDown then finds an empty pointer and does nothing.
  server_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(client.WaitClosed(1000));
}

TEST_F(FtpServerTest, PassiveDataPortsStayInTheRange) {
  const uint16_t first = 47100;
  // The second argument is a count, so the ports are 47100 to 47102.
  ASSERT_TRUE(server_->SetDataPortRange(first, 3));
  EXPECT_FALSE(server_->SetDataPortRange(65000, 600)) << "past 65535";
  // The two refused calls must leave the range above in force, as the loop below shows.
  EXPECT_FALSE(server_->SetDataPortRange(0, 10));
  AddAccount();
  Start();
  CTestClient client;
  ASSERT_TRUE(Connect(client));
  ASSERT_TRUE(client.Login("TalvoUnit1", "0badc0de"));
  // Five requests for three ports: a port offered earlier and never used has to become free again.
  for (int i = 0; i < 5; ++i) {
    Reply r = client.Command("EPSV");
    ASSERT_EQ(r.nCode, 229);
    int port = std::atoi(r.strText.c_str() + r.strText.find("(|||") + 4);
    EXPECT_GE(port, first);
    EXPECT_LT(port, first + 3);
  }
}

TEST_F(FtpServerTest, ServesIpv6) {
  // Machines without IPv6 skip the test rather than fail it.
  if (!ftptest::LoopbackAvailable("::1")) GTEST_SKIP() << "no IPv6 loopback here";
  AddAccount(ftp::kFtpRightAll);
  Start("::1");
  CTestClient client;
  ASSERT_TRUE(Connect(client, "::1"));
  ASSERT_TRUE(client.Login("TalvoUnit1", "0badc0de"));
  EXPECT_EQ(client.Command("PASV").nCode, 500) << "PASV cannot name an IPv6 address";
  // Protocol 1 is IPv4, which does not fit a control connection over IPv6.
  EXPECT_EQ(client.Command("EPSV 1").nCode, 522);
  // Just the extended modes are tried, as PASV and PORT have room for an IPv4 address alone. The
  // second round overwrites the file of the first and still counts as an upload.
  for (DataMode mode : {DataMode::kEpsv, DataMode::kEprt}) {
    std::string content = Pattern(100000, 7);
    ASSERT_EQ(client.Upload(mode, "v6.tif", content).nCode, 226);
    EXPECT_EQ(ReadFile(home_ / "v6.tif"), content);
  }
  EXPECT_EQ(server_->GetCompletedUploads(), 2);
}

}  // namespace
