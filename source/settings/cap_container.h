// CCapContainer: one TWAIN capability container (ONEVALUE, ENUMERATION, RANGE or ARRAY) in a movable
// global memory block, shared by reference count and copied on the first change. Every value crosses
// it as a double; items are compared at TW_FIX32 precision.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/global_memory.h"
#include "twain/twain.h"

// The shared state behind one or more CCapContainer objects. The handle stays locked for the whole
// life of the block; size is the block's real size, the limit of every read and write.
struct ContainerBlock {
  int refCount;
  int conType;
  plat::MemHandle hContainer;
  uint8_t* pData;
  size_t size;
};

class CCapContainer {
 public:
  // The null container: no handle, kind TWON_ONEVALUE; every reader answers "nothing".
  CCapContainer();
  // Takes over a handle the caller gives up. A handle that cannot be locked, or whose contents do not
  // fit its real size, is freed and gives the null container.
  CCapContainer(int conType, plat::MemHandle handle);
  CCapContainer(const CCapContainer& other);
  CCapContainer& operator=(const CCapContainer& other);
  ~CCapContainer();

  // Builders; a failed allocation gives the null container.
  static CCapContainer MakeOneValue(int itemType, double value);
  static CCapContainer MakeOneValueBytes(int itemType, const void* bytes);
  static CCapContainer MakeOneValueString(int itemType, const char* text);
  static CCapContainer MakeOneValueFrame(const TW_FRAME& frame);
  static CCapContainer MakeRange(int itemType, double min, double max, double step);
  static CCapContainer MakeArray(int itemType, int count);
  // The list is first followed by the further values up to the first one equal to -1.
  static CCapContainer MakeEnumeration(int itemType, double first, double second = -1, double third = -1,
                                       double fourth = -1, double fifth = -1, double sixth = -1);
  static CCapContainer MakeBoolEnumeration();
  // A private copy of an application's container; the application keeps its handle. A null, stale or
  // inconsistent handle gives the null container (logged unless quiet).
  static CCapContainer FromCapability(const TW_CAPABILITY& cap, bool quiet = false);

  // Readers.
  bool IsNull() const { return m_pBlock->hContainer == nullptr; }
  int GetConType() const { return m_pBlock->conType; }
  bool IsOneValue() const { return GetConType() == TWON_ONEVALUE; }
  bool IsEnumeration() const { return GetConType() == TWON_ENUMERATION; }
  bool IsRange() const { return GetConType() == TWON_RANGE; }
  bool IsArray() const { return GetConType() == TWON_ARRAY; }
  int GetItemType() const;
  int GetCount() const;
  double GetValue(int index) const;
  int GetIntValue(int index) const;
  int GetCurrentIndex() const;
  int GetDefaultIndex() const;
  double GetCurrentValue() const;
  double GetDefaultValue() const;
  double GetMin() const;
  double GetMax() const;
  double GetStep() const;
  bool GetFrame(int index, TW_FRAME& out) const;
  bool GetString(int index, std::string& out) const;
  int Find(double value) const;
  bool Contains(double value) const { return Find(value) >= 0; }
  int FindNearest(double value) const;
  double GetNearestValue(double value) const { return GetValue(FindNearest(value)); }
  CCapContainer DefaultAsOneValue() const;

  // Writers; each makes the container unique before it changes it.
  bool SetCurrentIndex(int index);
  bool SetDefaultIndex(int index);
  bool SetCurrent(double value);
  bool SetDefault(double value);
  bool SetValue(int index, double value);
  bool Insert(int index, double value);
  bool Add(double value);
  void Scale(double factor);

  // Hands a fresh copy to the application: frees cap.hContainer if set, then stores the kind and a new
  // handle (null for the null container).
  bool CopyToCapability(TW_CAPABILITY& cap) const;

  // The block's handle and real size, and whether two containers share one block (diagnostics, tests).
  plat::MemHandle Handle() const { return m_pBlock->hContainer; }
  size_t ByteSize() const { return m_pBlock->size; }
  bool SharesBlockWith(const CCapContainer& other) const { return m_pBlock == other.m_pBlock; }

 private:
  static CCapContainer Allocate(int conType, int itemType, size_t bytes);
  void Attach(int conType, plat::MemHandle handle, bool quiet);
  void Release();
  void MakeUnique();
  uint32_t ReadU32(size_t offset) const;
  void WriteU32(size_t offset, uint32_t value);
  // Address of item index of a list or one-value container; null when it does not lie in the block.
  uint8_t* ItemAt(int index) const;
  int RangeCount() const;

  ContainerBlock* m_pBlock;
};
