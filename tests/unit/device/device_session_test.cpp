// The product device's session through the entry point: the unit a file name serves, the
// exclusive lock per unit, the request template, an unconfigured unit, a scanner that does not
// answer, the feeder status, the job template's failure and the texts the device shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/my_ds.h"
#include "config/profile.h"
#include "unit/core/core_fixture.h"
#include "device/my_device.h"
#include "device/unit_dialog.h"
#include "fakes/fake_device_host.h"
#include "net/ping_messages.h"
#include "platform/named_mutex.h"
#include "platform/registry.h"
#include "settings/my_settings.h"
#include "unit/net/fake_connection.h"

namespace {

namespace fs = std::filesystem;

// A scanner address that never answers (TEST-NET-3).
constexpr char kSilentScanner[] = "203.0.113.1";
// Must equal what MutexName() builds for unit 1, or the ownership checks below would look at a
// mutex the device never touches. The unit 12 test shows the form: the number follows "Unit"
// directly, as in "Talvo Document Scan Unit12".
constexpr char kUnitMutex[] = "Talvo Document Scan Unit1";

// Holds a named mutex on a thread of its own, as another process would.
class OtherOwner {
 public:
  // Returns only once the thread has gone for the mutex and set m_holding, so an open that follows
  // cannot get there first. The thread is started in the body, not in an initialiser, because
  // m_thread is declared before the lock, the condition and the flags it uses.
  explicit OtherOwner(const std::string& name) {
    m_thread = std::thread([this, name] {
      plat::MutexHandle m = plat::CreateNamedMutex(name);
      plat::WaitForNamedMutex(m, 0);
      std::unique_lock<std::mutex> lock(m_lock);
      m_holding = true;
      m_changed.notify_all();
      // Waiting gives m_lock back, which lets the constructor see m_holding and the destructor set
      // m_release. The predicate keeps a spurious wake-up from releasing the mutex early.
      m_changed.wait(lock, [this] { return m_release; });
      // A named mutex belongs to the thread that took it, so it is released here and not in the
      // destructor, which runs on the test's thread.
      plat::ReleaseNamedMutex(m);
      plat::CloseNamedMutex(m);
    });
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return m_holding; });
  }
  // Lets the holder go and waits until it has released the mutex. The inner block gives m_lock
  // back before join(): the thread needs that lock to leave its wait, and joining while holding it
  // would deadlock.
  ~OtherOwner() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_release = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }

 private:
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_changed;
  // Both flags are read and written under m_lock only.
  bool m_holding = false, m_release = false;
};

// Gives each test empty fake mutexes and registry, a folder of its own with the three request
// templates, and a CMyDS whose module path lies in that folder. Unit 1 is configured but its
// scanner never answers, so a plain open succeeds without scanner attributes.
class DeviceSessionTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The base fixture's source goes before CMyDS is made, and TearDown destroys the product
    // before it puts a FakeDS back for the base TearDown. The two are never alive together.
    ds_.reset();
    plat::fake::ClearNamedMutexes();
    plat::fake::ClearRegistry();
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/talvo-session-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
    // Set before the product is made, because the unit comes from the file name: "pelvor.ds" has
    // no digits and so serves unit 1.
    plat::fake::SetOwnModulePath(folder_ + "/pelvor.ds");
    plat::fake::RegisterModule(folder_ + "/pelvorENU.dll", "", nullptr);
    // Texts by resource id. The tests compare boxes with these words after the %s is filled in, so
    // a change here must be repeated in their expectations.
    const std::pair<unsigned, const char*> texts[] = {
        {4, "Talvo Document Scan"}, {6, "Unknown scanner"},  {200, "No network"},
        {202, "Scanner not ready"}, {214, "Unit in use"},    {221, "Web service failed: %s"},
        {229, "No answer from %s"}, {232, "No ICMPv6 here"}, {233, "File \"%s\" missing"},
        {43, "Service: %s"},        {44, "Version: %s"},     {45, "Job interface: %s"},
        {46, "Colour: %s"},         {47, "Model: %s"},       {48, "Formats: %s"},
        {49, "Resolution: %s"},     {50, "Duplex: %s"},      {51, "Maker: %s"},
        {52, "Address: %s"}};
    for (const auto& [id, text] : texts) plat::fake::SetResourceText(id, text);
    // Copies, so that a test can delete or overwrite a template without touching the source tree.
    for (const char* name : {"getattr.xml", "scannerstatus.xml", "jobtemplate.xml"}) {
      fs::copy_file(fs::path(SourceDir()) / "resources" / "templates" / name, fs::path(folder_) / name);
    }
    product_ = std::make_unique<CMyDS>();
    AfxResetInitialisationForTest();
    // Stays open to the end of SetUp, so the profile writes of WriteUnit run inside it.
    CModuleStateScope scope;
    ASSERT_TRUE(scope.ok());
    WriteUnit(1, "Scanner One", kSilentScanner, 80);
  }

  void TearDown() override {
    // A runner set by a test captures that test's locals by reference; left in place it would
    // point to variables that are gone.
    SetUnitSettingsDialogRunner(nullptr);
    product_.reset();
    ds_ = std::make_unique<FakeDS>();
    plat::fake::SetOwnModulePath("");
    plat::fake::ClearNamedMutexes();
    plat::fake::ClearRegistry();
    fs::remove_all(folder_);
    CoreTest::TearDown();
  }

  static std::string SourceDir() {
    // Without the variable the templates are looked for under the current directory, so the tests
    // must then be run from the source root.
    const char* dir = std::getenv("TALVO_SOURCE_DIR");
    return dir ? dir : ".";
  }

  // Overwrites the values of section "Unit<n>", so a test can call it again to change what SetUp
  // wrote. The tests make a unit unusable in two ways: an empty address fails already at MSG_GET,
  // port 0 makes the open ask for the settings dialog.
  static void WriteUnit(int unit, const std::string& name, const std::string& address, int port) {
    std::string section = "Unit" + std::to_string(unit);
    WriteProfileText(section, "Name", name);
    WriteProfileText(section, "NetAddr", address);
    WriteProfileNumber(section, "Port", port);
  }

  // The product's own application object drives the session through the entry point.
  CMyDevice& Device() { return *static_cast<CMyDevice*>(product_->GetDevice()); }
  CMySettings& Settings() { return *static_cast<CMySettings*>(product_->GetSettings()); }
  // Boxes pile up over a test, so a comparison with a one-element list also proves that no other
  // box was shown before.
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const Box& b : boxes_) texts.push_back(b.text);
    return texts;
  }
  TW_UINT16 Close() {
    // A copy is passed, so whatever the call writes into it leaves dsId_ as it was.
    TW_IDENTITY id = dsId_;
    return Control(DAT_IDENTITY, MSG_CLOSEDS, &id);
  }
  // Milliseconds an open took.
  long TimedOpen(TW_UINT16& rc) {
    // The steady clock does not jump when the system time is set, which matters for the one-second
    // bounds checked on a busy unit.
    auto start = std::chrono::steady_clock::now();
    rc = Open();
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  }

  std::unique_ptr<CMyDS> product_;
  std::string folder_;
};

// The digits directly before ".ds" count, leading zeros included: "pelvor007.ds" gives 7. Unit 1
// is the answer when there are no digits, when the number is 0, when it does not fit an int
// (123456789012), and when the lower-case ".ds" is absent, as in "PELVOR3.DS". In "pelvor3.ds.ds"
// the first ".ds" decides.
TEST(UnitNumberTest, TheDigitsBeforeTheExtensionNameTheUnit) {
  const struct {
    const char* file;
    int unit;
  } cases[] = {{"pelvor.ds", 1},   {"pelvor2.ds", 2},   {"pelvor12.ds", 12},     {"pelvor98.ds", 98},
               {"pelvor0.ds", 1},  {"PELVOR3.DS", 1},   {"pelvor3.ds.ds", 3},    {"pelvor", 1},
               {"pelvor007.ds", 7}, {"pelvor123456789012.ds", 1}};
  for (const auto& c : cases) EXPECT_EQ(UnitNumberFromFileName(c.file), c.unit) << c.file;
}

TEST_F(DeviceSessionTest, ACopyOfTheFileServesItsOwnUnitSection) {
  // The unit is tied to the module path, so the product from SetUp is dropped and a new one made
  // under the new name. Unit 1's section is still in the profile, with another name and port, so
  // reading the wrong section would show.
  product_.reset();
  plat::fake::SetOwnModulePath(folder_ + "/pelvor12.ds");
  product_ = std::make_unique<CMyDS>();
  AfxResetInitialisationForTest();
  CModuleStateScope scope;
  ASSERT_TRUE(scope.ok());
  // Written after the product exists and still found by MSG_GET: the section is read on request,
  // not when the object is made.
  WriteUnit(12, "Scanner Twelve", kSilentScanner, 8080);
  TW_IDENTITY id{};
  ASSERT_EQ(Control(DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
  EXPECT_STREQ(id.ProductName, "Scanner Twelve");
  EXPECT_EQ(Device().m_nUnit, 12);
  EXPECT_EQ(Device().m_strSection, "Unit12");
  EXPECT_EQ(Device().m_nPort, 8080);
  EXPECT_EQ(Device().MutexName(), "Talvo Document Scan Unit12");
  std::string log = Log();
  EXPECT_NE(log.find("DS File: pelvor12\n"), std::string::npos);
  EXPECT_NE(log.find("DetectUnitNumber: 12\n"), std::string::npos);
}

TEST_F(DeviceSessionTest, AUnitWithoutAddressCannotBeUsed) {
  WriteUnit(1, "Scanner One", "", 80);
  TW_IDENTITY id{};
  EXPECT_EQ(Control(DAT_IDENTITY, MSG_GET, &id), TWRC_FAILURE);
  EXPECT_NE(Log().find("Unit 1 is not configured"), std::string::npos);
}

TEST_F(DeviceSessionTest, ASilentScannerOpensButCannotBeEnabledOrReportedOnline) {
  TW_UINT16 rc;
  TimedOpen(rc);
  ASSERT_EQ(rc, TWRC_SUCCESS);
  EXPECT_TRUE(plat::fake::IsNamedMutexOwned(kUnitMutex));
  EXPECT_FALSE(Device().m_bAttributesKnown);
  // Resource text 6 stands in for the model as long as no attributes were read.
  EXPECT_EQ(Device().m_strModelName, "Unknown scanner");
  EXPECT_EQ(Device().m_strDocumentName, "image");
  EXPECT_EQ(Device().m_strTemplateFolder, folder_ + "/");
  std::string log = Log();
  EXPECT_NE(log.find("Exclusivity mutex claimed.\n"), std::string::npos);
  EXPECT_NE(log.find("ping 203.0.113.1, no reply.\n"), std::string::npos);
  EXPECT_EQ(log.find("get attributes"), std::string::npos) << "no request to a scanner that does not answer";

  // CAP_DEVICEONLINE asks the scanner again.
  double online = 1;
  ASSERT_TRUE(Settings().GetCurrent(CAP_DEVICEONLINE, online));
  EXPECT_EQ(online, 0);
  EXPECT_TRUE(boxes_.empty());

  TW_USERINTERFACE ui{};
  // Even without a user interface the refusal is shown in a box.
  ui.ShowUI = 0;
  EXPECT_EQ(Control(DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Scanner not ready"});
  // In TWAIN's numbering 4 is an open source and 5 an enabled one: the failed enable leaves the
  // session open, so it can still be closed normally.
  EXPECT_EQ(product_->m_nState, 4);

  ASSERT_EQ(Close(), TWRC_SUCCESS);
  EXPECT_FALSE(plat::fake::IsNamedMutexOwned(kUnitMutex));
  EXPECT_NE(Log().find("Exclusivity mutex released.\n"), std::string::npos);
}

TEST_F(DeviceSessionTest, AUnitHeldElsewhereFailsAfterASecond) {
  {
    // Lives in a block of its own: its destructor releases the mutex and joins the thread, so the
    // second open below is sure to find the unit free.
    OtherOwner other(kUnitMutex);
    TW_UINT16 rc;
    long ms = TimedOpen(rc);
    EXPECT_EQ(rc, TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
    // The device waits about one second for the owner. 950 leaves room for timer rounding; 3000
    // allows for a loaded machine yet catches a wait that goes on much longer.
    EXPECT_GE(ms, 950);
    EXPECT_LT(ms, 3000);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unit in use"});
    EXPECT_EQ(product_->m_nState, 3);
    std::string log = Log();
    EXPECT_NE(log.find("**Exclusivity mutex is busy.\n"), std::string::npos);
    // This session never owned the mutex, so it must not release it on its way out.
    EXPECT_EQ(log.find("Exclusivity mutex released."), std::string::npos);
  }
  // Once the other session closed, the unit opens.
  TW_UINT16 rc;
  TimedOpen(rc);
  EXPECT_EQ(rc, TWRC_SUCCESS);
}

TEST_F(DeviceSessionTest, AUnitWhoseOwnerDiedOpensAndSaysSo) {
  OtherOwner other(kUnitMutex);
  // Works only because the constructor of OtherOwner has returned, which means its thread already
  // went for the mutex. The waiting session then gets ownership, with a warning in the log instead
  // of a box.
  plat::fake::AbandonNamedMutex(kUnitMutex);
  TW_UINT16 rc;
  TimedOpen(rc);
  EXPECT_EQ(rc, TWRC_SUCCESS);
  EXPECT_NE(Log().find("*Exclusivity mutex claimed from dead owner!\n"), std::string::npos);
  EXPECT_TRUE(plat::fake::IsNamedMutexOwned(kUnitMutex));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(DeviceSessionTest, AFailedWaitCountsAsBusy) {
  plat::fake::FailNextMutexWait();
  TW_UINT16 rc;
  TimedOpen(rc);
  EXPECT_EQ(rc, TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
  std::string log = Log();
  size_t error = log.find("***Exclusivity mutex error.\n");
  ASSERT_NE(error, std::string::npos);
  // The search starts at the error line, which proves the order: first the error, then the same
  // busy path as for a unit held elsewhere.
  EXPECT_NE(log.find("**Exclusivity mutex is busy.\n", error), std::string::npos);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unit in use"});
}

TEST_F(DeviceSessionTest, AMissingAttributeRequestFailsTheOpenAndFreesTheUnit) {
  // The open needs this file even though the silent scanner would never be sent the request. It
  // fails after the mutex was claimed, hence the check that the unit is free again.
  fs::remove(fs::path(folder_) / "getattr.xml");
  TW_UINT16 rc;
  TimedOpen(rc);
  EXPECT_EQ(rc, TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"File \"" + folder_ + "/getattr.xml\" missing"});
  EXPECT_FALSE(plat::fake::IsNamedMutexOwned(kUnitMutex));
  EXPECT_EQ(product_->m_nState, 3);
  // An empty file is no request either.
  std::ofstream(fs::path(folder_) / "getattr.xml").close();
  boxes_.clear();
  TimedOpen(rc);
  EXPECT_EQ(rc, TWRC_FAILURE);
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(DeviceSessionTest, AnUnconfiguredUnitOffersItsSettingsDialog) {
  WriteUnit(1, "Scanner One", kSilentScanner, 0);
  std::vector<int> shownFor;
  std::vector<std::string> notices;
  bool confirm = false;
  // confirm is captured by reference, so setting it later changes the answer of the runner already
  // installed. The port goes into the profile, not into the device, so a successful open proves
  // that the unit is read again after the dialog.
  SetUnitSettingsDialogRunner([&](int unit, plat::WindowHandle, const std::string& notice) {
    shownFor.push_back(unit);
    notices.push_back(notice);
    if (confirm) WriteProfileNumber("Unit1", "Port", 8080);
    return confirm;
  });
  // Cancelled: the open fails and the unit is free again.
  TW_UINT16 rc;
  TimedOpen(rc);
  EXPECT_EQ(rc, TWRC_FAILURE);
  EXPECT_EQ(shownFor, std::vector<int>{1});
  EXPECT_EQ(notices, std::vector<std::string>{""});
  EXPECT_FALSE(plat::fake::IsNamedMutexOwned(kUnitMutex));
  EXPECT_NE(Log().find("Exclusivity mutex released.\n"), std::string::npos);

  // Confirmed: the session goes on with what the user entered.
  confirm = true;
  TimedOpen(rc);
  EXPECT_EQ(rc, TWRC_SUCCESS);
  // The cancelled dialog left port 0 in the profile, so the second open had to ask again: two
  // calls in all.
  EXPECT_EQ(shownFor.size(), 2u);
  EXPECT_EQ(Device().m_nPort, 8080);
  EXPECT_TRUE(plat::fake::IsNamedMutexOwned(kUnitMutex));
}

TEST_F(DeviceSessionTest, WithoutADialogTheUnconfiguredUnitStaysClosed) {
  // Port 0 as in the test before, but no runner is set: the open fails and the log gives the
  // reason.
  WriteUnit(1, "Scanner One", kSilentScanner, 0);
  TW_UINT16 rc;
  TimedOpen(rc);
  EXPECT_EQ(rc, TWRC_FAILURE);
  EXPECT_NE(Log().find("the unit settings dialog is not available"), std::string::npos);
}

TEST_F(DeviceSessionTest, ReopeningReusesTheMutexAndRereadsTheRequestAndTheUnit) {
  TW_UINT16 rc;
  TimedOpen(rc);
  ASSERT_EQ(rc, TWRC_SUCCESS);
  // Closing gives up ownership but keeps the handle, and the next open must use the same one. The
  // request file and the unit's settings, in contrast, are read at each open.
  plat::MutexHandle first = Device().m_hMutex;
  ASSERT_EQ(Close(), TWRC_SUCCESS);
  // The temporary stream is destroyed at the end of the statement, so the text is on disk before
  // the next open reads it.
  std::ofstream(fs::path(folder_) / "getattr.xml", std::ios::trunc) << "<changed/>";
  WriteProfileNumber("Unit1", "Port", 8081);
  TimedOpen(rc);
  ASSERT_EQ(rc, TWRC_SUCCESS);
  EXPECT_EQ(Device().m_hMutex, first);
  EXPECT_EQ(Device().m_strGetAttrRequest, "<changed/>");
  EXPECT_EQ(Device().m_nPort, 8081);
}

// The feeder status over a scripted connection: the request, and what each answer means.
class FeederStatusTest : public DeviceSessionTest {
 protected:
  void SetUp() override {
    DeviceSessionTest::SetUp();
    // These tests never open the session, which would otherwise set the folder, so it is set by
    // hand, with the trailing slash the device expects.
    Device().m_strTemplateFolder = folder_ + "/";
    Device().m_soap.SetServer("127.0.0.1", 80);
    // Runs for each connection the device makes. A filled answer_ is played back as a single
    // block; an empty one makes the connect itself fail, which is how a test plays an unreachable
    // scanner.
    Device().m_soap.SetConnectionFactory([this] {
      ++connections_;
      auto c = std::make_unique<RecordingConnection>(sent_);
      if (!answer_.empty()) c->blocks.push_back(answer_);
      else c->connectResults.push_back(10061);
      return std::unique_ptr<IStreamConnection>(std::move(c));
    });
    Settings().m_bPaperDetectable = true;
  }

  static std::string Answer(const std::string& body) {
    // The envelope is built first because Content-Length needs its final size.
    std::string xml = "<?xml version=\"1.0\" ?>\r\n<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                      "<env:Body>" + body + "</env:Body></env:Envelope>\r\n";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
           std::to_string(xml.size()) + "\r\n\r\n" + xml;
  }
  // The value goes in unescaped, so a test can pass a character reference: "true&#32;" reaches the
  // device as "true" with a space behind it.
  static std::string StatusBody(const std::string& value) {
    return "<GetAttributeResponse><Object name=\"urn:kelvandra:names:ssm:1.0:management:scannerStatus\">"
           "<Attribute name=\"DADFOriginalExist\">" + value + "</Attribute></Object></GetAttributeResponse>";
  }

  // Keeps what was sent once the device is done with the connection.
  struct RecordingConnection : FakeConnection {
    explicit RecordingConnection(std::string& record) : m_record(record) {}
    // The device owns the connection and destroys it, so the bytes are saved at the last moment
    // into sent_, which outlives it. Each connection replaces the record of the one before.
    ~RecordingConnection() override { m_record = sent; }
    std::string& m_record;
  };

  // Counts connections made, so a test can prove that nothing was sent.
  int connections_ = 0;
  std::string answer_;
  std::string sent_;
};

TEST_F(FeederStatusTest, WithoutPaperDetectionTheFeederCountsAsLoadedWithoutAsking) {
  Settings().m_bPaperDetectable = false;
  double loaded = 0;
  ASSERT_TRUE(Settings().GetCurrent(CAP_FEEDERLOADED, loaded));
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(connections_, 0);
}

// The comparison is exact: a trailing space or capitals mean no originals, and so does an answer
// in which a node on the way to the attribute is absent.
TEST_F(FeederStatusTest, OnlyATrueOriginalsAttributeMeansLoaded) {
  const struct {
    std::string body;
    bool loaded;
    const char* logLine;
  } cases[] = {
      {StatusBody("true"), true, "DADFOriginalExist=true\n"},
      {StatusBody("false"), false, "DADFOriginalExist=false\n"},
      {StatusBody("true&#32;"), false, "DADFOriginalExist=true \n"},
      {StatusBody("TRUE"), false, "DADFOriginalExist=TRUE\n"},
      {"<GetJobListResponse/>", false, "no GetAttributeResponse node\n"},
      {"<GetAttributeResponse><Object name=\"other\"/></GetAttributeResponse>", false, "no ...scannerStatus Object\n"},
      {"<GetAttributeResponse><Object name=\"urn:kelvandra:names:ssm:1.0:management:scannerStatus\"/>"
       "</GetAttributeResponse>",
       false, "no DADFOriginalExist attribute\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    answer_ = Answer(c.body);
    EXPECT_EQ(Device().IsFeederLoaded(), c.loaded);
    // Each case has a log line of its own, so a line left by an earlier case cannot satisfy a
    // later one.
    EXPECT_NE(Log().find(c.logLine), std::string::npos);
    EXPECT_NE(sent_.find("POST /ssm/Management/StatusConfig HTTP/1.1"), std::string::npos);
    EXPECT_NE(sent_.find("statusConfig#GetAttribute"), std::string::npos);
    EXPECT_NE(sent_.find("DADFOriginalExist"), std::string::npos) << "the body is scannerstatus.xml";
  }
}

TEST_F(FeederStatusTest, FailuresAreReportedAsNoOriginals) {
  // A scanner that cannot be reached: the query fails with TWCC_BUMMER.
  answer_.clear();
  product_->ClearResult();
  EXPECT_FALSE(Device().IsFeederLoaded());
  EXPECT_EQ(product_->m_nConditionCode, TWCC_BUMMER);
  EXPECT_NE(Log().find("Error querying device: "), std::string::npos);
  // An answer without a body.
  const std::string noBody = "<?xml version=\"1.0\" ?>\r\n<env:Envelope><nothing/></env:Envelope>\r\n";
  answer_ = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(noBody.size()) + "\r\n\r\n" + noBody;
  EXPECT_FALSE(Device().IsFeederLoaded());
  EXPECT_NE(Log().find("body empty\n"), std::string::npos);
  // No request template: nothing is sent, the user is told.
  fs::remove(fs::path(folder_) / "scannerstatus.xml");
  int before = connections_;
  // Clears the TWCC_BUMMER from above, so the code checked below can only come from the absent
  // template.
  product_->ClearResult();
  EXPECT_FALSE(Device().IsFeederLoaded());
  EXPECT_EQ(connections_, before);
  EXPECT_EQ(product_->m_nConditionCode, TWCC_OPERATIONERROR);
  // The list has one entry, so the unreachable scanner and the empty answer were logged without a
  // box.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"File \"" + folder_ + "/scannerstatus.xml\" missing"});
}

// The device alone, reporting to a fake host.
class DeviceHostTest : public DeviceSessionTest {
 protected:
  void SetUp() override {
    DeviceSessionTest::SetUp();
    host_.settings = &settings_;
  }
  std::vector<std::string> HostBoxTexts() {
    std::vector<std::string> texts;
    for (const FakeDeviceHost::Box& b : host_.boxes) texts.push_back(b.text);
    return texts;
  }
  FakeDeviceHost host_;
  CMySettings settings_;
  // Declared after host_ and settings_, so it is built last and destroyed first; the host it
  // points to outlives it.
  CMyDevice device_{&host_};
};

TEST_F(DeviceHostTest, ADamagedJobTemplateIsNotUsed) {
  device_.m_strTemplateFolder = folder_ + "/";
  std::string text = "<jt:JobTemplate><jt:CreatedBy></jt:CreatedBy></jt:JobTemplate>";
  // jobtemplate.xml itself is in the folder here; the text passed in is what is refused. It must
  // come back unchanged, and the user sees the same message as for an absent file.
  EXPECT_FALSE(device_.BuildJobTemplate(text));
  EXPECT_EQ(text, "<jt:JobTemplate><jt:CreatedBy></jt:CreatedBy></jt:JobTemplate>");
  EXPECT_EQ(host_.returnCode, TWRC_FAILURE);
  EXPECT_EQ(host_.conditionCode, TWCC_OPERATIONERROR);
  EXPECT_EQ(HostBoxTexts(), std::vector<std::string>{"File \"" + folder_ + "/jobtemplate.xml\" missing"});
}

TEST_F(DeviceHostTest, DeviceInformationLinesForTheAboutBox) {
  CMyDevice& d = device_;
  d.m_strNetAddr = "10.0.0.7";
  d.m_strModelName = "TX-4020";
  d.m_strVendor = "Kelvandra";
  d.m_strServiceId = "svc";
  d.m_strVersion = "2.1";
  d.m_strSjfiVersion = "3.0.10";
  d.m_strColorModes = "color";
  d.m_strResolutions = "600";
  d.m_strDuplex = "true";
  d.m_strFileFormats = "TIFF";
  // The lines follow an order of their own, not that of the resource ids. A blank line sets the
  // address apart, and no line break follows the last entry.
  EXPECT_EQ(d.FormatDeviceInfo(),
            "Address: 10.0.0.7\n\nModel: TX-4020\nMaker: Kelvandra\nService: svc\nVersion: 2.1\n"
            "Job interface: 3.0.10\nColour: color\nResolution: 600\nDuplex: true\nFormats: TIFF");
}

TEST_F(DeviceSessionTest, TheReachabilityCheckSpeaksWithTheSourcesTextsAndBoxes) {
  EXPECT_EQ(PingResourceText(kMsgIcmpV6Unavailable), "No ICMPv6 here");
  ShowPingInfoMessage(PingResourceText(kMsgIcmpV6Unavailable));
  // Asserted, since the lines below index the first box.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "No ICMPv6 here");
  EXPECT_EQ(boxes_[0].caption, "Talvo Document Scan");
  EXPECT_EQ(boxes_[0].type, plat::kMbIconInformation);
}

TEST_F(DeviceSessionTest, TheModelNameIsOfferedOnlyOnceTheScannerWasRead) {
  // A name alone is not enough: while m_bAttributesKnown is false the capability still succeeds
  // but holds an empty string. An unread scanner's placeholder name is thus not passed off as a
  // model.
  Device().m_strModelName = "TX-4020";
  CCapContainer name;
  ASSERT_TRUE(Settings().GetCurrentCapability(CUSTCAP_DEVICENAME, name));
  std::string text;
  ASSERT_TRUE(name.GetString(0, text));
  EXPECT_EQ(text, "");
  Device().m_bAttributesKnown = true;
  ASSERT_TRUE(Settings().GetCurrentCapability(CUSTCAP_DEVICENAME, name));
  ASSERT_TRUE(name.GetString(0, text));
  EXPECT_EQ(text, "TX-4020");
}

}  // namespace
