// The product device's received image: which file is loaded, how it is made ready for transfer,
// and what a file transfer hands the application.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "device/device_host.h"
#include "device/image/image_codec.h"
#include "device/my_device.h"
#include "fakes/fake_device_host.h"
#include "fakes/fake_host_device.h"
#include "platform/resource_text.h"
#include "settings/my_settings.h"
#include "unit/log_sandbox.h"

namespace {

using ProductDevice = DeviceOnFakeHost<>;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ReceivedImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.Enter("received");
    product_ = std::make_unique<ProductDevice>();
    plat::fake::SetResourceText(225, "move failed %d %s %s");
    char tmpl[] = "/tmp/talvo-received-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
  }
  void TearDown() override {
    product_.reset();
    std::string cmd = "rm -rf '" + folder_ + "'";
    (void)std::system(cmd.c_str());
    log_.Leave();
    plat::fake::ClearResourceTexts();
  }

  // A 6 x 4 colour page written as a TIFF or JPEG file: the top-left pixel red, the rest grey.
  std::string MakePage(const std::string& name) {
    CDib dib;
    EXPECT_TRUE(dib.Create(6, 4, 24, 11811, 11811));
    uint8_t row[18];
    for (int y = 0; y < 4; ++y) {
      std::memset(row, 128, sizeof row);
      if (y == 0) {
        row[0] = 0;
        row[1] = 0;
        row[2] = 255;
      }
      dib.SetRow(y, row);
    }
    std::string path = folder_ + "/" + name;
    bool tif = name.size() > 4 && name.compare(name.size() - 4, 4, ".tif") == 0;
    EXPECT_TRUE(tif ? codec::WriteTiff(dib.GetHandle(), path) : codec::WriteJpeg(dib.GetHandle(), path));
    return path;
  }

  CMyDevice& Device() { return product_->device; }
  FakeDeviceHost& Host() { return product_->host; }
  std::string Log() { return log_.Fresh(); }
  CLogSandbox log_;
  std::unique_ptr<ProductDevice> product_;
  std::string folder_;
};

TEST_F(ReceivedImageTest, LoadsTheTiffBeforeTheJpegAndNamesTheFileItLoaded) {
  std::string base = folder_ + "/image-0001";
  CDib dib;
  std::string path = base;
  EXPECT_FALSE(Device().LoadReceivedImage(path, dib));
  EXPECT_NE(Log().find("  ...file not found.\n"), std::string::npos);
  EXPECT_EQ(path, base);

  MakePage("image-0001.jpg");
  EXPECT_TRUE(Device().LoadReceivedImage(path, dib));
  EXPECT_EQ(path, base + ".jpg");
  MakePage("image-0001.tif");
  path = base;
  EXPECT_TRUE(Device().LoadReceivedImage(path, dib));
  EXPECT_EQ(path, base + ".tif");
  EXPECT_EQ(dib.GetWidth(), 6);
  std::string log = Log();
  EXPECT_NE(log.find("  loading...\n"), std::string::npos);
  EXPECT_NE(log.find("- DibFromFile\n"), std::string::npos);

  // A file that cannot be read (yet) fails without a page.
  std::ofstream(base + ".tif", std::ios::trunc) << "II*";
  path = base;
  EXPECT_FALSE(Device().LoadReceivedImage(path, dib));
}

// The turn is made while loading (as the scan job loads its pages) or, for a page loaded as it
// is, when it is served: once either way.
class QuarterTurnTest : public ReceivedImageTest, public ::testing::WithParamInterface<bool> {};

TEST_P(QuarterTurnTest, DescribesTheTurnedImageAndDropsTheReceivedFile) {
  const bool atLoading = GetParam();
  Device().m_strCurrentFile = MakePage("image-0001.tif");
  std::string path = folder_ + "/image-0001";
  product_->settings.SetRotation(90);
  ASSERT_TRUE(Device().LoadReceivedImage(path, Device().m_image, atLoading ? Device().RequestedTurns() : 0));
  Device().m_nImageTurns = atLoading ? 1 : 0;
  ASSERT_TRUE(Device().ServeLoadedImage());
  ImageDescription d;
  Device().GetImageLayout(d);
  EXPECT_EQ(d.ImageWidth, 4);
  EXPECT_EQ(d.ImageLength, 6);
  EXPECT_EQ(d.PixelType, TWPT_RGB);
  EXPECT_EQ(d.BitsPerPixel, 24);
  EXPECT_NEAR(d.XResolution, 300, 0.01);
  EXPECT_TRUE(Device().m_strCurrentFile.empty());
  EXPECT_FALSE(plat::FileExists(folder_ + "/image-0001.tif")) << "the file no longer shows the image";
  EXPECT_EQ(Device().m_nPending, 1);
  EXPECT_EQ(Host().imagesReady, 1);
  // A clockwise quarter turn puts the former top-left pixel at the top right.
  uint8_t row[12];
  Device().m_image.GetRow(0, row);
  EXPECT_EQ(row[9 + 2], 255);
  EXPECT_EQ(row[2], 128);
}

INSTANTIATE_TEST_SUITE_P(WhileLoadingOrWhenServed, QuarterTurnTest, ::testing::Bool());

// A file transfer moves the received file only when it already has the requested format.
TEST_F(ReceivedImageTest, FileTransferMovesOnlyAMatchingFileAndConvertsTheRest) {
  struct Case {
    const char* received;
    int format;
    bool moved;
    const char* magic;
  } cases[] = {
      {"image-0001.tif", TWFF_TIFF, true, "II*"},
      {"image-0001.jpg", TWFF_JFIF, true, "\xff\xd8"},
      {"image-0001.jpg", TWFF_TIFF, false, "II*"},
      {"image-0001.tif", TWFF_JFIF, false, "\xff\xd8"},
      {"image-0001.jpg", TWFF_BMP, false, "BM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.received) + " as " + std::to_string(c.format));
    std::string received = MakePage(c.received);
    std::string original = ReadFile(received);
    std::string path = folder_ + "/image-0001";
    ASSERT_TRUE(Device().LoadReceivedImage(path, Device().m_image));
    Device().m_strCurrentFile = path;
    std::string target = folder_ + "/app-file";
    Host().ClearResult();
    EXPECT_TRUE(Device().WriteImageFile(c.format, target));
    EXPECT_EQ(Host().returnCode, TWRC_SUCCESS);
    std::string written = ReadFile(target);
    EXPECT_EQ(written.compare(0, std::strlen(c.magic), c.magic), 0);
    EXPECT_EQ(written == original, c.moved);
    EXPECT_EQ(plat::FileExists(received), !c.moved);
    EXPECT_EQ(Device().m_strCurrentFile.empty(), c.moved);
    Device().EndTransfer();  // removes a received file that was not moved
    EXPECT_FALSE(plat::FileExists(received));
    std::remove(target.c_str());
  }
}

TEST_F(ReceivedImageTest, FailedMoveAndFailedWriteAreReportedAndKeepTheImage) {
  std::string received = MakePage("image-0001.tif");
  std::string path = folder_ + "/image-0001";
  ASSERT_TRUE(Device().LoadReceivedImage(path, Device().m_image));
  Device().m_strCurrentFile = path;
  std::string nowhere = folder_ + "/missing/folder/app.tif";

  // The failure is the returned value; the core turns it into TWCC_OPERATIONERROR (see the file
  // transfer tests of the core).
  EXPECT_FALSE(Device().WriteImageFile(TWFF_TIFF, nowhere));
  ASSERT_EQ(Host().boxes.size(), 1u);
  EXPECT_EQ(Host().boxes[0].type, plat::kMbIconExclamation);
  EXPECT_NE(Host().boxes[0].text.find("move failed"), std::string::npos);
  EXPECT_NE(Host().boxes[0].text.find(nowhere), std::string::npos);

  EXPECT_FALSE(Device().WriteImageFile(TWFF_BMP, nowhere));
  ASSERT_EQ(Host().boxes.size(), 2u);
  EXPECT_EQ(Host().boxes[1].type, plat::kMbIconInformation);
  EXPECT_FALSE(Device().m_image.IsEmpty()) << "the application may try again";
  EXPECT_TRUE(plat::FileExists(received));
}

}  // namespace
