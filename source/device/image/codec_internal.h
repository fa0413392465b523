// Pieces shared by the TIFF and JPEG halves of the image codecs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/image/dib.h"
#include "platform/global_memory.h"

namespace codec {
namespace detail {

// A bitmap being filled by a decoder: bottom-up, BI_RGB, locked while it is filled. Freed by the
// destructor unless Release() handed it on.
//
// The bitmap may be turned while it is filled (turnsRight quarter turns clockwise). For a quarter
// turn the decoder's rows go into a band of kBandRows rows, and each full band is turned into its
// columns of the bitmap: the page never exists twice. Rows must then be filled from the top down,
// and only the rows of the current band are at hand (BandEnd).
class DibBuilder {
 public:
  // Rows of a band: a multiple of 32, so that every band but the one at the end of the turned
  // rows fills whole 32-bit words of 1-bit rows; 256, the band of the fastest 1-bit turn.
  static constexpr uint32_t kBandRows = 256;

  DibBuilder() = default;
  DibBuilder(const DibBuilder&) = delete;
  DibBuilder& operator=(const DibBuilder&) = delete;
  ~DibBuilder();

  // depth 1, 4, 8 (with a grey ramp: 0 black) or 24; width and height are the image's as decoded.
  // With mirror every decoded row is reversed before the turn. False when the bitmap would be
  // larger than maxBytes (or its sizes overflow) or memory runs out.
  bool Create(uint32_t width, uint32_t height, int depth, uint64_t maxBytes, int turnsRight = 0, bool mirror = false);
  // Whether Create failed because the bitmap's memory could not be had (not for its size).
  bool OutOfMemory() const { return m_bOutOfMemory; }
  // Row y counted from the top of the decoded image. A quarter-turned bitmap takes its rows in
  // order: asking for a row past the current band turns that band into the bitmap.
  uint8_t* Row(uint32_t y) {
    if (!m_bBanded) return m_pBits + static_cast<size_t>(m_nHeight - 1 - y) * m_nRowBytes;
    if (y >= m_nBandEnd || y < m_nBandStart) NextBand(y);
    return m_band.data() + static_cast<size_t>(m_nBandEnd - 1 - y) * m_nRowBytes;
  }
  // The first row after the band that holds row y (the height when the bitmap is not banded).
  uint32_t BandEnd(uint32_t y) const;
  uint8_t* Table() const { return m_pTable; }
  // The bitmap's pixel bytes, as it will be handed on (turned, when it is turned while filled).
  uint8_t* Pixels() const { return m_pBits; }
  size_t PixelBytes() const { return m_pHeader ? m_pHeader->biSizeImage : 0; }
  // Bytes of a decoded row (with its padding to 4 bytes).
  size_t RowBytes() const { return m_nRowBytes; }
  // The decoded image's resolution (exchanged in a quarter-turned bitmap).
  void SetResolution(double xDpi, double yDpi);
  // Finishes the turn, unlocks the bitmap and gives it to the caller.
  plat::MemHandle Release();

 private:
  void NextBand(uint32_t y);
  void TurnBand();

  plat::MemHandle m_hDib = nullptr;
  bool m_bOutOfMemory = false;
  DibHeader* m_pHeader = nullptr;
  uint8_t* m_pTable = nullptr;
  uint8_t* m_pBits = nullptr;
  uint32_t m_nWidth = 0;
  uint32_t m_nHeight = 0;
  int m_nDepth = 0;
  int m_nTurns = 0;
  bool m_bMirror = false;
  size_t m_nRowBytes = 0;      // of a decoded row
  size_t m_nTurnedRowBytes = 0;  // of a bitmap row when banded
  bool m_bBanded = false;
  std::vector<uint8_t> m_band;  // decoded rows of the band, bottom-up like the bitmap
  uint32_t m_nBandStart = 0, m_nBandEnd = 0;
};

// What sets a stored image upright, by the orientation of TIFF and EXIF (1 to 8: where the stored
// first row and first column belong): its rows mirrored, then turned clockwise by quarter turns.
// Any other value is taken as 1, upright already.
struct Upright {
  bool mirror = false;
  int turnsRight = 0;
};
Upright UprightFor(int orientation);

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
