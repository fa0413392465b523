/*
 * Converts between doubles and the bytes of TWAIN items, and copies whole global memory blocks.
 * Numbers pass through saturating 64-bit truncation or rounding before they are narrowed, so no
 * conversion to an integer sees NaN or a value out of range. ReadItem and WriteItem do the
 * encoding per item type, and the slot functions reuse them through a four-byte buffer.
 */
#include "settings/container_items.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

// A frame takes 16 bytes, four TW_FIX32 of 4 bytes each. The two zeros at the end make ItemSize
// answer for those types as it does for unknown ones.
const int g_itemSize[15] = {1, 2, 4, 1, 2, 4, 2, 4, 16, 34, 66, 130, 256, 0, 0};

int ItemSize(int itemType) {
  return (itemType >= 0 && itemType < 15) ? g_itemSize[itemType] : 0;
}

namespace {
// x rounded half away from zero, as a 64-bit integer (saturating).
int64_t RoundToInt64(double x) { return TruncateToInt64(x >= 0 ? x + 0.5 : x - 0.5); }
}  // namespace

int64_t TruncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (value >= 9223372036854775808.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  // Casting a double that does not fit is undefined in C++, so the NaN and range tests must stay
  // ahead of this line.
  return static_cast<int64_t>(value);
}

int RoundToInt(double value) {
  int64_t n = RoundToInt64(value);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

TW_FIX32 Fix32FromDouble(double value) {
  // Whole is the floor and Frac the positive rest. For -0.5, n is -32768, so Whole is -1 and Frac
  // 32768, which Fix32ToDouble turns back into -1 + 0.5 = -0.5.
  int n = RoundToInt(value * 65536.0);
  TW_FIX32 f;
  f.Whole = static_cast<TW_INT16>(n >> 16);
  f.Frac = static_cast<TW_UINT16>(n & 0xffff);
  return f;
}

double Fix32ToDouble(TW_FIX32 value) { return value.Whole + value.Frac / 65536.0; }

bool Fix32Equal(TW_FIX32 a, TW_FIX32 b) { return a.Whole == b.Whole && a.Frac == b.Frac; }

bool EqualAtFix32Precision(double a, double b) {
  // Without this test NaN would round to 0 and compare equal to 0.
  if (std::isnan(a) || std::isnan(b)) return false;
  return RoundToInt64(a * 65536.0) == RoundToInt64(b * 65536.0);
}

double ReadItem(const void* p, int itemType) {
  const auto* b = static_cast<const uint8_t*>(p);
  switch (itemType) {
    case TWTY_INT8:
      return static_cast<int8_t>(b[0]);
    case TWTY_UINT8:
      return b[0];
    case TWTY_INT16: {
      int16_t v;
      std::memcpy(&v, b, 2);
      return v;
    }
    case TWTY_UINT16:
    case TWTY_BOOL: {
      uint16_t v;
      std::memcpy(&v, b, 2);
      return v;
    }
    case TWTY_INT32: {
      int32_t v;
      std::memcpy(&v, b, 4);
      return v;
    }
    case TWTY_UINT32: {
      uint32_t v;
      std::memcpy(&v, b, 4);
      return v;
    }
    case TWTY_FIX32: {
      TW_FIX32 f;
      std::memcpy(&f, b, 4);
      return Fix32ToDouble(f);
    }
    default:
      return 0;
  }
}

// Numbers too large for an integer type wrap instead of saturating: -1 becomes 65535 in a
// TW_UINT16, and 300 becomes 44 in a TW_UINT8. TW_FIX32 saturates.
bool WriteItem(double value, int itemType, void* p) {
  auto* b = static_cast<uint8_t*>(p);
  // Integer types keep the low bytes of the value truncated toward zero.
  auto low = static_cast<uint64_t>(TruncateToInt64(value));
  switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8:
      b[0] = static_cast<uint8_t>(low);
      return true;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL: {
      auto v = static_cast<uint16_t>(low);
      std::memcpy(b, &v, 2);
      return true;
    }
    case TWTY_INT32:
    case TWTY_UINT32: {
      auto v = static_cast<uint32_t>(low);
      std::memcpy(b, &v, 4);
      return true;
    }
    case TWTY_FIX32: {
      TW_FIX32 f = Fix32FromDouble(value);
      std::memcpy(b, &f, 4);
      return true;
    }
    default:
      return false;
  }
}

double SlotToDouble(int itemType, uint32_t slot) {
  uint8_t bytes[4];
  std::memcpy(bytes, &slot, 4);
  return ReadItem(bytes, itemType);
}

uint32_t DoubleToSlot(int itemType, double value) {
  // Narrow types fill just the first bytes, so the zeros keep the rest of the slot defined; a type
  // WriteItem refuses gives slot 0.
  uint8_t bytes[4] = {0, 0, 0, 0};
  WriteItem(value, itemType, bytes);
  uint32_t slot;
  std::memcpy(&slot, bytes, 4);
  return slot;
}

plat::MemHandle CopyGlobalHandle(plat::MemHandle handle) {
  if (!handle) return nullptr;
  size_t size = plat::MemSize(handle);
  const void* source = plat::MemLock(handle);
  if (!source) return nullptr;
  plat::MemHandle copy = plat::MemAlloc(size);
  void* target = copy ? plat::MemLock(copy) : nullptr;
  // Reached when either the allocation or the lock of the copy fails. The source lock and the copy
  // must be released here, since nothing after the throw can do it.
  if (!target) {
    plat::MemUnlock(handle);
    if (copy) plat::MemFree(copy);
    throw std::bad_alloc();
  }
  if (size) std::memcpy(target, source, size);
  plat::MemUnlock(copy);
  plat::MemUnlock(handle);
  return copy;
}

bool SameItemValue(int itemType, double a, double b) {
  if (EqualAtFix32Precision(a, b)) return true;
  double wrap = 0;
  switch (itemType) {
    case TWTY_UINT8: wrap = 256.0; break;
    case TWTY_UINT16:
    case TWTY_BOOL: wrap = 65536.0; break;
    case TWTY_UINT32: wrap = 4294967296.0; break;
    default: return false;
  }
  // One number must be negative and the other exactly its value plus wrap: for TW_UINT16, -1 +
  // 65536 == 65535. The lower bound keeps numbers that wrap more than once from matching.
  return (a < 0 && a >= -wrap && a + wrap == b) || (b < 0 && b >= -wrap && b + wrap == a);
}
