// CDib: a packed device-independent bitmap (BITMAPINFOHEADER, colour table, pixel rows) in a
// movable global memory block, shared between objects by a process-wide reference count and
// copied only before a change (copy on write).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/global_memory.h"

// The 40-byte header at the start of every packed DIB (little-endian, no padding).
#pragma pack(push, 2)
struct DibHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;  // positive: rows stored bottom-up; negative: top-down
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;  // 0 BI_RGB, 3 BI_BITFIELDS
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(DibHeader) == 40, "BITMAPINFOHEADER is 40 bytes");

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

// Handle registry: the only owner record of bitmap memory. Null handles are ignored.
void DibAddRef(plat::MemHandle h);
// Drops one reference; the last one frees the block (and logs "DIB(...) - Freed").
void DibRelease(plat::MemHandle h);
int DibRefCount(plat::MemHandle h);
// Removes h from the registry without freeing it when exactly one reference is left.
bool DibForget(plat::MemHandle h);

// Global memory helpers.
plat::MemHandle AllocGlobal(size_t bytes);
void FreeGlobal(plat::MemHandle h);
// A new block with a byte copy of h; null when h is null or empty or memory runs out.
plat::MemHandle CopyGlobal(plat::MemHandle h);

// A new packed DIB of the given depth and size (depths rounded as the allocator's rules say);
// tableKind 0/1 a grey ramp, negative: by depth. Null on failure or when the sizes are too big.
plat::MemHandle AllocDib(int bitDepth, int width, int height, int tableKind);

// Row size in bytes of a bitmap row, padded to 4 bytes; 0 when it does not fit.
size_t DibRowBytes(int bitCount, int width);
// Colour-table entries of a header (biClrUsed, else 2^depth up to 8 bits, else 0).
uint32_t DibColorCount(const DibHeader& h);
// Bytes from the header to the first pixel row: biSize + 4 x entries, plus the 12 bytes of
// colour masks of a BI_BITFIELDS bitmap with a 40-byte header.
size_t DibBitsOffset(const DibHeader& h);
// Whether a block of blockSize bytes holds an uncompressed packed DIB (BI_RGB or BI_BITFIELDS;
// depth 1, 2, 4, 8, 16, 24, 32, 48 or 64; at most 2^20 pixels wide and high) whose header, colour
// table and pixel rows all lie inside the block.
bool DibLayoutOk(const void* block, size_t blockSize);

double DpiFromPelsPerMeter(int32_t pelsPerMeter);
int32_t PelsPerMeterFromDpi(double dpi);

// A quarter-turned copy of a bitmap: n = 1 clockwise for a bottom-up source, n = 3 counter-clockwise.
plat::MemHandle RotateDibCopy(plat::MemHandle h, int n);

class CDib {
 public:
  CDib() = default;
  CDib(const CDib& other);
  CDib& operator=(const CDib& other);
  virtual ~CDib();

  bool Attach(plat::MemHandle h);
  void Free() { Attach(nullptr); }
  void Assign(const CDib& other);
  bool Lock();
  void Unlock();
  bool MakeUnique();
  plat::MemHandle Detach();

  plat::MemHandle GetHandle() const { return m_hDib; }
  bool IsEmpty() const { return m_hDib == nullptr; }
  const DibHeader* GetHeader() const { return m_pHeader; }
  int GetWidth() const { return m_nWidth; }
  int GetHeight() const { return m_nHeight; }
  int GetBitCount() const { return m_nBitCount; }
  uint8_t* GetBits() const { return m_pBits; }
  // Colour-table entries (blue, green, red, 0), null when there is none.
  const uint8_t* GetColorTable() const;

  size_t GetRowBytes() const;
  int GetColorCount() const;
  double GetXDpi() const;
  double GetYDpi() const;
  bool IsGray() const;
  // Row y counted from the top: (depth x width + 7) / 8 bytes.
  void GetRow(int y, void* dest) const;
  void SetRow(int y, const void* src);
  // Address of row y counted from the top (whole padded row); null when out of range.
  uint8_t* RowAddress(int y) const;
  void SwapRedBlue(void* row) const;
  bool Rotate(int quarterTurns);
  bool SaveBmp(const std::string& path);
  bool Create(int width, int height, int bitDepth, int32_t xPelsPerMeter, int32_t yPelsPerMeter);

 private:
  plat::MemHandle m_hDib = nullptr;
  DibHeader* m_pHeader = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nBitCount = 0;
  uint8_t* m_pBits = nullptr;
};
