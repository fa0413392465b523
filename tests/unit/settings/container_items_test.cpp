// Rounding, TW_FIX32 and the encoding of container items.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>

#include "settings/container_items.h"

namespace {

// Ties move away from zero: 2.5 gives 3 and -2.5 gives -3, whereas floor(x + 0.5) would give -2
// for the latter. Out-of-range values clamp and NaN gives 0, inputs for which a plain cast to int
// is undefined.
TEST(ContainerItems, RoundToIntRoundsHalfAwayFromZeroAndSaturates) {
  const struct {
    double in;
    int out;
  } cases[] = {
      {0.5, 1},   {-0.5, -1}, {1.4999, 1}, {-1.4999, -1}, {2.5, 3}, {-2.5, -3}, {0, 0},
      {1e12, INT_MAX}, {-1e12, INT_MIN}, {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundToInt(c.in), c.out) << c.in;
}

// The value is Whole + Frac / 65536 with Frac unsigned, so -0.5 is held as -1 + 32768 / 65536.
TEST(ContainerItems, Fix32FromDoubleRoundsAtOneSixtyFiveThousandFiveHundredThirtySixth) {
  const struct {
    double in;
    int whole;
    unsigned frac;
  } cases[] = {
      {-0.5, -1, 0x8000},        // the fraction of a negative number counts up from the whole below it
      {2.2, 2, 13107},           // 0.2 * 65536 = 13107.2
      {300.000001, 300, 0},      // below half a step
      {300.00001, 300, 1},       // 0.65536 steps: rounds up to one
      {-1000, -1000, 0},
      {1.001953125, 1, 128},     // exact
      {0.0048828125, 0, 320},    // 5/1024, exact
      {-0.0000076, 0, 0},        // -0.498 of a step rounds to zero
      {40000, 32767, 0xffff},    // beyond the range: saturates instead of wrapping
      {-40000, -32768, 0},
  };
  for (const auto& c : cases) {
    TW_FIX32 f = Fix32FromDouble(c.in);
    EXPECT_EQ(f.Whole, c.whole) << c.in;
    EXPECT_EQ(f.Frac, c.frac) << c.in;
  }
  // Built by hand, so the way back is checked without relying on Fix32FromDouble.
  TW_FIX32 half{-1, 0x8000};
  EXPECT_DOUBLE_EQ(Fix32ToDouble(half), -0.5);
}

// Two numbers are equal when they round to the same 1/65536 step: 300.000001 is 0.07 of a step
// above 300 and matches, 300.00001 is 0.66 of a step above and does not.
TEST(ContainerItems, EqualityAtFix32PrecisionKeepsLargeIntegersApart) {
  EXPECT_TRUE(EqualAtFix32Precision(300, 300.000001));
  EXPECT_FALSE(EqualAtFix32Precision(300, 300.00001));
  EXPECT_TRUE(EqualAtFix32Precision(-0.5, -0.500001));
  // Values a TW_FIX32 cannot hold (UINT32 items) must not all compare equal.
  EXPECT_FALSE(EqualAtFix32Precision(100000, 150000));
  EXPECT_TRUE(EqualAtFix32Precision(4294967295.0, 4294967295.0));
  // RoundToInt turns NaN into 0, so comparing rounded values alone would make these two equal.
  EXPECT_FALSE(EqualAtFix32Precision(std::numeric_limits<double>::quiet_NaN(), 0));
}

// Integer items cut the fraction off towards zero, unlike RoundToInt: -2.9 becomes -2, stored as
// 0xFFFE. Too wide a value keeps its low byte, so 300 as TWTY_UINT8 is stored as 44.
TEST(ContainerItems, WriteItemStoresLowBytesOfTheTruncatedValue) {
  const struct {
    double value;
    int type;
    uint32_t stored;  // little-endian bytes of the item, low bytes first
    int width;
  } cases[] = {
      {-1, TWTY_UINT16, 0xFFFF, 2},       {4294967295.0, TWTY_UINT32, 0xFFFFFFFF, 4},
      {2.9, TWTY_INT16, 2, 2},            {-2.9, TWTY_INT16, 0xFFFE, 2},
      {300, TWTY_UINT8, 300 & 0xFF, 1},   {-1, TWTY_INT32, 0xFFFFFFFF, 4},
      {1, TWTY_BOOL, 1, 2},               {2.2, TWTY_FIX32, 2 | (13107u << 16), 4},
      {1e30, TWTY_UINT32, 0xFFFFFFFF, 4},  // saturated, not undefined
  };
  for (const auto& c : cases) {
    uint8_t bytes[8];
    // The fill pattern exposes a write beyond the item: the byte at index width must still be 0xAA
    // afterwards.
    std::memset(bytes, 0xAA, sizeof bytes);
    ASSERT_TRUE(WriteItem(c.value, c.type, bytes)) << c.value;
    uint32_t stored = 0;
    std::memcpy(&stored, bytes, c.width);
    EXPECT_EQ(stored, c.stored) << c.value << " as type " << c.type;
    EXPECT_EQ(bytes[c.width], 0xAA) << "wrote past the item";
  }
  uint8_t bytes[16] = {};
  EXPECT_FALSE(WriteItem(1, TWTY_FRAME, bytes));
  EXPECT_FALSE(WriteItem(1, TWTY_STR32, bytes));
}

// The same 0xFF bytes read as -1 or as the type's maximum depending on signedness. TWTY_BOOL
// counts as unsigned 16 bit, and a frame, which is no single number, reads as 0.
TEST(ContainerItems, ReadItemAndSlotsExtendBySignedness) {
  const uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(ReadItem(ff, TWTY_INT8), -1);
  EXPECT_EQ(ReadItem(ff, TWTY_UINT8), 255);
  EXPECT_EQ(ReadItem(ff, TWTY_INT16), -1);
  EXPECT_EQ(ReadItem(ff, TWTY_UINT16), 65535);
  EXPECT_EQ(ReadItem(ff, TWTY_BOOL), 65535);
  EXPECT_EQ(ReadItem(ff, TWTY_INT32), -1);
  EXPECT_EQ(ReadItem(ff, TWTY_UINT32), 4294967295.0);
  EXPECT_EQ(ReadItem(ff, TWTY_FRAME), 0);
  EXPECT_DOUBLE_EQ(SlotToDouble(TWTY_FIX32, DoubleToSlot(TWTY_FIX32, -0.5)), -0.5);
  EXPECT_EQ(SlotToDouble(TWTY_INT16, DoubleToSlot(TWTY_INT16, -7)), -7);
  EXPECT_EQ(DoubleToSlot(TWTY_UINT8, 0x1234), 0x34u) << "a slot keeps only the item's bytes";
}

// The index is the TWTY_ code itself. Codes 13 and 14 have size 0, as do codes outside the table,
// including negative ones.
TEST(ContainerItems, ItemSizesOfEveryType) {
  const int expected[15] = {1, 2, 4, 1, 2, 4, 2, 4, 16, 34, 66, 130, 256, 0, 0};
  for (int t = 0; t < 15; ++t) EXPECT_EQ(ItemSize(t), expected[t]) << t;
  EXPECT_EQ(ItemSize(15), 0);
  EXPECT_EQ(ItemSize(-1), 0);
  EXPECT_EQ(ItemSize(0xFFFF), 0);
}

TEST(ContainerItems, CopyGlobalHandleCopiesEveryByte) {
  plat::MemHandle h = plat::MemAlloc(37);
  auto* p = static_cast<uint8_t*>(plat::MemLock(h));
  // The factor 7 gives 37 different byte values, so a shifted or repeated byte shows up in the
  // comparison.
  for (int i = 0; i < 37; ++i) p[i] = static_cast<uint8_t>(i * 7);
  plat::MemUnlock(h);
  plat::MemHandle copy = CopyGlobalHandle(h);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, h);
  // At least 37, because an allocator may round a block's size up.
  ASSERT_GE(plat::MemSize(copy), 37u);
  auto* q = static_cast<uint8_t*>(plat::MemLock(copy));
  EXPECT_EQ(std::memcmp(q, static_cast<uint8_t*>(plat::MemLock(h)), 37), 0);
  plat::MemUnlock(h);
  plat::MemUnlock(copy);
  plat::MemFree(copy);
  plat::MemFree(h);
  EXPECT_EQ(CopyGlobalHandle(nullptr), nullptr);
}

}  // namespace
