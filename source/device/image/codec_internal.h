// Pieces shared by the TIFF and JPEG halves of the image codecs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "device/image/dib.h"
#include "platform/global_memory.h"

namespace codec {
namespace detail {

// A bitmap being filled by a decoder: bottom-up, BI_RGB, locked while it is filled. Freed by the
// destructor unless Release() handed it on.
class DibBuilder {
 public:
  DibBuilder() = default;
  DibBuilder(const DibBuilder&) = delete;
  DibBuilder& operator=(const DibBuilder&) = delete;
  ~DibBuilder();

  // depth 1, 4, 8 (with a grey ramp: 0 black) or 24. False when the bitmap would be larger than
  // maxBytes (or its sizes overflow) or memory runs out.
  bool Create(uint32_t width, uint32_t height, int depth, uint64_t maxBytes);
  // Row y counted from the top.
  uint8_t* Row(uint32_t y) const { return m_pBits + static_cast<size_t>(m_nHeight - 1 - y) * m_nRowBytes; }
  uint8_t* Table() const { return m_pTable; }
  size_t RowBytes() const { return m_nRowBytes; }
  void SetResolution(double xDpi, double yDpi);
  // Unlocks the bitmap and gives it to the caller.
  plat::MemHandle Release();

 private:
  plat::MemHandle m_hDib = nullptr;
  DibHeader* m_pHeader = nullptr;
  uint8_t* m_pTable = nullptr;
  uint8_t* m_pBits = nullptr;
  uint32_t m_nHeight = 0;
  size_t m_nRowBytes = 0;
};

// Bytes of a packed DIB of this size and depth (with a full colour table up to 8 bits), computed
// without overflow; UINT64_MAX for sizes no bitmap may have.
uint64_t DibBytesFor(uint64_t width, uint64_t height, int depth);

// A locked packed DIB that a writer reads from (the caller's handle: never registered or freed).
class DibSource {
 public:
  explicit DibSource(plat::MemHandle h);
  ~DibSource();
  DibSource(const DibSource&) = delete;
  DibSource& operator=(const DibSource&) = delete;

  bool Ok() const { return m_pHeader != nullptr; }
  const DibHeader& Header() const { return *m_pHeader; }
  int Width() const { return m_pHeader->biWidth; }
  int Height() const { return m_nHeight; }
  int Depth() const { return m_pHeader->biBitCount; }
  // Colour-table entries (blue, green, red, 0) and their count.
  const uint8_t* Table() const { return m_pTable; }
  int Colours() const { return m_nColours; }
  // Row y counted from the top.
  const uint8_t* Row(int y) const;
  double XDpi() const;
  double YDpi() const;
  // Whether every table entry is a grey (no table: false).
  bool GreyTable() const;
  // The value (0..255) of pixel x of a 1-, 4- or 8-bit row, as an index.
  static int Index(const uint8_t* row, int x, int depth);

 private:
  plat::MemHandle m_hDib;
  const DibHeader* m_pHeader = nullptr;
  const uint8_t* m_pTable = nullptr;
  const uint8_t* m_pBits = nullptr;
  int m_nHeight = 0;
  int m_nColours = 0;
  size_t m_nRowBytes = 0;
};

// Forwards a libtiff message to the callback set by SetTiffMessageCallback (if any).
void ForwardTiffMessage(const char* kind, const char* module, const char* text);

}  // namespace detail
}  // namespace codec
