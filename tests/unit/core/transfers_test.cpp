// The image transfer triplets against a fake device: pending counts, memory strips, native and
// file transfers, file setup and the image information.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "core_fixture.h"
#include "device/image/dib.h"
#include "platform/global_memory.h"
#include "settings/my_settings.h"

namespace {

// A copy of a field of a 2-byte-packed TWAIN structure (the assertions take references).
template <typename T>
T Val(T v) {
  return v;
}

// Fixture for the image triplets. Tests set the size, depth and other fields of the fake device
// before ToState6, because enabling without a dialog already starts the scan. Transfers then move
// the state from 6 to 7, and EndXfer decides between 6 and 5.
class TransfersTest : public CoreTest {
 protected:
  // Open, enable without UI and take the transfer-ready notification: state 6.
  void ToState6() {
    ASSERT_EQ(Open(), TWRC_SUCCESS);
    ASSERT_EQ(Enable(false), TWRC_SUCCESS);
    ProcessEvent();
    ASSERT_EQ(ds_->m_nState, 6);
  }

  TW_UINT16 Image(TW_UINT16 dat, TW_UINT16 msg, void* data) { return Call(DG_IMAGE, dat, msg, data); }

  // One memory transfer call into a buffer of `length` bytes (a pointer buffer, or a handle).
  TW_UINT16 MemXfer(std::vector<uint8_t>& buffer, TW_IMAGEMEMXFER& mx) {
    // Cleared for each call, so no offset or row count is carried over by the caller; the source
    // itself must remember how far the image has got.
    mx = TW_IMAGEMEMXFER{};
    mx.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    mx.Memory.Length = static_cast<TW_UINT32>(buffer.size());
    mx.Memory.TheMem = buffer.data();
    return Image(DAT_IMAGEMEMXFER, MSG_GET, &mx);
  }

  // The rows the fake device's bitmap holds, top row first, as the application must receive them.
  std::vector<uint8_t> ExpectedRow(int y, bool swapRedBlue, bool invert) {
    const FakeDevice& d = ds_->device;
    // Bytes that carry pixels, rounded up and without row padding: 2550 one-bit pixels give 2557 /
    // 8 = 319, while the transferred row takes 320.
    size_t bytes = (static_cast<size_t>(d.imageDepth) * d.imageWidth + 7) / 8;
    std::vector<uint8_t> row(bytes);
    for (size_t i = 0; i < bytes; ++i) row[i] = FakeDevice::PatternByte(y, i);
    if (swapRedBlue) {
      // Swaps the outer bytes of whole 3-byte pixels only; the bound i + 2 keeps the last access
      // inside the row.
      for (size_t i = 0; i + 2 < bytes; i += 3) std::swap(row[i], row[i + 2]);
    }
    if (invert) {
      // Inverts whole bytes, so the unused bits at the end of a 1-bit row are expected to be
      // inverted too. The cast is needed because ~ works on int.
      for (auto& b : row) b = static_cast<uint8_t>(~b);
    }
    return row;
  }

  TW_UINT16 EndXfer(TW_PENDINGXFERS& p) { return Control(DAT_PENDINGXFERS, MSG_ENDXFER, &p); }
};

TEST_F(TransfersTest, SetupMemXferReportsTheDeviceSizes) {
  ASSERT_EQ(Open(), TWRC_SUCCESS);
  TW_SETUPMEMXFER setup{};
  ASSERT_EQ(Control(DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
  EXPECT_EQ(Val(setup.MinBufSize), 65536u);
  EXPECT_EQ(Val(setup.MaxBufSize), 1048576u);
  EXPECT_EQ(Val(setup.Preferred), 131072u);
}

// Memory transfers of whole images in buffers of various sizes: every row arrives once, in
// order, top row first, red before blue, with the row size and offsets the application expects.
TEST_F(TransfersTest, MemoryTransferDeliversEveryRowInBuffersOfAnySize) {
  struct Case {
    int width, height, depth;
    uint32_t bytesPerRow;
    size_t bufferRows;  // buffer size in rows (0: one byte short of a row more than one row)
  } cases[] = {
      {2550, 7, 1, 320, 3},      // 1-bit rows padded to 4 bytes
      {2550, 5, 24, 7652, 2},    // 24-bit, last buffer carries one row
      {101, 9, 8, 104, 9},       // one buffer holding the whole image
      {33, 10, 24, 100, 4},      // 3 buffers: 4 + 4 + 2 rows
      {33, 6, 24, 100, 0},       // a buffer that is not a multiple of the row size
      {32, 3, 24, 96, 3},        // 24-bit rows of whole 16-pixel steps, no tail
      {15, 2, 24, 48, 2},        // 24-bit rows shorter than one 16-pixel step
      {256, 5, 1, 32, 2},        // 1-bit rows of exactly one 32-byte step
      {20, 4, 8, 20, 3},         // 8-bit rows shorter than one 32-byte step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth);
    // Each case gets a fresh source and device. Tearing down first keeps the calls paired, since
    // the framework has already set up once and will tear down once more at the end.
    TearDown();
    SetUp();
    ds_->device.imageWidth = c.width;
    ds_->device.imageHeight = c.height;
    ds_->device.imageDepth = c.depth;
    ToState6();
    // In the case marked 0, the buffer has 100 * 2 - 1 = 199 bytes. One row of 100 fits and 99
    // bytes stay unused, so the six rows take six calls.
    size_t length = c.bufferRows ? c.bytesPerRow * c.bufferRows : c.bytesPerRow * 2 - 1;
    std::vector<uint8_t> buffer(length);
    uint32_t expectedY = 0;
    TW_UINT16 rc = TWRC_SUCCESS;
    int calls = 0;
    // The limit of 100 stops a source that never reports the end. The counter rises only while the
    // result is TWRC_SUCCESS, so after the loop it equals the number of transfers made.
    while (rc == TWRC_SUCCESS && calls++ < 100) {
      TW_IMAGEMEMXFER mx;
      rc = MemXfer(buffer, mx);
      // TWRC_SUCCESS means that more rows follow; TWRC_XFERDONE comes with the last ones.
      ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << rc;
      EXPECT_EQ(ds_->m_nState, 7);
      EXPECT_EQ(Val(mx.BytesPerRow), c.bytesPerRow);
      EXPECT_EQ(Val(mx.Columns), static_cast<TW_UINT32>(c.width));
      EXPECT_EQ(Val(mx.YOffset), expectedY) << "YOffset is the sum of the earlier buffers' rows";
      // Counts whole padded rows, not the size of the buffer.
      EXPECT_EQ(Val(mx.BytesWritten), mx.Rows * c.bytesPerRow);
      ASSERT_GT(Val(mx.Rows), 0u);
      for (uint32_t r = 0; r < mx.Rows; ++r) {
        // The bitmap stores blue first and the application expects red first, so only 24-bit rows
        // are swapped.
        std::vector<uint8_t> want = ExpectedRow(static_cast<int>(expectedY + r), c.depth == 24, false);
        // Compares the pixel bytes only; the padding up to BytesPerRow is not examined.
        ASSERT_TRUE(std::equal(want.begin(), want.end(), buffer.begin() + r * c.bytesPerRow))
            << "row " << expectedY + r;
      }
      // For 33x10 in buffers of four rows, the offsets seen are 0, 4 and 8, and the sum ends at
      // 10.
      expectedY += mx.Rows;
    }
    EXPECT_EQ(rc, TWRC_XFERDONE);
    EXPECT_EQ(expectedY, static_cast<uint32_t>(c.height));
    // A buffer that holds the image exactly must finish in one call, not return TWRC_SUCCESS and
    // leave an empty transfer for later.
    if (c.bufferRows == static_cast<size_t>(c.height)) {
      EXPECT_EQ(calls, 1);
    }
  }
}

TEST_F(TransfersTest, MemoryTransferIntoAHandleIsBoundedByTheHandleSize) {
  ds_->device.imageWidth = 8;
  ds_->device.imageHeight = 4;
  ds_->device.imageDepth = 24;
  ToState6();
  // A row is 8 * 3 = 24 bytes, already a multiple of 4, so there is no padding.
  plat::MemHandle h = plat::MemAlloc(24 * 2);  // two rows
  TW_IMAGEMEMXFER mx{};
  mx.Memory.Flags = TWMF_APPOWNS | TWMF_HANDLE;
  // By this length all four rows, 96 bytes, would fit, and writing them would run past the 48
  // bytes allocated.
  mx.Memory.Length = 1 << 20;  // lies: the handle holds two rows only
  mx.Memory.TheMem = h;
  // Two of the four rows are still to come, hence TWRC_SUCCESS and not TWRC_XFERDONE.
  EXPECT_EQ(Image(DAT_IMAGEMEMXFER, MSG_GET, &mx), TWRC_SUCCESS);
  EXPECT_EQ(Val(mx.Rows), 2u);
  auto* bytes = static_cast<uint8_t*>(plat::MemLock(h));
  std::vector<uint8_t> want = ExpectedRow(1, true, false);
  // The second row starts right after the 24 bytes of the first.
  EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes + 24));
  plat::MemUnlock(h);
  plat::MemFree(h);
}

TEST_F(TransfersTest, BlackAndWhiteRowsFollowThePixelFlavour) {
  // With TWPF_CHOCOLATE 0 is black: a bitmap whose table starts with white is inverted.
  for (bool whiteFirst : {false, true}) {
    SCOPED_TRACE(whiteFirst);
    TearDown();
    SetUp();
    ds_->device.imageWidth = 20;
    ds_->device.imageHeight = 3;
    ds_->device.imageDepth = 1;
    ds_->device.whiteFirst = whiteFirst;
    ToState6();
    // 20 one-bit pixels need 3 bytes and are padded to 4, so this holds all three rows and one
    // call completes the image.
    std::vector<uint8_t> buffer(4 * 3);
    TW_IMAGEMEMXFER mx;
    ASSERT_EQ(MemXfer(buffer, mx), TWRC_XFERDONE);
    for (int y = 0; y < 3; ++y) {
      std::vector<uint8_t> want = ExpectedRow(y, false, whiteFirst);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), buffer.begin() + y * 4)) << "row " << y;
    }
  }
}

TEST_F(TransfersTest, BufferShorterThanARowIsRefusedAndTheImageStays) {
  ds_->device.imageWidth = 100;
  ToState6();
  std::vector<uint8_t> buffer(299);  // a 24-bit row of 100 pixels needs 300 bytes
  TW_IMAGEMEMXFER mx;
  EXPECT_EQ(MemXfer(buffer, mx), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_BADVALUE);
  // The refusal must not start the transfer: in state 6 the application can try again with a
  // larger buffer.
  EXPECT_EQ(ds_->m_nState, 6);
  std::vector<uint8_t> enough(300 * 100);
  EXPECT_EQ(MemXfer(enough, mx), TWRC_XFERDONE) << "a proper buffer still gets the whole image";
}

TEST_F(TransfersTest, NativeTransferHandsTheApplicationItsOwnBottomUpBitmap) {
  ds_->device.imageWidth = 5;
  ds_->device.imageHeight = 3;
  ToState6();
  // Taken after the scan and before the transfer, so any block the transfer leaves behind shows up
  // in the later count.
  long blocksBefore = plat::fake::LiveBlocks();
  TW_HANDLE handle = nullptr;
  ASSERT_EQ(Image(DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(ds_->m_nState, 7);
  EXPECT_EQ(DibRefCount(handle), 0) << "the source keeps no reference on the application's handle";

  TW_PENDINGXFERS p{};
  EXPECT_EQ(EndXfer(p), TWRC_SUCCESS);
  EXPECT_EQ(plat::fake::LiveBlocks(), blocksBefore + 1) << "only the application's bitmap is left";

  auto* header = static_cast<DibHeader*>(plat::MemLock(handle));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->biWidth, 5);
  EXPECT_EQ(header->biHeight, 3) << "bottom-up";
  EXPECT_EQ(header->biBitCount, 24);
  // The bitmap header is 40 bytes, and a 24-bit bitmap here has no colour table, so the pixels
  // follow directly.
  const uint8_t* bits = reinterpret_cast<const uint8_t*>(header) + 40;
  // The top row of the image is the last row in memory; bitmaps keep blue, green, red.
  std::vector<uint8_t> top = ExpectedRow(0, false, false);
  // Five pixels take 15 bytes, padded to 16. With three rows stored bottom first, the top row
  // begins at 2 * 16 = 32.
  EXPECT_TRUE(std::equal(top.begin(), top.end(), bits + 2 * 16));
  // The handle belongs to the application, which must unlock and free it itself.
  plat::MemUnlock(handle);
  plat::MemFree(handle);
}

TEST_F(TransfersTest, NativeTransferWithoutABitmapFailsInsteadOfPretending) {
  ds_->device.nativeWithoutBitmap = true;
  ToState6();
  // Starts out non-null, so the null found afterwards shows that the failing call cleared it.
  TW_HANDLE handle = reinterpret_cast<TW_HANDLE>(0x1);
  EXPECT_EQ(Image(DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_FAILURE);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(Status(), TWCC_BUMMER);
  EXPECT_EQ(ds_->m_nState, 6);
}

// One round of a single transfer: the limit set by the application, the pages the device still
// has, and the count and state expected after MSG_ENDXFER.
struct SequenceCase {
  const char* name;
  int xferCount;       // CAP_XFERCOUNT
  int pagesAfterFirst;  // what the device still holds
  TW_UINT16 countAfterFirst;
  int stateAfterFirst;
};

TEST_F(TransfersTest, PendingCountFollowsTheTransferCountAndTheDevice) {
  // Both the limit and the device must allow another image. With a limit of 1 the count is 0
  // although two pages remain. With a limit of 3 two more are allowed, yet the answer is 0xFFFF
  // and not 2.
  const SequenceCase cases[] = {
      {"count 1, device has more", 1, 2, 0, 5},
      {"no limit, device has more", -1, 2, 0xFFFF, 6},
      {"no limit, last page", -1, 0, 0, 5},
      {"count 3, device has more", 3, 2, 0xFFFF, 6},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ds_->device.pagesLeft = c.pagesAfterFirst;
    // The steps of ToState6 are written out here because the transfer count has to be set between
    // opening and enabling.
    ASSERT_EQ(Open(), TWRC_SUCCESS);
    ds_->settings.SetValue(CAP_XFERCOUNT, c.xferCount);  // opening resets it
    ASSERT_EQ(Enable(false), TWRC_SUCCESS);
    ProcessEvent();
    ASSERT_EQ(ds_->m_nState, 6);
    TW_HANDLE handle = nullptr;
    ASSERT_EQ(Image(DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
    plat::MemFree(handle);
    TW_PENDINGXFERS p{};
    // Any value but 0 will do; it shows that the call overwrites the field.
    p.EOJ = 77;
    ASSERT_EQ(EndXfer(p), TWRC_SUCCESS);
    EXPECT_EQ(Val(p.Count), c.countAfterFirst);
    EXPECT_EQ(Val(p.EOJ), 0u);
    EXPECT_EQ(ds_->m_nState, c.stateAfterFirst);
  }
}

TEST_F(TransfersTest, EndAndResetOutsideATransfer) {
  ASSERT_EQ(Open(), TWRC_SUCCESS);
  // No event is processed afterwards, so the notification is still pending and the state stays 5.
  ASSERT_EQ(Enable(false), TWRC_SUCCESS);  // state 5, image not yet announced
  TW_PENDINGXFERS p{};
  p.Count = 42;
  p.EOJ = 9;
  EXPECT_EQ(EndXfer(p), TWRC_SUCCESS);
  EXPECT_EQ(Val(p.Count), 42) << "state 5 leaves Count as the application passed it";
  EXPECT_EQ(Val(p.EOJ), 0u);
  EXPECT_EQ(Control(DAT_PENDINGXFERS, MSG_RESET, &p), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_SEQERROR);
  // The reset fails, but it still replaces the 42 left by the call above.
  EXPECT_EQ(Val(p.Count), 0);
}

// A device that writes no file fails the call with TWCC_OPERATIONERROR; the image stays pending.
TEST_F(TransfersTest, FileTransferThatWritesNoFileFailsWithAnOperationError) {
  ds_->device.nativeWithoutBitmap = true;
  ToState6();
  EXPECT_EQ(Image(DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
  EXPECT_EQ(ds_->m_nState, 6);
}

TEST_F(TransfersTest, TransfersInTheWrongStateLeaveTheImage) {
  ToState6();
  TW_HANDLE handle = nullptr;
  ASSERT_EQ(Image(DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
  plat::MemFree(handle);
  // The image was handed over, but MSG_ENDXFER has not been called, so a second transfer is out of
  // sequence.
  EXPECT_EQ(Image(DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_SEQERROR);
  EXPECT_EQ(Image(DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_SEQERROR);
  // Refused calls leave state 7 as it was, so the application can still end the transfer properly.
  EXPECT_EQ(ds_->m_nState, 7);
}

TEST_F(TransfersTest, ImageInfoAgreesWithTheDescription) {
  ds_->device.imageWidth = 2550;
  ds_->device.imageHeight = 3300;
  ToState6();
  TW_IMAGEINFO info{};
  ASSERT_EQ(Image(DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
  EXPECT_EQ(Val(info.ImageWidth), 2550);
  EXPECT_EQ(Val(info.ImageLength), 3300);
  EXPECT_EQ(Val(info.SamplesPerPixel), 3);
  EXPECT_EQ(Val(info.BitsPerPixel), 24);
  EXPECT_EQ(Val(info.BitsPerSample[0]), 8);
  EXPECT_EQ(Val(info.BitsPerSample[2]), 8);
  // Only the three samples in use are filled; the entries beyond them stay 0.
  EXPECT_EQ(Val(info.BitsPerSample[4]), 0);
  EXPECT_EQ(Val(info.PixelType), TWPT_RGB);
  EXPECT_EQ(Val(info.XResolution.Whole), 300);
  EXPECT_EQ(Val(info.Planar), 0);
  EXPECT_EQ(Val(info.Compression), TWCP_NONE);
}

// Runs each test inside its own temporary folder, since the default transfer file name depends on
// the current directory. That directory belongs to the whole process, so TearDown must restore it.
class FileSetupTest : public TransfersTest {
 protected:
  void SetUp() override {
    TransfersTest::SetUp();
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/talvo-filexfer-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
    ASSERT_EQ(::getcwd(oldCwd_, sizeof oldCwd_), oldCwd_);
    ASSERT_EQ(::chdir(folder_.c_str()), 0);
  }
  void TearDown() override {
    (void)::chdir(oldCwd_);
    // The old directory is current again by now, so the folder being removed is no longer in use
    // by this process.
    std::string cmd = "rm -rf '" + folder_ + "'";
    (void)std::system(cmd.c_str());
    // The base class goes last, in the reverse order of SetUp.
    TransfersTest::TearDown();
  }
  TW_UINT16 Setup(TW_UINT16 msg, TW_SETUPFILEXFER& s) { return Control(DAT_SETUPFILEXFER, msg, &s); }

  std::string folder_;
  char oldCwd_[4096];
};

TEST_F(FileSetupTest, InvalidValuesAreReplacedAndReported) {
  CMySettings product;  // offers TIFF, JFIF and BMP
  // The source keeps a plain pointer to this local object, so the settings must stay alive while
  // it is in use.
  ds_->settingsInUse = &product;
  ASSERT_EQ(Open(), TWRC_SUCCESS);
  std::string readOnly = folder_ + "/locked.bmp";
  // The temporary stream closes at the end of this statement, before the file is made read-only.
  std::ofstream(readOnly) << "x";
  ::chmod(readOnly.c_str(), 0444);
  std::string good = folder_ + "/page.tif";

  struct Case {
    const char* name;
    int pixelType;
    TW_UINT16 format;
    std::string file;
    TW_UINT16 rc, cc;
    // What MSG_GET must return afterwards. A refused format is replaced by BMP and the file name
    // is kept; an unusable file is replaced by the default name.
    TW_UINT16 storedFormat;
    std::string storedFile;
  } cases[] = {
      {"valid", TWPT_RGB, TWFF_TIFF, good, TWRC_SUCCESS, TWCC_SUCCESS, TWFF_TIFF, good},
      {"JFIF for black and white", TWPT_BW, TWFF_JFIF, good, TWRC_FAILURE, TWCC_BADVALUE, TWFF_BMP, good},
      {"format not offered", TWPT_RGB, 99, good, TWRC_FAILURE, TWCC_BADVALUE, TWFF_BMP, good},
      {"read-only file", TWPT_RGB, TWFF_BMP, readOnly, TWRC_FAILURE, TWCC_BADVALUE, TWFF_BMP,
       ds_->DefaultTransferFileName()},
      {"a folder", TWPT_RGB, TWFF_BMP, folder_, TWRC_FAILURE, TWCC_BADVALUE, TWFF_BMP, ds_->DefaultTransferFileName()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Decides whether JFIF is acceptable: that format is refused for black and white.
    product.SetPixelType(c.pixelType);
    TW_SETUPFILEXFER s{};
    std::snprintf(s.FileName, sizeof s.FileName, "%s", c.file.c_str());
    s.Format = c.format;
    EXPECT_EQ(Setup(MSG_SET, s), c.rc);
    if (c.rc != TWRC_SUCCESS) {
      EXPECT_EQ(Status(), c.cc);
    }
    // A separate structure reads the stored values back, so what the test passed in cannot be
    // mistaken for the answer.
    TW_SETUPFILEXFER now{};
    ASSERT_EQ(Setup(MSG_GET, now), TWRC_SUCCESS);
    EXPECT_EQ(Val(now.Format), c.storedFormat);
    EXPECT_EQ(std::string(now.FileName), c.storedFile);
    EXPECT_EQ(Val(now.VRefNum), -1);
  }

  // A name without its terminating zero is not read beyond the structure.
  TW_SETUPFILEXFER unterminated{};
  std::memset(unterminated.FileName, 'a', sizeof unterminated.FileName);
  unterminated.Format = TWFF_BMP;
  EXPECT_EQ(Setup(MSG_SET, unterminated), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_BADVALUE);
  // Detaches the local settings object before it is destroyed, because TearDown still works with
  // the source after this body ends.
  ds_->settingsInUse = nullptr;
}

TEST_F(FileSetupTest, DefaultNameIsRefusedRatherThanCutWhenTheFolderIsTooLong) {
  std::string deep = folder_;
  // Every step adds 61 characters. The folder's 26 grow to 331 after five steps, more than a file
  // name field can hold, while each single folder name stays short enough to create.
  while (deep.size() < 300) {
    deep += "/" + std::string(60, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  ASSERT_EQ(::chdir(deep.c_str()), 0);
  ASSERT_EQ(Open(), TWRC_SUCCESS);
  TW_SETUPFILEXFER s{};
  EXPECT_EQ(Setup(MSG_GETDEFAULT, s), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_BADVALUE);
  // An empty name is returned, not the first part of a path, which could point to a different
  // file.
  EXPECT_EQ(Val(s.FileName[0]), 0);
  TW_SETUPFILEXFER now{};
  ASSERT_EQ(Setup(MSG_GET, now), TWRC_SUCCESS);
  // A length below the array size also proves that the name is terminated.
  EXPECT_LT(std::strlen(now.FileName), sizeof now.FileName) << "the current name is whole";
}

TEST_F(FileSetupTest, FileTransferWritesABitmapFileOfTheImage) {
  ds_->device.imageWidth = 7;
  ds_->device.imageHeight = 4;
  ds_->device.imageDepth = 8;
  ToState6();
  std::string path = folder_ + "/out.bmp";
  TW_SETUPFILEXFER s{};
  std::snprintf(s.FileName, sizeof s.FileName, "%s", path.c_str());
  s.Format = TWFF_BMP;
  // The file name and format must be set before the transfer, as the transfer call itself carries
  // no data.
  ASSERT_EQ(Setup(MSG_SET, s), TWRC_SUCCESS);
  ASSERT_EQ(Image(DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
  EXPECT_EQ(ds_->m_nState, 7);
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep the compiler from reading this line as a function declaration.
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 14 + 40 bytes of headers, 256 colours of 4 bytes, and four rows of 7 pixels padded to 8: at
  // least 1110 bytes.
  ASSERT_GE(file.size(), 54u + 1024u + 8u * 4u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  // Puts the offset together from its lowest byte upwards. It must be 54 + 1024 = 1078, the first
  // byte after the colour table.
  uint32_t offBits = file[10] | file[11] << 8 | file[12] << 16 | static_cast<uint32_t>(file[13]) << 24;
  EXPECT_EQ(offBits, 1078u);
  // The bottom row in the file is the image's last row.
  std::vector<uint8_t> last = ExpectedRow(3, false, false);
  EXPECT_TRUE(std::equal(last.begin(), last.end(), file.begin() + 1078));
}

}  // namespace
