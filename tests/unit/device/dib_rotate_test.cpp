#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "device/image/dib.h"
#include "device/image/dib_pixels.h"
#include "platform/global_memory.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Naive references: one pixel at a time, bit by bit.

size_t RowBytes(int depth, int width) { return (static_cast<size_t>(depth) * width + 31) / 32 * 4; }

uint64_t GetPixel(const uint8_t* row, int x, int depth) {
  uint64_t v = 0;
  for (int b = 0; b < depth; ++b) {
    size_t bit = static_cast<size_t>(x) * depth + b;
    v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1);
  }
  return v;
}

void SetPixel(uint8_t* row, int x, int depth, uint64_t v) {
  for (int b = depth - 1; b >= 0; --b, v >>= 1) {
    size_t bit = static_cast<size_t>(x) * depth + b;
    if (v & 1) {
      row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (0x80 >> (bit % 8)));
    } else {
      row[bit / 8] = static_cast<uint8_t>(row[bit / 8] & ~(0x80 >> (bit % 8)));
    }
  }
}

// Stored row r, column x of the source goes to column r, row width-1-x (n = 1) or to column
// rows-1-r, row x (n = 3) of a zeroed destination.
std::vector<uint8_t> NaiveTurn(const std::vector<uint8_t>& src, int width, int rows, int depth, int n) {
  size_t srcRow = RowBytes(depth, width), destRow = RowBytes(depth, rows);
  std::vector<uint8_t> dest(destRow * width, 0);
  for (int r = 0; r < rows; ++r) {
    for (int x = 0; x < width; ++x) {
      uint64_t v = GetPixel(src.data() + r * srcRow, x, depth);
      int col = n == 1 ? r : rows - 1 - r;
      int row = n == 1 ? width - 1 - x : x;
      SetPixel(dest.data() + row * destRow, col, depth, v);
    }
  }
  return dest;
}

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// ---------------------------------------------------------------------------------------------
// Quarter turns of pixel planes, against the naive reference

const int kLevels[] = {dibdetail::kSimdNone, dibdetail::kSimdSse2, dibdetail::kSimdAvx2, dibdetail::kSimdAvx2Gfni,
                       dibdetail::kSimdAvx512};
const char* const kLevelNames[] = {"plain code", "SSE2 code", "AVX2 code", "AVX2 + GFNI code", "AVX-512 code"};

TEST(RotatePlane, EveryDepthAndSizeMatchesThePixelByPixelTurn) {
  for (int simd : kLevels) {
    if (dibdetail::SimdLevel() < simd) {
      std::printf("note: this processor lacks what the %s needs: it is not tested here\n", kLevelNames[simd]);
    }
  }
  const int depths[] = {1, 4, 8, 16, 24, 32, 48};
  // Sizes below, at and beyond the vector blocks (16 and 32 bytes square, 64 rows by 16 bytes,
  // 4 x 4 colour pixels, 128 x 16 and 256 x 32 bits), the colour tiles, the 256- and 1536-column
  // tiles of the AVX-512 code (a last tile wider and narrower than a block; rows a multiple of
  // its 64-row bands) and the edge rules of each.
  const int sizes[][2] = {{1, 1},     {7, 5},     {10, 11},   {16, 16},   {17, 33},   {37, 21},  {64, 64},
                          {16, 70},   {130, 19},  {200, 131}, {129, 260}, {300, 64},  {263, 271}, {530, 200},
                          {520, 130}, {100, 128}, {1545, 70}, {1560, 64}};
  unsigned seed = 1;
  for (int depth : depths) {
    for (const auto& size : sizes) {
      const int width = size[0], rows = size[1];
      // Random bytes everywhere, the row padding included: nothing of it may show up.
      std::vector<uint8_t> src = RandomBytes(RowBytes(depth, width) * rows, seed++);
      for (int n : {1, 3}) {
        std::vector<uint8_t> want = NaiveTurn(src, width, rows, depth, n);
        for (int simd : kLevels) {
          SCOPED_TRACE("depth " + std::to_string(depth) + ", " + std::to_string(width) + "x" + std::to_string(rows) +
                       ", n=" + std::to_string(n) + ", " + kLevelNames[simd]);
          std::vector<uint8_t> got(want.size(), 0);
          dibdetail::RotatePlane(src.data(), RowBytes(depth, width), width, rows, got.data(), RowBytes(depth, rows),
                                 depth, n, simd);
          ASSERT_EQ(got, want);
        }
      }
    }
  }
}

// A turn into a window of a wider destination: a band of a page turned into some of the columns
// of the whole turned page. Only the window's columns change (1-bit turns may write zero bits up to
// the next 32 bits); the columns on either side and the rows above and below keep their pattern.
TEST(RotatePlane, TurnIntoAWindowLeavesTheRestOfTheDestinationAlone) {
  const int depths[] = {1, 4, 8, 16, 24, 32, 48};
  const int sizes[][2] = {{37, 21}, {300, 64}, {129, 130}, {263, 271}, {70, 600}, {520, 200}};
  const size_t left = 12, right = 12;  // guard bytes; 12 is a whole number of pixels at every depth
  unsigned seed = 100;
  for (int depth : depths) {
    for (const auto& size : sizes) {
      const int width = size[0], rows = size[1];
      std::vector<uint8_t> src = RandomBytes(RowBytes(depth, width) * rows, seed++);
      // Bytes the window may write in each destination row, and the reference's stored row.
      const size_t window = depth == 1 ? RowBytes(1, rows) : (static_cast<size_t>(depth) * rows + 7) / 8;
      const size_t refRow = RowBytes(depth, rows);
      const size_t destRow = left + window + right;
      for (int n : {1, 3}) {
        std::vector<uint8_t> want = NaiveTurn(src, width, rows, depth, n);
        for (int simd : kLevels) {
          SCOPED_TRACE("depth " + std::to_string(depth) + ", " + std::to_string(width) + "x" + std::to_string(rows) +
                       ", n=" + std::to_string(n) + ", " + kLevelNames[simd]);
          // One guard row above and below; the window starts zeroed, everything else a pattern.
          std::vector<uint8_t> dest(destRow * (width + 2));
          for (size_t i = 0; i < dest.size(); ++i) dest[i] = static_cast<uint8_t>(0xA5 ^ (i * 7));
          std::vector<uint8_t> before = dest;
          for (int y = 1; y <= width; ++y) std::memset(dest.data() + y * destRow + left, 0, window);
          dibdetail::RotatePlane(src.data(), RowBytes(depth, width), width, rows, dest.data() + destRow + left,
                                 destRow, depth, n, simd);
          for (int y = 0; y < width + 2; ++y) {
            const uint8_t* got = dest.data() + y * destRow;
            const uint8_t* old = before.data() + y * destRow;
            if (y == 0 || y == width + 1) {
              ASSERT_EQ(std::memcmp(got, old, destRow), 0) << "guard row " << y;
              continue;
            }
            ASSERT_EQ(std::memcmp(got, old, left), 0) << "left guard of row " << y;
            ASSERT_EQ(std::memcmp(got + left + window, old + left + window, right), 0) << "right guard of row " << y;
            const uint8_t* ref = want.data() + (y - 1) * refRow;
            ASSERT_EQ(std::vector<uint8_t>(got + left, got + left + window), std::vector<uint8_t>(ref, ref + window))
                << "row " << y - 1;
          }
        }
      }
    }
  }
}

TEST(RotatePlane, OtherDepthsStayZero) {
  std::vector<uint8_t> src = RandomBytes(RowBytes(2, 9) * 5, 7);
  std::vector<uint8_t> got(RowBytes(2, 5) * 9, 0);
  dibdetail::RotatePlane(src.data(), RowBytes(2, 9), 9, 5, got.data(), RowBytes(2, 5), 2, 1);
  EXPECT_EQ(got, std::vector<uint8_t>(got.size(), 0));
}

TEST(RotateDibCopy, ExchangesSizesAndResolutionsAndKeepsTheTable) {
  for (int depth : {4, 16}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    plat::MemHandle h = AllocDib(depth, 11, 6, 2);
    auto* block = static_cast<uint8_t*>(plat::MemLock(h));
    auto* hdr = reinterpret_cast<DibHeader*>(block);
    hdr->biXPelsPerMeter = 11811;
    hdr->biYPelsPerMeter = 3937;
    size_t bitsAt = DibBitsOffset(*hdr);
    for (size_t i = 40; i < bitsAt; ++i) block[i] = static_cast<uint8_t>(i * 3);  // table or masks
    std::vector<uint8_t> pixels = RandomBytes(RowBytes(depth, 11) * 6, 3);
    std::memcpy(block + bitsAt, pixels.data(), pixels.size());
    plat::MemUnlock(h);

    plat::MemHandle turned = RotateDibCopy(h, 1);
    ASSERT_NE(turned, nullptr);
    const auto* out = static_cast<const uint8_t*>(plat::MemLock(turned));
    DibHeader th;
    std::memcpy(&th, out, sizeof th);
    EXPECT_EQ(th.biWidth, 6);
    EXPECT_EQ(th.biHeight, 11);
    EXPECT_EQ(th.biBitCount, depth);
    EXPECT_EQ(th.biCompression, hdr->biCompression);
    EXPECT_EQ(th.biXPelsPerMeter, 3937);
    EXPECT_EQ(th.biYPelsPerMeter, 11811);
    EXPECT_EQ(th.biSizeImage, RowBytes(depth, 6) * 11);
    ASSERT_EQ(DibBitsOffset(th), bitsAt);
    ASSERT_EQ(plat::MemSize(turned), bitsAt + RowBytes(depth, 6) * 11);
    const auto* source = static_cast<const uint8_t*>(plat::MemLock(h));
    EXPECT_EQ(std::memcmp(out + 40, source + 40, bitsAt - 40), 0) << "colour table or masks copied";
    plat::MemUnlock(h);
    std::vector<uint8_t> want = NaiveTurn(pixels, 11, 6, depth, 1);
    EXPECT_EQ(std::vector<uint8_t>(out + bitsAt, out + bitsAt + want.size()), want);
    plat::MemUnlock(turned);
    FreeGlobal(turned);
    FreeGlobal(h);
  }
  EXPECT_EQ(RotateDibCopy(nullptr, 1), nullptr);
  plat::MemHandle h = AllocDib(8, 3, 3, 1);
  EXPECT_EQ(RotateDibCopy(h, 2), nullptr) << "only quarter turns";
  FreeGlobal(h);
}

// ---------------------------------------------------------------------------------------------
// CDib::Rotate: whole pictures in top-down terms

// Colour pixel (x, y) counted from the top left, as red, green, blue packed into an int.
int PixelAt(const CDib& dib, int x, int y) {
  const uint8_t* p = dib.RowAddress(y) + 3 * x;
  return p[2] << 16 | p[1] << 8 | p[0];
}

TEST(CDibRotate, QuarterTurnsMoveEveryPixelAndExchangeTheResolutions) {
  const int w = 5, h = 3;
  // turns: the argument (counter-clockwise); cw: clockwise quarter turns that result.
  struct Case {
    int turns, cw;
  } cases[] = {{-1, 1}, {-2, 2}, {-3, 3}, {1, 3}, {2, 2}, {3, 1}, {0, 0}, {4, 0}, {-5, 1}, {5, 3},
               {-4, 0}, {INT_MIN, 0}, {INT_MIN + 1, 3}, {-32769, 1}, {INT_MAX, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("Rotate(" + std::to_string(c.turns) + ")");
    CDib dib;
    ASSERT_TRUE(dib.Create(w, h, 24, 11811, 3937));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint8_t* p = dib.RowAddress(y) + 3 * x;
        p[0] = static_cast<uint8_t>(x);       // blue: column
        p[1] = static_cast<uint8_t>(y);       // green: row
        p[2] = static_cast<uint8_t>(10 + x * 7 + y);  // red: both
      }
    }
    CDib original(dib);
    ASSERT_TRUE(dib.Rotate(c.turns));
    bool quarter = c.cw % 2 == 1;
    ASSERT_EQ(dib.GetWidth(), quarter ? h : w);
    ASSERT_EQ(dib.GetHeight(), quarter ? w : h);
    EXPECT_EQ(dib.GetHeader()->biHeight, dib.GetHeight()) << "bottom-up rows";
    EXPECT_EQ(dib.GetHeader()->biXPelsPerMeter, quarter ? 3937 : 11811);
    EXPECT_EQ(dib.GetHeader()->biYPelsPerMeter, quarter ? 11811 : 3937);
    for (int y = 0; y < dib.GetHeight(); ++y) {
      for (int x = 0; x < dib.GetWidth(); ++x) {
        // Where pixel (x, y) of the result came from, for 0..3 clockwise quarter turns.
        int sx = x, sy = y;
        if (c.cw == 1) sx = y, sy = h - 1 - x;
        if (c.cw == 2) sx = w - 1 - x, sy = h - 1 - y;
        if (c.cw == 3) sx = w - 1 - y, sy = x;
        ASSERT_EQ(PixelAt(dib, x, y), PixelAt(original, sx, sy)) << "at (" << x << "," << y << ")";
      }
    }
    if (c.cw != 0) {
      EXPECT_NE(dib.GetHandle(), original.GetHandle()) << "the shared original is left alone";
    }
  }
}

TEST(CDibRotate, FormerTopLeftCornerLandsWhereAClockwiseTurnPutsIt) {
  struct Case {
    int degrees;
    int x, y;  // where the top-left pixel goes, in a 4 x 2 picture (2 x 4 after a quarter turn)
  } cases[] = {{90, 1, 0}, {180, 3, 1}, {270, 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.degrees) + " degrees clockwise");
    CDib dib;
    ASSERT_TRUE(dib.Create(4, 2, 24, 0, 0));
    dib.RowAddress(0)[0] = 0xAB;
    ASSERT_TRUE(dib.Rotate(-c.degrees / 90));
    EXPECT_EQ(dib.RowAddress(c.y)[3 * c.x], 0xAB);
  }
}

TEST(CDibRotate, HalfTurnKeepsOneBitPaddingAtTheEndOfEachRow) {
  CDib dib;
  ASSERT_TRUE(dib.Create(10, 3, 1, 0, 0));
  // Rows from the top: ten pixels each, padding bits zero.
  const uint8_t rows[3][2] = {{0xC0, 0x40}, {0x81, 0x00}, {0xFF, 0x80}};
  for (int y = 0; y < 3; ++y) dib.SetRow(y, rows[y]);
  ASSERT_TRUE(dib.Rotate(2));
  // Row y of the result is row 2-y mirrored within its ten pixels.
  const uint8_t want[3][4] = {{0x7F, 0xC0, 0, 0}, {0x20, 0x40, 0, 0}, {0x80, 0xC0, 0, 0}};
  for (int y = 0; y < 3; ++y) {
    SCOPED_TRACE("row " + std::to_string(y));
    EXPECT_EQ(std::memcmp(dib.RowAddress(y), want[y], 4), 0)
        << std::hex << int(dib.RowAddress(y)[0]) << " " << int(dib.RowAddress(y)[1]);
  }
}

TEST(CDibRotate, HalfTurnOfEveryDepthMirrorsRowsAndColumns) {
  for (int depth : {1, 4, 8, 16, 24, 32, 48}) {
    for (int width : {1, 2, 9, 33}) {
      SCOPED_TRACE("depth " + std::to_string(depth) + " width " + std::to_string(width));
      const int height = 5;
      CDib dib;
      ASSERT_TRUE(dib.Create(width, height, depth, 0, 0));
      size_t used = (static_cast<size_t>(depth) * width + 7) / 8;
      std::vector<uint8_t> before = RandomBytes(used * height, static_cast<unsigned>(depth * 100 + width));
      for (int y = 0; y < height; ++y) {
        // Padding bits beyond the last pixel stay zero, as in every bitmap we make.
        std::vector<uint8_t> row(before.begin() + used * y, before.begin() + used * (y + 1));
        for (int x = width; x < static_cast<int>(used * 8 / depth); ++x) SetPixel(row.data(), x, depth, 0);
        std::memcpy(before.data() + used * y, row.data(), used);
        dib.SetRow(y, row.data());
      }
      ASSERT_TRUE(dib.Rotate(-2));
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          ASSERT_EQ(GetPixel(dib.RowAddress(y), x, depth),
                    GetPixel(before.data() + used * (height - 1 - y), width - 1 - x, depth))
              << "pixel " << x << "," << y;
        }
        for (size_t bit = static_cast<size_t>(depth) * width; bit < RowBytes(depth, width) * 8; ++bit) {
          ASSERT_EQ((dib.RowAddress(y)[bit / 8] >> (7 - bit % 8)) & 1, 0) << "padding bit " << bit;
        }
      }
    }
  }
}

TEST(CDibRotate, EmptyBitmapCannotTurn) {
  CDib dib;
  EXPECT_FALSE(dib.Rotate(1));
  EXPECT_FALSE(dib.Rotate(2));
  EXPECT_FALSE(dib.Rotate(0));
}

}  // namespace
