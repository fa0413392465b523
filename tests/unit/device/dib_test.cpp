/*
 * Checks how bitmap blocks are counted, shared, allocated, addressed by row and saved. A raw block
 * starts unregistered; DibAddRef or a CDib puts it under a reference count and the last release
 * frees it, whereas DibForget and CDib::Detach end the counting and leave the freeing to the
 * caller. CDib copies share one block until MakeUnique separates them. Ownership tests take
 * imagetest::LiveBlocks() as a baseline and compare differences with it, so the order of
 * allocation, baseline and release matters. Layout tests compare with sizes worked out by hand,
 * and saved files are compared with the block in memory.
 */
#include "device/image/dib.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "device/image/image_codec.h"
#include "platform/global_memory.h"
#include "support/log.h"
#include "unit/device/image_test_util.h"
#include "unit/log_sandbox.h"

namespace fs = std::filesystem;
using imagetest::ReadBytes;

namespace {

// Returns the header by value, so the block is unlocked again before the caller looks at it. If
// the lock yields null, the caller gets an all-zero header.
DibHeader HeaderOf(plat::MemHandle h) {
  DibHeader hdr{};
  if (const void* p = plat::MemLock(h)) {
    std::memcpy(&hdr, p, sizeof hdr);
    plat::MemUnlock(h);
  }
  return hdr;
}

// A bitmap whose rows hold distinct bytes, so that copies and shares can be told apart.
CDib Patterned(int width, int height, int depth) {
  CDib dib;
  // EXPECT, not ASSERT: the ASSERT macros return without a value, which a function returning a
  // CDib cannot do.
  EXPECT_TRUE(dib.Create(width, height, depth, 11811, 5906));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = dib.RowAddress(y);
    // Padding bytes are filled too. Row 0 begins 1, 8, 15 and row 1 begins 32, 39, 46, so a
    // misplaced row or a shifted byte shows up in a comparison.
    for (size_t i = 0; i < dib.GetRowBytes(); ++i) row[i] = static_cast<uint8_t>(y * 31 + i * 7 + 1);
  }
  return dib;
}

// ---------------------------------------------------------------------------------------------
// Registry

TEST(DibRegistry, CountsReferencesAndTheLastReleaseFrees) {
  long live = imagetest::LiveBlocks();
  plat::MemHandle h = AllocGlobal(64);
  // AllocGlobal does not register the block; this first DibAddRef does, and the second one raises
  // the count to 2.
  DibAddRef(h);
  EXPECT_EQ(DibRefCount(h), 1) << "a handle enters with one reference";
  DibAddRef(h);
  EXPECT_EQ(DibRefCount(h), 2);
  DibRelease(h);
  EXPECT_EQ(DibRefCount(h), 1);
  EXPECT_LIVE_BLOCKS(live + 1, "");
  DibRelease(h);
  EXPECT_EQ(DibRefCount(h), 0);
  EXPECT_LIVE_BLOCKS(live, "the last release frees the block");
}

TEST(DibRegistry, NeverFreesAHandleItDoesNotKnow) {
  plat::MemHandle h = AllocGlobal(64);
  // Taken after the allocation, unlike in the test above, so the block is already counted here and
  // the final FreeGlobal must lead to live - 1.
  long live = imagetest::LiveBlocks();
  DibRelease(h);
  EXPECT_LIVE_BLOCKS(live, "");
  // The block must still be lockable, which shows that releasing an unregistered handle left it in
  // place.
  EXPECT_NE(plat::MemLock(h), nullptr);
  plat::MemUnlock(h);
  EXPECT_FALSE(DibForget(h));
  FreeGlobal(h);
  EXPECT_LIVE_BLOCKS(live - 1, "");
}

TEST(DibRegistry, ForgetsOnlyTheLastReference) {
  plat::MemHandle h = AllocGlobal(64);
  DibAddRef(h);
  DibAddRef(h);
  EXPECT_FALSE(DibForget(h)) << "two owners: nothing is forgotten";
  EXPECT_EQ(DibRefCount(h), 2);
  // Down to one owner, the only state in which DibForget succeeds.
  DibRelease(h);
  long live = imagetest::LiveBlocks();
  EXPECT_TRUE(DibForget(h));
  EXPECT_EQ(DibRefCount(h), 0);
  EXPECT_LIVE_BLOCKS(live, "forgetting does not free");
  // Once forgotten, the block belongs to the test, which must free it directly; a DibRelease would
  // now do nothing.
  FreeGlobal(h);
}

TEST(DibRegistry, IgnoresNull) {
  DibAddRef(nullptr);
  DibRelease(nullptr);
  EXPECT_EQ(DibRefCount(nullptr), 0);
  EXPECT_FALSE(DibForget(nullptr));
  FreeGlobal(nullptr);
  EXPECT_EQ(CopyGlobal(nullptr), nullptr);
}

TEST(GlobalMemory, CopyGlobalCopiesEveryByte) {
  plat::MemHandle h = AllocGlobal(300);
  auto* p = static_cast<uint8_t*>(plat::MemLock(h));
  for (int i = 0; i < 300; ++i) p[i] = static_cast<uint8_t>(i * 7);
  plat::MemUnlock(h);
  plat::MemHandle copy = CopyGlobal(h);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, h);
  // An ASSERT, because the comparison below reads 300 bytes from the copy and would run past a
  // shorter one.
  ASSERT_EQ(plat::MemSize(copy), 300u);
  const auto* q = static_cast<const uint8_t*>(plat::MemLock(copy));
  EXPECT_EQ(std::memcmp(q, plat::MemLock(h), 300), 0);
  plat::MemUnlock(h);
  plat::MemUnlock(copy);
  FreeGlobal(copy);
  FreeGlobal(h);
}

// ---------------------------------------------------------------------------------------------
// Sharing and copy on write

TEST(CDibSharing, CopiesShareOneBlockUntilOneChanges) {
  long live = imagetest::LiveBlocks();
  {
    // The bitmaps live in an inner scope so that their destructors have run before the block count
    // is compared with the baseline.
    CDib a = Patterned(9, 4, 8);
    plat::MemHandle h = a.GetHandle();
    CDib b(a);
    CDib c;
    c.Assign(a);
    EXPECT_EQ(b.GetHandle(), h);
    EXPECT_EQ(c.GetHandle(), h);
    EXPECT_EQ(DibRefCount(h), 3);
    EXPECT_LIVE_BLOCKS(live + 1, "one block for three bitmaps");

    // The count of h falls from 3 to 2 (a and c remain) while b gets a new block with a count of
    // 1.
    ASSERT_TRUE(b.MakeUnique());
    EXPECT_NE(b.GetHandle(), h) << "a shared bitmap is copied before it changes";
    EXPECT_EQ(DibRefCount(h), 2);
    EXPECT_EQ(DibRefCount(b.GetHandle()), 1);
    // The header sits at the start of the block, so comparing MemSize(h) bytes from it covers the
    // table and the pixels as well.
    EXPECT_EQ(std::memcmp(b.GetHeader(), a.GetHeader(), plat::MemSize(h)), 0);
    b.RowAddress(0)[0] ^= 0xFF;
    EXPECT_NE(b.RowAddress(0)[0], a.RowAddress(0)[0]) << "the copy changes alone";

    plat::MemHandle own = b.GetHandle();
    ASSERT_TRUE(b.MakeUnique());
    EXPECT_EQ(b.GetHandle(), own) << "a bitmap held once is not copied";

    c = c;  // assignment to itself keeps the bitmap
    EXPECT_EQ(c.GetHandle(), h);
    // Still a and c: assigning c to itself neither lost a reference nor added one.
    EXPECT_EQ(DibRefCount(h), 2);
  }
  EXPECT_LIVE_BLOCKS(live, "the last owner frees");
}

TEST(CDibSharing, DetachHandsOverAnUnregisteredBlock) {
  long live = imagetest::LiveBlocks();
  CDib a = Patterned(5, 3, 24);
  CDib b(a);
  plat::MemHandle shared = a.GetHandle();
  plat::MemHandle detached = b.Detach();
  ASSERT_NE(detached, nullptr);
  EXPECT_NE(detached, shared) << "a shared bitmap is copied for the caller";
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.GetHeader(), nullptr);
  EXPECT_EQ(DibRefCount(detached), 0) << "the caller owns it alone";
  EXPECT_EQ(DibRefCount(shared), 1);

  plat::MemHandle own = a.Detach();
  EXPECT_EQ(own, shared) << "a bitmap held once is handed over as it is";
  EXPECT_EQ(DibRefCount(own), 0);
  // Two blocks are alive although both bitmaps are empty: the copy made for b and the original
  // handed over by a. Each needs its own FreeGlobal.
  EXPECT_LIVE_BLOCKS(live + 2, "nothing detached is freed");
  EXPECT_EQ(HeaderOf(own).biWidth, 5);
  FreeGlobal(own);
  FreeGlobal(detached);
  EXPECT_LIVE_BLOCKS(live, "");
}

TEST(CDibSharing, AttachRefusesBlocksThatAreNoBitmap) {
  // Each case damages one field of a valid 8-bit 4 x 4 bitmap, so the refusal can be traced to
  // that field. For example, 100 rows of 4 bytes need 400 image bytes where the block holds 16,
  // and 257 colours exceed the 256 that 8 bits can index. A height of -2^31 has no positive
  // counterpart in 32 bits.
  struct Case {
    const char* what;
    void (*spoil)(DibHeader&);
  } cases[] = {
      {"header size below 40", [](DibHeader& h) { h.biSize = 12; }},
      {"rows beyond the block", [](DibHeader& h) { h.biHeight = 100; }},
      {"negative width", [](DibHeader& h) { h.biWidth = -3; }},
      {"depth 7", [](DibHeader& h) { h.biBitCount = 7; }},
      {"compressed", [](DibHeader& h) { h.biCompression = 1; }},
      {"more colours than the depth has", [](DibHeader& h) { h.biClrUsed = 257; }},
      {"height -2^31", [](DibHeader& h) { h.biHeight = INT32_MIN; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::MemHandle h = AllocDib(8, 4, 4, 1);
    auto* hdr = static_cast<DibHeader*>(plat::MemLock(h));
    c.spoil(*hdr);
    plat::MemUnlock(h);
    CDib dib;
    EXPECT_FALSE(dib.Attach(h));
    // After a refusal the accessors answer as for an empty bitmap, although the handle has still
    // been taken over and is released by Free.
    EXPECT_EQ(dib.GetBits(), nullptr);
    EXPECT_EQ(dib.GetWidth(), 0);
    dib.Free();  // the registry owned it: freed here
  }
  CDib tiny;
  // Ten bytes are fewer than the 40-byte header, so the block's size has to decide here, not the
  // header fields.
  EXPECT_FALSE(tiny.Attach(AllocGlobal(10)));
}

TEST(CDibLog, AllocatedAndFreedLinesPrintTheHandleAtFullWidth) {
  CLogSandbox log;
  log.Enter("dib");
  // Kept outside the scope because the block is gone when the log is read; from then on the handle
  // serves only as a value to print.
  plat::MemHandle h = nullptr;
  {
    CDib dib;
    ASSERT_TRUE(dib.Create(4, 4, 8, 0, 0));
    h = dib.GetHandle();
  }
  std::string text = log.Text();
  log.Leave();
  // Two hex digits per byte of a pointer: 16 digits in a 64-bit build, 8 in a 32-bit one, with
  // leading zeros required.
  const std::string digits = "[0-9a-f]{" + std::to_string(2 * sizeof(void*)) + "}";
  EXPECT_TRUE(std::regex_search(text, std::regex("DIB\\(" + digits + "\\) - Allocated\r?\n"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("DIB\\(" + digits + "\\) - Freed\r?\n"))) << text;
  EXPECT_NE(text.find("DIB(" + FormatHandle(h) + ") - Freed"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------------------------
// Allocation

TEST(AllocDib, RoundsTheDepthAndSizesTheBlock) {
  // Depths 2 and 3 become 4, 5 becomes 8, 15 becomes 16, and 9, 12 and 33 become 24. Tables take
  // four bytes per colour (4 x 256 = 1024 at 8 bits); at 16 bits three 4-byte masks take their
  // place, hence 12.
  struct Case {
    int depthIn, depth;
    uint32_t tableBytes, compression;
  } cases[] = {
      {1, 1, 8, kBiRgb},    {2, 4, 64, kBiRgb},   {3, 4, 64, kBiRgb},    {4, 4, 64, kBiRgb},
      {5, 8, 1024, kBiRgb}, {8, 8, 1024, kBiRgb}, {9, 24, 0, kBiRgb},    {12, 24, 0, kBiRgb},
      {15, 16, 12, kBiBitfields}, {16, 16, 12, kBiBitfields}, {24, 24, 0, kBiRgb}, {32, 32, 0, kBiRgb},
      {33, 24, 0, kBiRgb},  {48, 48, 0, kBiRgb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depthIn));
    const int width = 13, height = 5;
    plat::MemHandle h = AllocDib(c.depthIn, width, height, -1);
    ASSERT_NE(h, nullptr);
    DibHeader hdr = HeaderOf(h);
    // Rows are padded to whole 32-bit units: 13 pixels of 24 bits are 312 bits, (312 + 31) / 32 =
    // 10 units, 40 bytes. The rounded depth counts, not the one asked for.
    size_t rowBytes = (static_cast<size_t>(c.depth) * width + 31) / 32 * 4;
    EXPECT_EQ(hdr.biSize, 40u);
    EXPECT_EQ(hdr.biWidth, width);
    EXPECT_EQ(hdr.biHeight, height);
    EXPECT_EQ(hdr.biPlanes, 1);
    EXPECT_EQ(hdr.biBitCount, c.depth);
    EXPECT_EQ(hdr.biCompression, c.compression);
    EXPECT_EQ(hdr.biSizeImage, rowBytes * height);
    EXPECT_EQ(hdr.biClrUsed, 0u);
    EXPECT_EQ(DibBitsOffset(hdr), 40u + c.tableBytes);
    EXPECT_EQ(plat::MemSize(h), 40u + c.tableBytes + rowBytes * height);
    FreeGlobal(h);
  }
}

TEST(AllocDib, FillsAGreyRampByTableKind) {
  // Kinds -1, 0 and 1 give the ramp; 2 and 5 leave the table zeroed for the caller to fill.
  struct Case {
    int depth, kind;
    bool ramp;
  } cases[] = {{1, -1, true}, {4, -1, true}, {8, -1, true}, {8, 0, true}, {8, 1, true}, {8, 2, false}, {4, 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth) + " kind " + std::to_string(c.kind));
    plat::MemHandle h = AllocDib(c.depth, 3, 2, c.kind);
    const auto* table = static_cast<const uint8_t*>(plat::MemLock(h)) + 40;
    int n = 1 << c.depth;
    for (int i = 0; i < n; ++i) {
      // The ramp runs from 0 to 255 whatever the depth: 0 and 255 at 1 bit, steps of 255 / 15 = 17
      // at 4 bits, the index itself at 8 bits.
      uint8_t v = c.ramp ? static_cast<uint8_t>(i * 255 / (n - 1)) : 0;
      ASSERT_EQ(table[4 * i], v);
      ASSERT_EQ(table[4 * i + 1], v);
      ASSERT_EQ(table[4 * i + 2], v);
      ASSERT_EQ(table[4 * i + 3], 0);
    }
    plat::MemUnlock(h);
    FreeGlobal(h);
  }
  plat::MemHandle h16 = AllocDib(16, 3, 2, -1);
  uint32_t masks[3];
  std::memcpy(masks, static_cast<const uint8_t*>(plat::MemLock(h16)) + 40, sizeof masks);
  plat::MemUnlock(h16);
  // Five bits of red, six of green and five of blue, from the top of the 16-bit pixel down.
  EXPECT_EQ(masks[0], 0xF800u);
  EXPECT_EQ(masks[1], 0x07E0u);
  EXPECT_EQ(masks[2], 0x001Fu);
  FreeGlobal(h16);
}

TEST(AllocDib, RefusesSizesThatOverflowOrExceedTheLimit) {
  // The cases range from a product far beyond 32 bits to a single row of 2^21 x 4 bytes = 8 MiB;
  // 20000 x 20000 at 24 bits would take 1.2 billion bytes.
  struct Case {
    int depth, width, height;
  } cases[] = {
      {24, INT_MAX, INT_MAX}, {1, INT_MAX, 1}, {32, 1 << 21, 1}, {24, 20000, 20000}, {8, 32768, 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.depth));
    EXPECT_EQ(AllocDib(c.depth, c.width, c.height, -1), nullptr);
  }
  plat::MemHandle empty = AllocDib(8, -5, -7, -1);
  ASSERT_NE(empty, nullptr) << "negative sizes become 0";
  EXPECT_EQ(HeaderOf(empty).biWidth, 0);
  EXPECT_EQ(HeaderOf(empty).biHeight, 0);
  FreeGlobal(empty);
  // Zero stands for a width that gives no usable row: a negative one, or one whose bytes do not
  // fit 32 bits (4 x INT_MAX). Valid widths round up: 33 bits take 8 bytes, and 5 pixels of 24
  // bits, 120 bits, take 16.
  EXPECT_EQ(DibRowBytes(24, -1), 0u);
  EXPECT_EQ(DibRowBytes(32, INT_MAX), 0u);
  EXPECT_EQ(DibRowBytes(1, 33), 8u);
  EXPECT_EQ(DibRowBytes(24, 5), 16u);
}

TEST(CDib, CreateDescribesTheBitmap) {
  CDib dib;
  ASSERT_TRUE(dib.Create(21, 7, 8, 11811, 7874));
  EXPECT_EQ(dib.GetWidth(), 21);
  EXPECT_EQ(dib.GetHeight(), 7);
  EXPECT_EQ(dib.GetBitCount(), 8);
  EXPECT_EQ(dib.GetRowBytes(), 24u);
  EXPECT_EQ(dib.GetColorCount(), 256);
  EXPECT_DOUBLE_EQ(dib.GetXDpi(), 300);
  EXPECT_DOUBLE_EQ(dib.GetYDpi(), 200);
  EXPECT_TRUE(dib.IsGray());
  EXPECT_EQ(dib.GetBits(), reinterpret_cast<const uint8_t*>(dib.GetHeader()) + 40 + 1024);
  EXPECT_EQ(DibRefCount(dib.GetHandle()), 1);

  CDib colour;
  ASSERT_TRUE(colour.Create(3, 3, 24, 0, 0));
  EXPECT_EQ(colour.GetColorCount(), 0);
  EXPECT_EQ(colour.GetColorTable(), nullptr);
  EXPECT_TRUE(colour.IsGray()) << "no table: nothing says otherwise";

  CDib empty;
  EXPECT_FALSE(empty.IsGray());
  EXPECT_EQ(empty.GetXDpi(), 0);
  // A Create that fails must leave the bitmap empty.
  EXPECT_FALSE(empty.Create(1 << 21, 1, 8, 0, 0));
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(CDib, PaletteWithColourIsNotGrey) {
  CDib dib;
  ASSERT_TRUE(dib.Create(2, 2, 4, 0, 0));
  // Changes the red byte of entry 9 from 9 x 17 = 0x99 to 0xD9 while blue and green stay 0x99. One
  // unequal entry is enough to make the palette coloured.
  const_cast<uint8_t*>(dib.GetColorTable())[4 * 9 + 2] ^= 0x40;
  EXPECT_FALSE(dib.IsGray());
}

TEST(Dpi, PelsPerMetreAndBack) {
  // Values close to a multiple of 50 snap to it: 5906 x 0.0254 = 150.012 becomes 150. Those
  // further off stay as they are: 2000 gives 50.8 and 11850 gives 300.99.
  struct Case {
    int32_t ppm;
    double dpi;
  } cases[] = {{11811, 300}, {11850, 300.99}, {3937, 100}, {5906, 150}, {23622, 600}, {0, 0}, {2000, 50.8}};
  for (const Case& c : cases) EXPECT_NEAR(DpiFromPelsPerMeter(c.ppm), c.dpi, 1e-9) << c.ppm;
  EXPECT_EQ(DpiFromPelsPerMeter(11811), 300.0) << "snapped exactly to the multiple of 50";
  // The way back rounds to whole pixels per metre: 300 / 0.0254 = 11811.02 gives 11811, which the
  // first case above turns into 300 again.
  EXPECT_EQ(PelsPerMeterFromDpi(300), 11811);
  EXPECT_EQ(PelsPerMeterFromDpi(200), 7874);
  EXPECT_EQ(PelsPerMeterFromDpi(600), 23622);
  EXPECT_EQ(PelsPerMeterFromDpi(0), 0);
}

// ---------------------------------------------------------------------------------------------
// Rows

TEST(CDibRows, RowsCountFromTheTopInBothStorageOrders) {
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    plat::MemHandle h = AllocDib(8, 6, 3, 1);
    auto* block = static_cast<uint8_t*>(plat::MemLock(h));
    // A negative height marks rows stored from the top down. It is set before Attach, and
    // GetHeight still reports 3.
    if (topDown) reinterpret_cast<DibHeader*>(block)->biHeight = -3;
    uint8_t* bits = block + 40 + 1024;
    plat::MemUnlock(h);
    CDib dib;
    ASSERT_TRUE(dib.Attach(h));
    EXPECT_EQ(dib.GetHeight(), 3);
    const uint8_t row[6] = {1, 2, 3, 4, 5, 6};
    dib.SetRow(0, row);
    // Stored rows are 8 bytes apart, six pixels plus two of padding, so the top row of the
    // bottom-up bitmap starts at byte 16.
    size_t stored = topDown ? 0 : 2;  // the top row is stored first or last
    EXPECT_EQ(std::memcmp(bits + 8 * stored, row, 6), 0);
    // The address lies inside the original block, so Attach took h itself and not a copy.
    EXPECT_EQ(dib.RowAddress(0), bits + 8 * stored);
    uint8_t back[8] = {};
    dib.GetRow(0, back);
    EXPECT_EQ(std::memcmp(back, row, 6), 0);
    EXPECT_EQ(back[6], 0) << "only the pixel bytes are copied";

    // Filled with 9 so that a GetRow outside rows 0 to 2 that wrote anything would be noticed.
    uint8_t untouched[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    dib.GetRow(3, untouched);
    dib.GetRow(-1, untouched);
    EXPECT_EQ(untouched[0], 9);
    EXPECT_EQ(dib.RowAddress(3), nullptr);
    dib.SetRow(3, row);  // out of range: nothing happens
  }
}

TEST(CDibRows, SwapRedBlueTouchesOnlyColourRows) {
  CDib colour;
  ASSERT_TRUE(colour.Create(2, 1, 24, 0, 0));
  uint8_t row[6] = {1, 2, 3, 4, 5, 6};
  colour.SwapRedBlue(row);
  const uint8_t swapped[6] = {3, 2, 1, 6, 5, 4};
  EXPECT_EQ(std::memcmp(row, swapped, 6), 0);
  CDib grey;
  ASSERT_TRUE(grey.Create(6, 1, 8, 0, 0));
  // Six 8-bit pixels occupy the same six bytes as the two colour pixels. The row is still swapped
  // from above, so a second swap would bring back 1 to 6 and fail the comparison.
  grey.SwapRedBlue(row);
  EXPECT_EQ(std::memcmp(row, swapped, 6), 0);
}

// ---------------------------------------------------------------------------------------------
// BMP files

class SaveBmpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the running test so that the tests of this fixture do not share files. It is
    // emptied first in case an interrupted run left something behind.
    folder_ = fs::temp_directory_path() /
              ("talvo-bmp-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  static uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    // Assembles a little-endian value byte by byte, since the file header's fields lie at offsets
    // not aligned to four. The top byte is widened first: shifted by 24 as an int, a value of 0x80
    // or more would not fit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  }
  fs::path folder_;
};

TEST_F(SaveBmpTest, WritesTheFileHeaderAndTheWholeBitmap) {
  struct Case {
    int depth;
    // 14 bytes of file header, 40 of bitmap header, then the table or masks: 14 + 40 + 1024 = 1078
    // at 8 bits, 14 + 40 + 12 = 66 at 16.
    uint32_t offBits;
  } cases[] = {{8, 1078}, {1, 62}, {4, 118}, {24, 54}, {16, 66}, {32, 54}};
  for (const Case& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth));
    CDib dib = Patterned(13, 7, c.depth);
    std::string path = (folder_ / ("d" + std::to_string(c.depth) + ".bmp")).string();
    ASSERT_TRUE(dib.SaveBmp(path));
    std::vector<uint8_t> file = ReadBytes(path);
    size_t image = dib.GetRowBytes() * 7;
    // Must hold before the comparison below, whose length comes from the file and which reads that
    // many bytes from the bitmap's block.
    ASSERT_EQ(file.size(), c.offBits + image);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(U32(file, 2), file.size());
    EXPECT_EQ(U32(file, 6), 0u);
    EXPECT_EQ(U32(file, 10), c.offBits);
    EXPECT_EQ(std::memcmp(file.data() + 14, dib.GetHeader(), file.size() - 14), 0) << "the packed DIB follows";
    EXPECT_EQ(U32(file, 14 + 20), image) << "biSizeImage";
  }
}

TEST_F(SaveBmpTest, LargeBitmapGoesThroughTheBufferIntact) {
  // Rows are 3004 bytes, so buffer boundaries fall inside rows. The 37 rows make 111148 bytes: 27
  // full buffers and 556 bytes over.
  CDib dib = Patterned(1001, 37, 24);  // many 4096-byte buffers and a partial last one
  std::string path = (folder_ / "big.bmp").string();
  ASSERT_TRUE(dib.SaveBmp(path));
  std::vector<uint8_t> file = ReadBytes(path);
  ASSERT_EQ(file.size(), 54 + dib.GetRowBytes() * 37);
  EXPECT_EQ(std::memcmp(file.data() + 14, dib.GetHeader(), file.size() - 14), 0);
}

TEST_F(SaveBmpTest, FailsWithoutLeavingAFile) {
  CDib dib = Patterned(5, 5, 16);
  EXPECT_FALSE(dib.SaveBmp((folder_ / "no-such-folder" / "x.bmp").string()));
  // A BI_BITFIELDS header that claims more image bytes than the block holds.
  const_cast<DibHeader*>(dib.GetHeader())->biSizeImage = 1u << 30;
  // The block has 5 rows of 12 bytes, 60 in all, against the 2^30 now claimed. SaveBmp must fail
  // and leave no partial file under this name.
  std::string path = (folder_ / "over.bmp").string();
  EXPECT_FALSE(dib.SaveBmp(path));
  EXPECT_FALSE(fs::exists(path));
  CDib empty;
  EXPECT_FALSE(empty.SaveBmp((folder_ / "empty.bmp").string()));
  EXPECT_FALSE(fs::exists(folder_ / "empty.bmp"));
}

}  // namespace
