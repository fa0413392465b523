// A bitmap block and the next page made ready ahead of a job's next page: only while a job runs,
// a block zero-filled like a fresh one, each handed out once to a request it suits, and nothing
// left behind when the job ends. The page the device waits for, loaded while its upload arrives.
#include "device/image/dib_reserve.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "device/image/dib.h"
#include "device/image/image_codec.h"
#include "platform/global_memory.h"
#include "unit/device/image_test_util.h"

namespace {

class DibReserveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dibreserve::Stop();
    live_ = imagetest::LiveBlocks();
  }
  void TearDown() override {
    dibreserve::Stop();
    EXPECT_FALSE(dibreserve::Held());
    EXPECT_LIVE_BLOCKS(live_, "a reserved block outlived Stop");
  }
  long live_ = 0;
};

bool AllZero(plat::MemHandle h, size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(plat::MemLock(h));
  bool zero = p != nullptr;
  for (size_t i = 0; zero && i < bytes; ++i) zero = p[i] == 0;
  plat::MemUnlock(h);
  return zero;
}

TEST_F(DibReserveTest, NothingIsPreparedOutsideAJob) {
  dibreserve::Prepare(1000);
  EXPECT_FALSE(dibreserve::Held());
  EXPECT_EQ(dibreserve::Take(1000), nullptr);
}

TEST_F(DibReserveTest, ReadyBlockGoesOnceToARequestItSuits) {
  dibreserve::Start();
  const size_t page = 3 * 1024 * 1024 + 56;
  dibreserve::Prepare(page);
  EXPECT_TRUE(dibreserve::Held());
  struct Ask {
    size_t bytes;
    bool suits;
  } asks[] = {{page + 1, false}, {page - 65, false}, {1000, false}};
  for (const Ask& a : asks) EXPECT_EQ(dibreserve::Take(a.bytes) != nullptr, a.suits) << a.bytes;

  plat::MemHandle h = dibreserve::Take(page - 40);  // the size rounded up by the system: suits
  ASSERT_NE(h, nullptr);
  EXPECT_GE(plat::MemSize(h), page);
  EXPECT_TRUE(AllZero(h, page));
  EXPECT_FALSE(dibreserve::Held());
  EXPECT_EQ(dibreserve::Take(page), nullptr) << "handed out once";
  plat::MemFree(h);
}

TEST_F(DibReserveTest, NextPageDecodesIntoTheReadyBlockAndStopFreesAnUnusedOne) {
  dibreserve::Start();
  CDib first;
  ASSERT_TRUE(first.Create(1200, 900, 24, 11811, 11811));
  dibreserve::Prepare(plat::MemSize(first.GetHandle()));
  dibreserve::Prepare(plat::MemSize(first.GetHandle()));  // under way or ready: nothing more
  const unsigned long taken = dibreserve::TakenCount();
  CDib second;
  ASSERT_TRUE(second.Create(1200, 900, 24, 11811, 11811));
  EXPECT_EQ(dibreserve::TakenCount(), taken + 1) << "the second page took the ready block";
  EXPECT_EQ(second.GetWidth(), 1200);
  EXPECT_EQ(second.GetHeight(), 900);

  dibreserve::Prepare(plat::MemSize(second.GetHandle()));
  dibreserve::Prepare(4096);  // another size while one is under way or ready: one block at most
  first.Free();
  second.Free();
  dibreserve::Stop();  // the job ends with a block ready or under way
  EXPECT_FALSE(dibreserve::Held());
  dibreserve::Prepare(4096);
  EXPECT_FALSE(dibreserve::Held()) << "stopped until the next job starts";
}

// The next page loaded ahead from its received file, by the file name without extension.
class PageAheadTest : public DibReserveTest {
 protected:
  void SetUp() override {
    DibReserveTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() / ("talvo-ahead-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    DibReserveTest::TearDown();
    std::filesystem::remove_all(folder_);
  }
  // Copies an image fixture to the scan folder as `name`; returns the name without extension.
  std::string Receive(const std::string& fixture, const std::string& name) {
    std::filesystem::copy_file(imagetest::Fixture(fixture), folder_ / name);
    return (folder_ / name.substr(0, name.rfind('.'))).string();
  }
  std::filesystem::path folder_;
};

TEST_F(PageAheadTest, LoadedPageGoesOnceToItsFileAndKeepsTheBlocksComing) {
  dibreserve::Start();
  std::string base = Receive("colour_dpi.jpg", "0002.jpg");
  CDib direct;
  ASSERT_TRUE(direct.Attach(codec::ReadJpeg(base + ".jpg")));
  const size_t bytes = plat::MemSize(direct.GetHandle());
  dibreserve::Prepare(bytes);
  const unsigned long taken = dibreserve::TakenCount();
  dibreserve::PreparePage(base);
  dibreserve::PreparePage(base);  // under way or ready: nothing more
  std::string file;
  EXPECT_EQ(dibreserve::TakePage(base + "x", 0, file), nullptr) << "another file";
  plat::MemHandle h = dibreserve::TakePage(base, 0, file);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(file, base + ".jpg");
  CDib page;
  ASSERT_TRUE(page.Attach(h));
  EXPECT_EQ(imagetest::Difference(imagetest::Show(page), imagetest::Show(direct)), "");
  EXPECT_EQ(page.GetXDpi(), direct.GetXDpi());
  EXPECT_EQ(dibreserve::TakePage(base, 0, file), nullptr) << "handed out once";

  // The page went into the ready block, and the next block was started as it did.
  EXPECT_EQ(dibreserve::TakenCount(), taken + 1);
  EXPECT_TRUE(dibreserve::Held());
  plat::MemHandle next = dibreserve::Take(bytes);
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, page.GetHandle());
  plat::MemFree(next);
  EXPECT_FALSE(dibreserve::Held());
}

TEST_F(PageAheadTest, TiffFirstAndNothingForAFileThatIsMissingCutOrStopped) {
  std::string file;
  std::string base = Receive("first_bw_g4.tif", "0003.tif");
  Receive("colour_dpi.jpg", "0003.jpg");
  dibreserve::PreparePage(base);
  EXPECT_EQ(dibreserve::TakePage(base, 0, file), nullptr) << "nothing outside a job";

  dibreserve::Start();
  dibreserve::PreparePage(base);
  CDib page;
  ASSERT_TRUE(page.Attach(dibreserve::TakePage(base, 0, file)));
  EXPECT_EQ(file, base + ".tif");
  EXPECT_EQ(page.GetBitCount(), 1);

  // The device loads these itself: it tells a file still being written from a lost one.
  for (const std::string& other : {Receive("cut_colour_half.jpg", "0004.jpg"), (folder_ / "0005").string()}) {
    dibreserve::PreparePage(other);
    EXPECT_EQ(dibreserve::TakePage(other, 0, file), nullptr) << other;
    EXPECT_FALSE(dibreserve::Held()) << other;
  }

  // A page loaded and never asked for is freed when the job ends (the fixture counts live blocks).
  dibreserve::PreparePage(base);
  EXPECT_TRUE(dibreserve::Held());
  dibreserve::Stop();
  EXPECT_EQ(dibreserve::TakePage(base, 0, file), nullptr);
}

TEST_F(PageAheadTest, TwoPagesAheadComeInOrderAndStopFreesThemMidWay) {
  dibreserve::Start();
  std::string file;
  const std::string a = Receive("colour_dpi.jpg", "0006.jpg");
  const std::string b = Receive("first_bw_g4.tif", "0007.tif");
  const std::string c = Receive("colour_dpi.jpg", "0008.jpg");
  dibreserve::PreparePage(a, 0, b);
  CDib first, second;
  EXPECT_EQ(dibreserve::TakePage(c, 0, file), nullptr) << "never asked for";
  ASSERT_TRUE(first.Attach(dibreserve::TakePage(a, 0, file)));
  EXPECT_EQ(file, a + ".jpg");
  EXPECT_EQ(first.GetBitCount(), 24);
  // The page after next was loaded without being asked for again.
  ASSERT_TRUE(second.Attach(dibreserve::TakePage(b, 0, file)));
  EXPECT_EQ(file, b + ".tif");
  EXPECT_EQ(second.GetBitCount(), 1);
  EXPECT_EQ(dibreserve::TakePage(b, 0, file), nullptr) << "handed out once";
  EXPECT_FALSE(dibreserve::Held());

  // Pages other than the two named are let go; a turn other than asked is another page.
  dibreserve::PreparePage(a, 0, b);
  dibreserve::PreparePage(c, 0, a);
  EXPECT_EQ(dibreserve::TakePage(b, 0, file), nullptr);
  EXPECT_EQ(dibreserve::TakePage(c, 1, file), nullptr);

  // The job ends with two pages ahead loading or loaded: nothing outlives Stop (TearDown counts).
  EXPECT_TRUE(dibreserve::Held());
  dibreserve::Stop();
  EXPECT_FALSE(dibreserve::Held());
  EXPECT_EQ(dibreserve::TakePage(c, 0, file), nullptr);
  EXPECT_EQ(dibreserve::TakePage(a, 0, file), nullptr);
}

// The page the device waits for, loaded while the receiver still writes its file.
class ArrivingPageTest : public PageAheadTest {
 protected:
  // The receiver's part: the file created empty, its upload begun.
  std::string Begin(const std::string& name) {
    const std::string file = (folder_ / name).string();
    out_.open(file, std::ios::binary | std::ios::trunc);
    dibreserve::UploadBegins(file);
    return file;
  }
  // Bytes [from, to) of a fixture appended and flushed, and the word that they are there.
  void Write(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    out_.write(reinterpret_cast<const char*>(bytes.data() + from), static_cast<std::streamsize>(to - from));
    out_.flush();
    dibreserve::UploadGrows();
  }
  void End(const std::string& file, bool complete) {
    out_.close();
    dibreserve::UploadEnds(file, complete);
  }
  std::ofstream out_;
};

TEST_F(ArrivingPageTest, PageDecodedWhileItArrivesEqualsTheCompleteFile) {
  const std::vector<uint8_t> jpeg = imagetest::ReadBytes(imagetest::Fixture("colour_dpi.jpg"));
  CDib whole;
  ASSERT_TRUE(whole.Attach(codec::ReadJpegMemory(jpeg.data(), jpeg.size(), codec::kMaxDibBytes, 1)));
  std::string file;
  struct Case {
    const char* what;
    bool expectFirst;  // the device waits before the upload begins, or once it has
  } cases[] = {{"expected, then received", true}, {"received, then expected", false}};
  int n = 10;
  for (const Case& c : cases) {
    dibreserve::Start();
    const std::string name = "00" + std::to_string(n++);
    const std::string base = (folder_ / name).string();
    if (c.expectFirst) dibreserve::ExpectPage(base, 1);
    const std::string other = Begin("other.jpg");  // another file's upload starts nothing
    End(other, true);
    EXPECT_FALSE(dibreserve::Held()) << c.what;
    const std::string arriving = Begin(name + ".jpg");
    Write(jpeg, 0, jpeg.size() / 3);
    if (!c.expectFirst) dibreserve::ExpectPage(base, 1);
    EXPECT_TRUE(dibreserve::Held()) << c.what;
    EXPECT_EQ(dibreserve::TakePage(base, 1, file), nullptr) << c.what << ": not waited for while it arrives";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the load catches up and waits
    Write(jpeg, jpeg.size() / 3, jpeg.size());
    End(arriving, true);
    CDib page;
    ASSERT_TRUE(page.Attach(dibreserve::TakePage(base, 1, file))) << c.what;
    EXPECT_EQ(file, arriving);
    EXPECT_EQ(imagetest::Difference(imagetest::Show(page), imagetest::Show(whole)), "") << c.what;
    EXPECT_EQ(page.GetXDpi(), whole.GetXDpi()) << c.what;
    EXPECT_EQ(dibreserve::TakePage(base, 1, file), nullptr) << c.what << ": handed out once";
    page.Free();
    dibreserve::Stop();
  }
}

TEST_F(ArrivingPageTest, TiffWaitsForItsEndAndBrokenCutOrRestoredUploadsGiveNoPage) {
  dibreserve::Start();
  std::string file;
  // A TIFF file is read once complete.
  const std::vector<uint8_t> tiff = imagetest::ReadBytes(imagetest::Fixture("first_bw_g4.tif"));
  const std::string t = (folder_ / "0020").string();
  dibreserve::ExpectPage(t, 0);
  const std::string tFile = Begin("0020.tif");
  Write(tiff, 0, tiff.size() / 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Write(tiff, tiff.size() / 2, tiff.size());
  End(tFile, true);
  CDib page;
  ASSERT_TRUE(page.Attach(dibreserve::TakePage(t, 0, file)));
  EXPECT_EQ(page.GetBitCount(), 1);
  page.Free();

  // The device loads these itself (and tells what is wrong): nothing is handed out or held.
  const std::vector<uint8_t> jpeg = imagetest::ReadBytes(imagetest::Fixture("colour_dpi.jpg"));
  struct Case {
    const char* what;
    const char* name;
    size_t bytes;       // written before the upload ends
    bool complete;      // how it ends
    bool storedAgain;   // begun once more halfway
  } cases[] = {
      {"broke off", "0021", jpeg.size() / 2, false, false},
      {"complete but cut", "0022", jpeg.size() / 2, true, false},
      {"stored again", "0023", jpeg.size(), true, true},
  };
  for (const Case& c : cases) {
    const std::string base = (folder_ / c.name).string();
    dibreserve::ExpectPage(base, 0);
    const std::string arriving = Begin(std::string(c.name) + ".jpg");
    Write(jpeg, 0, jpeg.size() / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (c.storedAgain) {
      out_.close();
      Begin(std::string(c.name) + ".jpg");
      Write(jpeg, 0, c.bytes);
    } else {
      Write(jpeg, jpeg.size() / 2, c.bytes);
    }
    End(arriving, c.complete);
    plat::MemHandle h = dibreserve::TakePage(base, 0, file);
    EXPECT_EQ(h, nullptr) << c.what;
    if (h) plat::MemFree(h);
    EXPECT_FALSE(dibreserve::Held()) << c.what;
  }

  // The job ends while a load waits for more bytes: Stop does not wait for the upload.
  const std::string base = (folder_ / "0024").string();
  dibreserve::ExpectPage(base, 0);
  const std::string arriving = Begin("0024.jpg");
  Write(jpeg, 0, jpeg.size() / 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(dibreserve::Held());
  dibreserve::Stop();
  EXPECT_FALSE(dibreserve::Held());
  End(arriving, true);
  EXPECT_EQ(dibreserve::TakePage(base, 0, file), nullptr);
}

}  // namespace
