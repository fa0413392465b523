// Numbers and TWAIN container items: item widths, rounding, TW_FIX32 and the encoding of one item
// or one 32-bit slot of a container.
#pragma once
#include <cstdint>

#include "platform/global_memory.h"
#include "twain/twain.h"

// Bytes per item, indexed by TWTY_ item type. TWTY_STR1024 and TWTY_UNI512 have no fixed width here.
extern const int g_itemSize[15];

// Item width of an item type; 0 for the types without one and for unknown types.
int ItemSize(int itemType);
// TWTY_INT8 ... TWTY_FIX32.
inline bool IsNumericItemType(int itemType) { return itemType >= TWTY_INT8 && itemType <= TWTY_FIX32; }
// TWTY_STR32 and above.
inline bool IsStringItemType(int itemType) { return itemType > TWTY_FRAME; }

// Rounds half away from zero; values beyond the int range saturate, NaN gives 0.
int RoundToInt(double value);
// Truncates toward zero into 64 bits; saturates, NaN gives 0.
int64_t TruncateToInt64(double value);

// TW_FIX32 with 1/65536 precision, rounded half away from zero and saturated to the TW_FIX32 range.
TW_FIX32 Fix32FromDouble(double value);
double Fix32ToDouble(TW_FIX32 value);
bool Fix32Equal(TW_FIX32 a, TW_FIX32 b);
// Whether two numbers are the same at TW_FIX32 precision (1/65536). Within the TW_FIX32 range this is
// Fix32Equal of both conversions; beyond it the numbers keep their 1/65536 steps instead of saturating.
bool EqualAtFix32Precision(double a, double b);

// Whether two numbers name the same item of a type: equal at TW_FIX32 precision, or a negative
// number and its unsigned form (TWLG_USERLOCALE -1 and 65535 in a TW_UINT16).
bool SameItemValue(int itemType, double a, double b);

// One item at p (ItemSize bytes, little-endian). Types without a numeric value read as 0.
double ReadItem(const void* p, int itemType);
// Stores a number as an item at p; false (and nothing written) for frame and string types.
bool WriteItem(double value, int itemType, void* p);
// The same for the 32-bit slots of ONEVALUE and RANGE containers (item in the low bytes).
double SlotToDouble(int itemType, uint32_t slot);
uint32_t DoubleToSlot(int itemType, double value);

// A new movable block with the same size and bytes; null when the source cannot be locked.
// Throws std::bad_alloc when the new block cannot be allocated.
plat::MemHandle CopyGlobalHandle(plat::MemHandle handle);
