/*
 * Holds a TWAIN capability container (one value, enumeration, array or range) as a packed memory
 * block and reads and edits its items as doubles. Copies of an object share one counted block, and
 * writers call MakeUnique before they change it, so that other copies keep their contents. Handles
 * come in through Attach, which locks them, checks that the layout fits and takes ownership; the
 * last Release unlocks and frees. A bad handle or failed allocation leaves the shared null block,
 * which readers answer with -1, false or nothing.
 */
#include "settings/cap_container.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "settings/container_items.h"
#include "support/log.h"

namespace {
// Byte offsets of the container layouts (2-byte packing).
constexpr size_t kItemTypeOffset = 0;
// The 2-byte item type comes first in every layout, so a single value starts right behind it.
constexpr size_t kOneValueItem = 2;
constexpr size_t kNumItems = 2;
constexpr size_t kEnumCurrentIndex = 6;
constexpr size_t kEnumDefaultIndex = 10;
constexpr size_t kEnumItemList = 14;
constexpr size_t kArrayItemList = 6;
constexpr size_t kRangeMin = 2;
constexpr size_t kRangeMax = 6;
constexpr size_t kRangeStep = 10;
constexpr size_t kRangeDefault = 14;
constexpr size_t kRangeCurrent = 18;
// The item type and five 4-byte slots: 2 + 5 * 4 = 22.
constexpr size_t kRangeSize = 22;
// Bytes allocated before the item list of a new container (two more than the header).
constexpr size_t kEnumHeaderAlloc = 16;
constexpr size_t kArrayHeaderAlloc = 8;
// Extra room taken when a list grows, so that a run of insertions does not reallocate every time.
constexpr size_t kGrowthSlack = 128;
// No container of ours comes near this; it keeps size arithmetic far from overflow.
constexpr uint64_t kMaxContainerBytes = uint64_t(1) << 40;

// The permanent null block: never counted, never freed.
ContainerBlock g_nullBlock = {1, TWON_ONEVALUE, nullptr, nullptr, 0};

uint16_t ReadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Copied rather than read through a cast pointer, because with 2-byte packing a 4-byte field can
// lie on an address that is not a multiple of 4.
uint32_t ReadU32At(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The item field is never smaller than 4 bytes: a 2-byte item still gives 6 bytes in all, a
// 16-byte frame gives 18.
size_t OneValueBytes(int itemType) {
  int s = ItemSize(itemType);
  return s <= 4 ? 6 : static_cast<size_t>(s) + 2;
}

// Whether the container described by the first bytes of a block fits the block's real size.
bool FitsBlock(int conType, const uint8_t* p, size_t size) {
  // The item type has to be readable before its width can be looked up.
  if (size < 2) return false;
  int s = ItemSize(ReadU16(p + kItemTypeOffset));
  switch (conType) {
    case TWON_ONEVALUE:
      return size >= kOneValueItem + static_cast<size_t>(s);
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
      size_t list = conType == TWON_ENUMERATION ? kEnumItemList : kArrayItemList;
      if (size < list) return false;
      uint32_t n = ReadU32At(p + kNumItems);
      // Items without width cannot be held by any number of bytes; counts must fit an int.
      if (n > static_cast<uint32_t>(INT_MAX) || (s == 0 && n > 0)) return false;
      // Computed in 64 bits so that a huge count cannot wrap round and seem to fit. An array of
      // three 2-byte items needs 6 + 3 * 2 = 12 bytes.
      return list + uint64_t(n) * static_cast<uint64_t>(s) <= size;
    }
    case TWON_RANGE:
      return size >= kRangeSize;
    default:
      // An unknown container type is let in, but ItemAt gives null for it and GetCount gives -1.
      return true;
  }
}
}  // namespace

CCapContainer::CCapContainer() : m_pBlock(&g_nullBlock) {}

// Takes over the handle, also when it turns out to be unusable: Attach frees it then.
CCapContainer::CCapContainer(int conType, plat::MemHandle handle) : m_pBlock(&g_nullBlock) {
  Attach(conType, handle, false);
}

CCapContainer::CCapContainer(const CCapContainer& other) : m_pBlock(other.m_pBlock) {
  if (m_pBlock != &g_nullBlock) ++m_pBlock->refCount;
}

CCapContainer& CCapContainer::operator=(const CCapContainer& other) {
  ContainerBlock* block = other.m_pBlock;  // other may be this object
  // Counted up before Release: when an object with the only reference is assigned to itself,
  // releasing first would free the block it is about to keep.
  if (block != &g_nullBlock) ++block->refCount;
  Release();
  m_pBlock = block;
  return *this;
}

CCapContainer::~CCapContainer() { Release(); }

// Owns the handle from here on, whatever the outcome, so callers must not free it. The old
// m_pBlock is overwritten without being released; call this only while the object holds the null
// block, as the constructor, FromCapability and MakeUnique do.
void CCapContainer::Attach(int conType, plat::MemHandle handle, bool quiet) {
  m_pBlock = &g_nullBlock;
  void* p = handle ? plat::MemLock(handle) : nullptr;
  if (!p) {
    if (!quiet) LogMessage("Internal TWAIN Error: bad Container handle.\n");
    if (handle) plat::MemFree(handle);
    return;
  }
  size_t size = plat::MemSize(handle);
  if (!FitsBlock(conType, static_cast<uint8_t*>(p), size)) {
    if (!quiet) LogMessage("Internal TWAIN Error: Container does not fit its handle (%u bytes).\n",
                           static_cast<unsigned>(size));
    plat::MemUnlock(handle);
    plat::MemFree(handle);
    return;
  }
  // The handle stays locked for as long as the block lives, which keeps pData valid; Release does
  // the matching unlock.
  auto* block = new (std::nothrow) ContainerBlock{0, conType, handle, static_cast<uint8_t*>(p), size};
  if (!block) {
    plat::MemUnlock(handle);
    plat::MemFree(handle);
    return;
  }
  block->refCount = 1;
  m_pBlock = block;
}

void CCapContainer::Release() {
  if (m_pBlock == &g_nullBlock) return;
  if (--m_pBlock->refCount == 0) {
    plat::MemUnlock(m_pBlock->hContainer);
    plat::MemFree(m_pBlock->hContainer);
    delete m_pBlock;
  }
  m_pBlock = &g_nullBlock;
}

// Gives this object a block of its own if others share the present one. Item pointers fetched
// earlier still point into the shared block, so writers call ItemAt only after this. If the copy
// cannot be attached, this object becomes null and the others are unaffected.
void CCapContainer::MakeUnique() {
  if (m_pBlock == &g_nullBlock || m_pBlock->refCount <= 1) return;
  plat::MemHandle copy = CopyGlobalHandle(m_pBlock->hContainer);
  int conType = m_pBlock->conType;
  Release();
  Attach(conType, copy, false);
}

uint32_t CCapContainer::ReadU32(size_t offset) const {
  // The null block has size 0, so this test also keeps its null data pointer from being read.
  if (offset + 4 > m_pBlock->size) return 0;
  return ReadU32At(m_pBlock->pData + offset);
}

void CCapContainer::WriteU32(size_t offset, uint32_t value) {
  if (offset + 4 <= m_pBlock->size) std::memcpy(m_pBlock->pData + offset, &value, 4);
}

// Finds an item's address, or null if it would not lie wholly inside the block. The bound is the
// block's size and not the item count, so callers check the index against GetCount themselves.
// Item 2 of an enumeration of 4-byte items starts at 14 + 2 * 4 = 22 and needs a block of at least
// 26 bytes. A single value ignores the index.
uint8_t* CCapContainer::ItemAt(int index) const {
  if (IsNull() || index < 0) return nullptr;
  uint64_t s = static_cast<uint64_t>(ItemSize(GetItemType()));
  uint64_t offset;
  switch (GetConType()) {
    case TWON_ONEVALUE:
      offset = kOneValueItem;
      break;
    case TWON_ENUMERATION:
      offset = kEnumItemList + uint64_t(index) * s;
      break;
    case TWON_ARRAY:
      offset = kArrayItemList + uint64_t(index) * s;
      break;
    default:
      return nullptr;
  }
  if (offset + s > m_pBlock->size) return nullptr;
  return m_pBlock->pData + offset;
}

// ---------------------------------------------------------------- builders

CCapContainer CCapContainer::Allocate(int conType, int itemType, size_t bytes) {
  plat::MemHandle h = plat::MemAlloc(bytes);
  if (!h) return CCapContainer();
  // The fit check in the constructor runs on the block's initial bytes, before type and count are
  // written, so each builder has to work out a sufficient size itself.
  CCapContainer c(conType, h);
  if (!c.IsNull()) {
    auto type = static_cast<uint16_t>(itemType);
    std::memcpy(c.m_pBlock->pData + kItemTypeOffset, &type, 2);
  }
  return c;
}

CCapContainer CCapContainer::MakeOneValue(int itemType, double value) {
  CCapContainer c = Allocate(TWON_ONEVALUE, itemType, OneValueBytes(itemType));
  if (uint8_t* p = c.ItemAt(0)) WriteItem(value, itemType, p);
  return c;
}

// The source must hold as many bytes as the item type is wide; a null source leaves the item as
// allocated.
CCapContainer CCapContainer::MakeOneValueBytes(int itemType, const void* bytes) {
  CCapContainer c = Allocate(TWON_ONEVALUE, itemType, OneValueBytes(itemType));
  uint8_t* p = c.ItemAt(0);
  if (p && bytes) std::memcpy(p, bytes, static_cast<size_t>(ItemSize(itemType)));
  return c;
}

CCapContainer CCapContainer::MakeOneValueString(int itemType, const char* text) {
  CCapContainer c = Allocate(TWON_ONEVALUE, itemType, OneValueBytes(itemType));
  uint8_t* p = c.ItemAt(0);
  if (p && text) {
    size_t s = static_cast<size_t>(ItemSize(itemType));
    size_t n = std::strlen(text) + 1;
    // Text longer than the item is cut at its width and then has no NUL, which GetString allows
    // for.
    std::memcpy(p, text, n <= s ? n : s);
  }
  return c;
}

CCapContainer CCapContainer::MakeOneValueFrame(const TW_FRAME& frame) {
  return MakeOneValueBytes(TWTY_FRAME, &frame);
}

CCapContainer CCapContainer::MakeRange(int itemType, double min, double max, double step) {
  CCapContainer c = Allocate(TWON_RANGE, itemType, kRangeSize);
  if (!c.IsNull()) {
    c.WriteU32(kRangeMin, DoubleToSlot(itemType, min));
    c.WriteU32(kRangeMax, DoubleToSlot(itemType, max));
    c.WriteU32(kRangeStep, DoubleToSlot(itemType, step));
    // A new range starts with both its default and its current value at the minimum.
    c.WriteU32(kRangeDefault, DoubleToSlot(itemType, min));
    c.WriteU32(kRangeCurrent, DoubleToSlot(itemType, min));
  }
  return c;
}

// Sets only the type and the count; the caller fills the items, for example through SetValue.
CCapContainer CCapContainer::MakeArray(int itemType, int count) {
  if (count < 0) return CCapContainer();
  uint64_t bytes = kArrayHeaderAlloc + uint64_t(count) * static_cast<uint64_t>(ItemSize(itemType));
  if (bytes > kMaxContainerBytes) return CCapContainer();
  CCapContainer c = Allocate(TWON_ARRAY, itemType, static_cast<size_t>(bytes));
  if (!c.IsNull()) c.WriteU32(kNumItems, static_cast<uint32_t>(count));
  return c;
}

CCapContainer CCapContainer::MakeEnumeration(int itemType, double first, double second, double third,
                                             double fourth, double fifth, double sixth) {
  double values[6] = {first, second, third, fourth, fifth, sixth};
  // The first value is taken even if it is -1; after that the first -1 ends the list. With 1, 0,
  // -1 the loop stops at n = 2, so -1 cannot be a later item.
  int n = 1;
  while (n < 6 && values[n] != -1) ++n;
  size_t s = static_cast<size_t>(ItemSize(itemType));
  CCapContainer c = Allocate(TWON_ENUMERATION, itemType, kEnumHeaderAlloc + n * s);
  if (c.IsNull()) return c;
  c.WriteU32(kNumItems, static_cast<uint32_t>(n));
  for (int i = 0; i < n; ++i) {
    if (uint8_t* p = c.ItemAt(i)) WriteItem(values[i], itemType, p);
  }
  return c;
}

CCapContainer CCapContainer::MakeBoolEnumeration() { return MakeEnumeration(TWTY_BOOL, 1, 0); }

CCapContainer CCapContainer::FromCapability(const TW_CAPABILITY& cap, bool quiet) {
  CCapContainer c;
  // Works on a copy, so the capability keeps its own handle and remains responsible for it.
  c.Attach(cap.ConType, CopyGlobalHandle(cap.hContainer), quiet);
  return c;
}

// ---------------------------------------------------------------- readers

int CCapContainer::GetItemType() const {
  if (IsNull()) return -1;
  return ReadU16(m_pBlock->pData + kItemTypeOffset);
}

// Counts the steps from minimum to maximum, plus one more if the last step would overshoot. From 0
// to 10 by 4, q is 2.5, which gives 2 + 1 + 1 = 4 values: 0, 4, 8 and 10.
int CCapContainer::RangeCount() const {
  double min = GetMin(), max = GetMax(), step = GetStep();
  double q = (max - min) / step;
  // A range without a positive step, or with its maximum below its minimum, holds its minimum only.
  if (!(step > 0) || !(q >= 0)) return 1;
  // Caught before the cast, since converting a double too large for an int is undefined.
  if (q >= static_cast<double>(INT_MAX) - 1) return INT_MAX;
  double whole = std::floor(q);
  return static_cast<int>(whole) + (whole < q ? 1 : 0) + 1;
}

int CCapContainer::GetCount() const {
  if (IsNull()) return -1;
  switch (GetConType()) {
    case TWON_ONEVALUE:
      return 1;
    case TWON_ENUMERATION:
    case TWON_ARRAY:
      return static_cast<int>(ReadU32(kNumItems));
    case TWON_RANGE:
      return RangeCount();
    default:
      return -1;
  }
}

// An index outside the list is clamped to the nearest end, unlike in GetFrame and GetString, which
// refuse it. The -1 for failure can also be a genuine item value.
double CCapContainer::GetValue(int index) const {
  if (IsNull()) return -1;
  int count = GetCount();
  if (index > count - 1) index = count - 1;
  if (index < 0) index = 0;
  switch (GetConType()) {
    case TWON_ONEVALUE:
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
      const uint8_t* p = ItemAt(index);
      return p ? ReadItem(p, GetItemType()) : -1;
    }
    case TWON_RANGE: {
      double v = GetMin() + index * GetStep();
      // The last step may overshoot: from 0 to 10 by 4, index 3 computes 12 and returns 10.
      if (v > GetMax()) return GetMax();
      // A value within 0.001 of a multiple of 0.01 is snapped onto it.
      double s = v * 100;
      // For v = 0.2999, s is 29.99 and g is 30, so 0.3 is returned; for 0.125, s is 12.5 and g is
      // 13, too far apart, so v stays.
      double g = std::trunc(s + 0.5);
      return std::fabs(g - s) < 0.1 ? g / 100 : v;
    }
    default:
      return -1;
  }
}

int CCapContainer::GetIntValue(int index) const { return RoundToInt(GetValue(index)); }

int CCapContainer::GetCurrentIndex() const {
  // This is the stored number as it stands, which may lie beyond the item count; GetCurrentValue
  // does check it.
  return IsEnumeration() && !IsNull() ? static_cast<int>(ReadU32(kEnumCurrentIndex)) : -1;
}

int CCapContainer::GetDefaultIndex() const {
  return IsEnumeration() && !IsNull() ? static_cast<int>(ReadU32(kEnumDefaultIndex)) : -1;
}

double CCapContainer::GetCurrentValue() const {
  if (IsNull()) return -1;
  switch (GetConType()) {
    case TWON_ENUMERATION: {
      uint32_t current = ReadU32(kEnumCurrentIndex);
      // Compared as unsigned, so an index too large for an int fails here as well and never
      // reaches the cast.
      const uint8_t* p = current < ReadU32(kNumItems) ? ItemAt(static_cast<int>(current)) : nullptr;
      return p ? ReadItem(p, GetItemType()) : -1;
    }
    case TWON_ONEVALUE:
      return GetValue(0);
    case TWON_RANGE:
      return SlotToDouble(GetItemType(), ReadU32(kRangeCurrent));
    default:
      return -1;
  }
}

double CCapContainer::GetDefaultValue() const {
  if (IsNull()) return -1;
  switch (GetConType()) {
    case TWON_ENUMERATION: {
      uint32_t def = ReadU32(kEnumDefaultIndex);
      const uint8_t* p = def < ReadU32(kNumItems) ? ItemAt(static_cast<int>(def)) : nullptr;
      return p ? ReadItem(p, GetItemType()) : -1;
    }
    case TWON_ONEVALUE:
      return GetValue(0);
    case TWON_RANGE:
      return SlotToDouble(GetItemType(), ReadU32(kRangeDefault));
    default:
      return -1;
  }
}

double CCapContainer::GetMin() const {
  return IsRange() && !IsNull() ? SlotToDouble(GetItemType(), ReadU32(kRangeMin)) : -1;
}

double CCapContainer::GetMax() const {
  return IsRange() && !IsNull() ? SlotToDouble(GetItemType(), ReadU32(kRangeMax)) : -1;
}

double CCapContainer::GetStep() const {
  return IsRange() && !IsNull() ? SlotToDouble(GetItemType(), ReadU32(kRangeStep)) : -1;
}

bool CCapContainer::GetFrame(int index, TW_FRAME& out) const {
  if (IsNull() || !(IsOneValue() || IsEnumeration() || IsArray())) return false;
  if (index < 0 || index >= GetCount()) return false;
  const uint8_t* p = ItemAt(index);
  // The frame's 16 bytes must lie in the block whatever the item type claims.
  if (!p || static_cast<size_t>(p - m_pBlock->pData) + sizeof(TW_FRAME) > m_pBlock->size) return false;
  std::memcpy(&out, p, sizeof(TW_FRAME));
  return true;
}

bool CCapContainer::GetString(int index, std::string& out) const {
  out.clear();
  if (IsNull() || !(IsOneValue() || IsEnumeration() || IsArray())) return false;
  if (!IsStringItemType(GetItemType()) || index < 0 || index >= GetCount()) return false;
  const uint8_t* p = ItemAt(index);
  if (!p) return false;
  size_t s = static_cast<size_t>(ItemSize(GetItemType()));
  const char* text = reinterpret_cast<const char*>(p);
  // An item filled to its full width has no NUL, so the search for one must stop at that width.
  out.assign(text, strnlen(text, s));
  return true;
}

// Returns the index of a matching item or -1. Lists are searched from the front, so the first of
// several equal items wins. A range can have up to INT_MAX steps, so its index is calculated
// instead of searched for.
int CCapContainer::Find(double value) const {
  if (IsNull() || std::isnan(value)) return -1;
  int count = GetCount();
  int first = 0, last = count - 1;
  if (IsRange()) {
    double min = GetMin(), max = GetMax(), step = GetStep();
    // Within half a step of the range any value counts as found and goes to a nearby step, equal
    // or not. From 0 to 10 by 4, the value 5 gives 1.25 and so index 1, while 11 gives 2.75 and so
    // index 3, whose value is 10.
    if (min - step / 2 <= value && value <= max + step / 2) {
      int index = RoundToInt((value - min) / step);
      if (index > count - 1) index = count - 1;
      return index < 0 ? 0 : index;
    }
    if (step > 0) {
      // Outside the band only the steps next to the value can equal it: every step but the last
      // lies within 0.001 of min + i * step (the 0.01 snapping), the last may be clamped to max.
      const double tolerance = 0.002;
      auto clampIndex = [&](double i) {
        // Limited while still a double, because a far-off value divided by a small step may not
        // fit an int.
        return i < 0 ? 0 : (i > count - 1 ? count - 1 : static_cast<int>(i));
      };
      first = clampIndex(std::ceil((value - tolerance - min) / step));
      last = clampIndex(std::floor((value + tolerance - min) / step));
      for (int i = first; i <= last; ++i) {
        if (EqualAtFix32Precision(value, GetValue(i))) return i;
      }
      // The last value may be clamped to the maximum and so lie off the regular steps, which is
      // why it is compared separately when the loop stopped short of it.
      return (last < count - 1 && EqualAtFix32Precision(value, GetValue(count - 1))) ? count - 1 : -1;
    }
  }
  // Reached by the list types and by ranges without a positive step, which hold their minimum
  // only.
  for (int i = first; i <= last; ++i) {
    if (EqualAtFix32Precision(value, GetValue(i))) return i;
  }
  return -1;
}

// Unlike Find, this settles for the closest item: a range value beyond either end gives that end.
// An empty list gives -1, as does NaN in a range.
int CCapContainer::FindNearest(double value) const {
  if (IsNull()) return -1;
  switch (GetConType()) {
    case TWON_ONEVALUE:
      return 0;
    case TWON_RANGE: {
      int index = Find(value);
      if (index >= 0) return index;
      if (value < GetMin()) return 0;
      if (value > GetMax()) return GetCount() - 1;
      return -1;
    }
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
      int best = -1;
      double bestDistance = 0;
      for (int i = 0, n = GetCount(); i < n; ++i) {
        double d = std::fabs(GetValue(i) - value);
        // A strict comparison, so the earlier item wins a tie: with 100 and 200, the value 150
        // gives index 0.
        if (best < 0 || d < bestDistance) {
          best = i;
          bestDistance = d;
        }
      }
      return best;
    }
    default:
      return -1;
  }
}

CCapContainer CCapContainer::DefaultAsOneValue() const {
  // Stays zero when there is no default to copy, as for an array or an enumeration whose default
  // index is beyond its count.
  uint8_t item[256] = {};
  int itemType = GetItemType();
  const uint8_t* p = nullptr;
  size_t width = static_cast<size_t>(ItemSize(itemType));
  if (!IsNull()) {
    if (IsEnumeration()) {
      uint32_t def = ReadU32(kEnumDefaultIndex);
      if (def < ReadU32(kNumItems)) p = ItemAt(static_cast<int>(def));
    } else if (IsOneValue()) {
      p = ItemAt(0);
    } else if (IsRange()) {
      p = m_pBlock->pData + kRangeDefault;
      // A range slot is 4 bytes wide; copying more would run into the current value behind it.
      if (width > 4) width = 4;
    }
  }
  if (p) std::memcpy(item, p, width);
  return MakeOneValueBytes(itemType, item);
}

// ---------------------------------------------------------------- writers

bool CCapContainer::SetCurrentIndex(int index) {
  if (IsNull() || !(IsEnumeration() || IsRange())) return false;
  if (index < 0 || index >= GetCount()) return false;
  if (IsEnumeration()) {
    MakeUnique();
    WriteU32(kEnumCurrentIndex, static_cast<uint32_t>(index));
  } else {
    // A range stores the value itself where an enumeration stores the index: from 0 to 10 by 4,
    // index 3 writes 10.
    uint32_t slot = DoubleToSlot(GetItemType(), GetValue(index));
    MakeUnique();
    WriteU32(kRangeCurrent, slot);
  }
  return true;
}

bool CCapContainer::SetDefaultIndex(int index) {
  if (IsNull() || !(IsEnumeration() || IsRange())) return false;
  if (index < 0 || index >= GetCount()) return false;
  if (IsEnumeration()) {
    // Nothing would change, so a shared block need not be copied.
    if (GetDefaultIndex() == index) return true;
    MakeUnique();
    WriteU32(kEnumDefaultIndex, static_cast<uint32_t>(index));
  } else {
    uint32_t slot = DoubleToSlot(GetItemType(), GetValue(index));
    MakeUnique();
    WriteU32(kRangeDefault, slot);
  }
  return true;
}

// Goes through Find, so an enumeration accepts only a value it already holds, while a range moves
// it to a step: from 0 to 10 by 4, asking for 5 stores 4.
bool CCapContainer::SetCurrent(double value) {
  int index = Find(value);
  return index >= 0 && SetCurrentIndex(index);
}

bool CCapContainer::SetDefault(double value) {
  int index = Find(value);
  return index >= 0 && SetDefaultIndex(index);
}

bool CCapContainer::SetValue(int index, double value) {
  if (IsNull() || !(IsOneValue() || IsEnumeration() || IsArray())) return false;
  if (index < 0 || index >= GetCount()) return false;
  MakeUnique();
  uint8_t* p = ItemAt(index);
  return p && WriteItem(value, GetItemType(), p);
}

// Puts a value in front of the item at index; an index outside the list appends it. Existing items
// keep their order, and an enumeration's current and default indexes go on pointing at the same
// items.
bool CCapContainer::Insert(int index, double value) {
  if (IsNull() || !(IsEnumeration() || IsArray())) return false;
  int count = GetCount();
  if (count >= INT_MAX) return false;
  if (index < 0 || index >= count) index = count;
  MakeUnique();
  const int itemType = GetItemType();
  const size_t s = static_cast<size_t>(ItemSize(itemType));
  const bool isEnum = IsEnumeration();
  const size_t list = isEnum ? kEnumItemList : kArrayItemList;
  // For an enumeration of three 2-byte items this is 16 + 4 * 2 = 24 bytes; if the block is
  // smaller, 24 + 128 = 152 are requested.
  const uint64_t needed = (isEnum ? kEnumHeaderAlloc : kArrayHeaderAlloc) + (uint64_t(count) + 1) * s;
  if (needed > kMaxContainerBytes) return false;
  if (m_pBlock->size < needed) {
    // Reallocation may move the memory, so pData must not be used again until the block has been
    // relocked.
    plat::MemUnlock(m_pBlock->hContainer);
    plat::MemHandle grown = plat::MemReAlloc(m_pBlock->hContainer, static_cast<size_t>(needed) + kGrowthSlack);
    if (!grown) {
      // The old block is still there after a failed reallocation; locking it again makes pData
      // usable and keeps the unlock in Release balanced.
      m_pBlock->pData = static_cast<uint8_t*>(plat::MemLock(m_pBlock->hContainer));
      return false;
    }
    void* p = plat::MemLock(grown);
    if (!p) {
      // A block that was just allocated cannot be locked: out of memory in every practical sense.
      m_pBlock->hContainer = grown;
      m_pBlock->pData = nullptr;
      m_pBlock->size = 0;
      throw std::bad_alloc();
    }
    m_pBlock->hContainer = grown;
    m_pBlock->pData = static_cast<uint8_t*>(p);
    m_pBlock->size = plat::MemSize(grown);
  }
  // Written only once there is room, so the failures above leave the old count in place.
  WriteU32(kNumItems, static_cast<uint32_t>(count + 1));
  if (isEnum) {
    for (size_t offset : {kEnumCurrentIndex, kEnumDefaultIndex}) {
      uint32_t v = ReadU32(offset);
      // With items A, B, C and current index 1, inserting at 1 moves B to place 2, and the index
      // follows it. An index that was already beyond the list is left alone.
      if (v >= static_cast<uint32_t>(index) && v < static_cast<uint32_t>(count)) WriteU32(offset, v + 1);
    }
  }
  uint8_t* base = m_pBlock->pData + list;
  // Source and destination overlap, hence memmove. With three items and index 1, the last two move
  // up by one.
  std::memmove(base + (index + 1) * s, base + index * s, (count - index) * s);
  return WriteItem(value, itemType, base + index * s);
}

// A value that is already present counts as success and is not added twice. A range cannot grow,
// so for it the result only tells whether Find accepts the value.
bool CCapContainer::Add(double value) { return Find(value) >= 0 || Insert(-1, value); }

void CCapContainer::Scale(double factor) {
  if (factor == 1 || IsNull()) return;
  int itemType = GetItemType();
  if (IsRange()) {
    MakeUnique();
    for (size_t offset : {kRangeMin, kRangeMax, kRangeStep, kRangeDefault, kRangeCurrent}) {
      // All five slots take the same factor, so the steps keep their places: 0 to 10 by 4, scaled
      // by 2, becomes 0 to 20 by 8.
      WriteU32(offset, DoubleToSlot(itemType, SlotToDouble(itemType, ReadU32(offset)) * factor));
    }
    return;
  }
  if (!(IsOneValue() || IsEnumeration() || IsArray())) return;
  MakeUnique();
  for (int i = 0, n = GetCount(); i < n; ++i) {
    if (uint8_t* p = ItemAt(i)) WriteItem(ReadItem(p, itemType) * factor, itemType, p);
  }
}

// Hands the capability its own copy, which its holder must free. Any handle already in cap is
// freed first, so that field must be null or a valid owned handle on entry. A null container
// leaves a null handle and still returns true.
bool CCapContainer::CopyToCapability(TW_CAPABILITY& cap) const {
  if (cap.hContainer) {
    plat::MemFree(cap.hContainer);
    cap.hContainer = nullptr;
  }
  cap.ConType = static_cast<TW_UINT16>(GetConType());
  cap.hContainer = IsNull() ? nullptr : CopyGlobalHandle(m_pBlock->hContainer);
  return true;
}
