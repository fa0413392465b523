/*
 * Loads whole page files and passes their bytes to the TIFF or JPEG decoder, and supplies the
 * classes that build a DIB row by row and read one back. DibBuilder runs in order: Create
 * allocates and locks the bitmap, the decoder fills rows, SetResolution writes the header, and
 * Release hands the finished handle over. Quarter turns go through a small band buffer that is
 * rotated into the bitmap piece by piece; half turns and unturned mirroring happen in place in
 * Release. DibSource keeps an existing bitmap locked while its rows and colour table are read.
 */
#include "device/image/image_codec.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "device/image/codec_internal.h"
#include "device/image/dib_pixels.h"
#include "platform/file_read.h"
#include "platform/paths.h"

namespace codec {
namespace {
// Atomic so that the callback can be replaced while another thread is decoding.
std::atomic<MessageFunction> g_tiffMessages{nullptr};
}  // namespace

void SetTiffMessageCallback(MessageFunction fn) { g_tiffMessages.store(fn); }

plat::MemHandle ReadTiff(const std::string& path, int /*flags*/) {
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(path, bytes, kMaxFileBytes)) return nullptr;
  return ReadTiffMemory(bytes.data(), bytes.size());
}

plat::MemHandle ReadJpeg(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(path, bytes, kMaxFileBytes)) return nullptr;
  return ReadJpegMemory(bytes.data(), bytes.size());
}

std::string FindPageFile(const std::string& base) {
  for (const char* ext : {".tif", ".jpg"}) {
    if (plat::FileExists(base + ext)) return base + ext;
  }
  return std::string();
}

plat::MemHandle ReadPageFile(const std::string& file, int turnsRight, ReadFailure* why) {
  // The match is case-sensitive, and a name with any other ending goes to the JPEG reader.
  bool tiff = file.size() >= 4 && file.compare(file.size() - 4, 4, ".tif") == 0;
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(file, bytes, kMaxFileBytes)) {
    uint64_t size = 0;
    // The failed read gives no reason, so the size is asked for separately; a missing or
    // unreadable file is reported as damaged.
    if (why) *why = plat::FileSize(file, size) && size > kMaxFileBytes ? ReadFailure::kTooLarge : ReadFailure::kDamaged;
    return nullptr;
  }
  return tiff ? ReadTiffMemory(bytes.data(), bytes.size(), kMaxDibBytes, turnsRight, why)
              : ReadJpegMemory(bytes.data(), bytes.size(), kMaxDibBytes, turnsRight, why);
}

namespace detail {

void ForwardTiffMessage(const char* kind, const char* module, const char* text) {
  // One load serves both the null test and the call, so a callback cleared in between cannot turn
  // this into a call through null.
  if (MessageFunction fn = g_tiffMessages.load()) fn("libtiff %s: %s: %s\n", kind, module ? module : "-", text);
}

// UINT64_MAX marks impossible dimensions, so a caller's comparison with its limit refuses them
// too. Rows are padded to 4 bytes: 33 pixels of 1 bit give (33 + 31) / 32 * 4 = 8 bytes, and the
// table adds 4 << 1 = 8.
uint64_t DibBytesFor(uint64_t width, uint64_t height, int depth) {
  if (width == 0 || height == 0 || width > static_cast<uint64_t>(dibdetail::kMaxDimension) ||
      height > static_cast<uint64_t>(dibdetail::kMaxDimension) || depth <= 0 || depth > 64) {
    return UINT64_MAX;
  }
  // At most 2^20 x 64 bits per row and 2^20 rows: no product below overflows.
  uint64_t rowBytes = (width * static_cast<uint64_t>(depth) + 31) / 32 * 4;
  uint64_t table = depth <= 8 ? 4ull << depth : 0;
  return sizeof(DibHeader) + table + rowBytes * height;
}

// Frees a bitmap that was not released, such as that of a failed decode; Release clears the handle
// first.
DibBuilder::~DibBuilder() {
  if (!m_hDib) return;
  plat::MemUnlock(m_hDib);
  FreeGlobal(m_hDib);
}

// The mirror swaps left and right before the clockwise turns, and with quarter turns that order
// matters. Orientation 5: mirroring puts the first column on the right, then three right turns
// bring it to the top and the first row to the left.
Upright UprightFor(int orientation) {
  switch (orientation) {
    case 2: return {true, 0};   // first row at the top, first column on the right
    case 3: return {false, 2};  // first row at the bottom, first column on the right
    case 4: return {true, 2};   // first row at the bottom, first column on the left
    case 5: return {true, 3};   // first row on the left, first column at the top
    case 6: return {false, 1};  // first row on the right, first column at the top
    case 7: return {true, 1};   // first row on the right, first column at the bottom
    case 8: return {false, 3};  // first row on the left, first column at the bottom
    default: return {};
  }
}

bool DibBuilder::Create(uint32_t width, uint32_t height, int depth, uint64_t maxBytes, int turnsRight, bool mirror) {
  uint64_t bytes = DibBytesFor(width, height, depth);
  if (bytes > maxBytes || bytes > kMaxDibBytes) return false;
  // Reduces any sum of turns to 0..3, negative ones included: -1 becomes 3 and 5 becomes 1.
  m_nTurns = turnsRight & 3;
  m_bMirror = mirror;
  const bool quarter = m_nTurns == 1 || m_nTurns == 3;
  // A quarter-turned bitmap has the sizes exchanged; its bytes differ only by the row padding.
  const uint32_t dibWidth = quarter ? height : width, dibHeight = quarter ? width : height;
  // The padding can matter: at 1 bit, 1000 x 8 pixels need 128 * 8 = 1024 row bytes, but turned to
  // 8 x 1000 they need 4 * 1000 = 4000.
  if (quarter && DibBytesFor(dibWidth, dibHeight, depth) > std::min(maxBytes, kMaxDibBytes)) return false;
  m_nWidth = width;
  m_nHeight = height;
  m_nDepth = depth;
  m_nRowBytes = DibRowBytes(depth, static_cast<int>(width));
  m_nTurnedRowBytes = DibRowBytes(depth, static_cast<int>(dibWidth));
  m_bBanded = quarter;
  if (m_bBanded) {
    try {
      m_band.resize(m_nRowBytes * std::min(height, kBandRows));
    } catch (const std::bad_alloc&) {
      // Tells a shortage of memory apart from a refused size, which also returns false.
      m_bOutOfMemory = true;
      return false;
    }
  }
  m_hDib = AllocDib(depth, static_cast<int>(dibWidth), static_cast<int>(dibHeight), depth <= 8 ? 1 : -1);
  auto* block = m_hDib ? static_cast<uint8_t*>(plat::MemLock(m_hDib)) : nullptr;
  if (!block) {
    if (m_hDib) FreeGlobal(m_hDib);
    m_hDib = nullptr;
    m_bOutOfMemory = true;
    return false;
  }
  m_pHeader = reinterpret_cast<DibHeader*>(block);
  m_pTable = block + m_pHeader->biSize;
  m_pBits = block + DibBitsOffset(*m_pHeader);
  return true;
}

uint32_t DibBuilder::BandEnd(uint32_t y) const {
  if (!m_bBanded) return m_nHeight;
  // The bands fill whole words of the turned rows from where those rows start: clockwise the
  // image's bottom row becomes their first column, so the bands are counted from the bottom.
  if (m_nTurns == 1) return m_nHeight - (m_nHeight - 1 - y) / kBandRows * kBandRows;
  return std::min(m_nHeight, (y / kBandRows + 1) * kBandRows);
}

void DibBuilder::NextBand(uint32_t y) {
  // The finished band must be turned before its buffer is reused for the next one.
  TurnBand();
  m_nBandEnd = BandEnd(y);
  if (m_nTurns == 1) {
    m_nBandStart = m_nBandEnd > kBandRows ? m_nBandEnd - kBandRows : 0;
  } else {
    m_nBandStart = y / kBandRows * kBandRows;
  }
}

void DibBuilder::TurnBand() {
  if (m_nBandEnd <= m_nBandStart) return;
  const uint32_t rows = m_nBandEnd - m_nBandStart;
  // Clockwise, image row y becomes bitmap column height-1-y; counter-clockwise, column y.
  const uint32_t column = m_nTurns == 1 ? m_nHeight - m_nBandEnd : m_nBandStart;
  const size_t offset = static_cast<size_t>(column) * static_cast<size_t>(m_nDepth) / 8;
  if (m_bMirror) {
    // Mirroring has to precede the turn: afterwards these rows are columns, and reversing rows
    // would flip the wrong axis.
    for (uint32_t r = 0; r < rows; ++r) {
      dibdetail::MirrorRow(m_band.data() + r * m_nRowBytes, static_cast<int>(m_nWidth), m_nDepth);
    }
  }
  dibdetail::RotatePlane(m_band.data(), m_nRowBytes, static_cast<int>(m_nWidth), static_cast<int>(rows),
                         m_pBits + offset, m_nTurnedRowBytes, m_nDepth, m_nTurns);
  // Marks the band as empty, so a second call does not turn it again.
  m_nBandStart = m_nBandEnd;
}

// Call between Create and Release, while the header pointer and the turns are set. Values out of
// range, NaN included, are stored as 0.
void DibBuilder::SetResolution(double xDpi, double yDpi) {
  if (m_nTurns == 1 || m_nTurns == 3) std::swap(xDpi, yDpi);
  m_pHeader->biXPelsPerMeter = xDpi > 0 && xDpi < 1e6 ? PelsPerMeterFromDpi(xDpi) : 0;
  m_pHeader->biYPelsPerMeter = yDpi > 0 && yDpi < 1e6 ? PelsPerMeterFromDpi(yDpi) : 0;
}

// The caller takes ownership of the unlocked handle. A banded bitmap still has its last band
// waiting in the buffer, so it is turned here.
plat::MemHandle DibBuilder::Release() {
  plat::MemHandle h = m_hDib;
  if (!h) return nullptr;
  if (m_bBanded) {
    TurnBand();
  } else {
    if (m_bMirror) {
      for (uint32_t y = 0; y < m_nHeight; ++y) {
        dibdetail::MirrorRow(m_pBits + static_cast<size_t>(y) * m_nRowBytes, static_cast<int>(m_nWidth), m_nDepth);
      }
    }
    if (m_nTurns == 2) {
      dibdetail::HalfTurn(m_pBits, m_nRowBytes, static_cast<int>(m_nWidth), static_cast<int>(m_nHeight), m_nDepth);
    }
  }
  plat::MemUnlock(h);
  m_hDib = nullptr;
  m_pHeader = nullptr;
  return h;
}

DibSource::DibSource(plat::MemHandle h) : m_hDib(h) {
  auto* block = h ? static_cast<const uint8_t*>(plat::MemLock(h)) : nullptr;
  if (!block) return;
  if (!DibLayoutOk(block, plat::MemSize(h))) {
    // Unlocked here because the destructor unlocks only when the header pointer was set.
    plat::MemUnlock(h);
    return;
  }
  m_pHeader = reinterpret_cast<const DibHeader*>(block);
  m_nHeight = m_pHeader->biHeight < 0 ? -m_pHeader->biHeight : m_pHeader->biHeight;
  m_nColours = static_cast<int>(DibColorCount(*m_pHeader));
  m_pBits = block + DibBitsOffset(*m_pHeader);
  // Located backwards from the pixels: the table's 4-byte entries end where the rows begin.
  m_pTable = m_nColours ? m_pBits - 4 * static_cast<size_t>(m_nColours) : nullptr;
  m_nRowBytes = DibRowBytes(m_pHeader->biBitCount, m_pHeader->biWidth);
}

DibSource::~DibSource() {
  if (m_pHeader) plat::MemUnlock(m_hDib);
}

// y counts from the top of the image. A positive height means the bottom row is stored first, so
// with 10 rows y = 0 reads stored row 9.
const uint8_t* DibSource::Row(int y) const {
  size_t row = m_pHeader->biHeight > 0 ? static_cast<size_t>(m_nHeight - 1 - y) : static_cast<size_t>(y);
  return m_pBits + row * m_nRowBytes;
}

double DibSource::XDpi() const { return DpiFromPelsPerMeter(m_pHeader->biXPelsPerMeter); }
double DibSource::YDpi() const { return DpiFromPelsPerMeter(m_pHeader->biYPelsPerMeter); }

// True when the three colour bytes of every entry are equal, in any order of shades; the JPEG
// writer then takes the first byte alone as the grey value.
bool DibSource::GreyTable() const {
  if (!m_pTable) return false;
  for (int i = 0; i < m_nColours; ++i) {
    const uint8_t* e = m_pTable + 4 * i;
    if (e[0] != e[1] || e[1] != e[2]) return false;
  }
  return true;
}

// The leftmost pixel sits in the highest bits: at 1 bit, x = 10 reads byte 1 shifted right by 5.
// The result may lie beyond the colour table, so callers compare it with Colours().
int DibSource::Index(const uint8_t* row, int x, int depth) {
  switch (depth) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    default: return row[x];
  }
}

}  // namespace detail
}  // namespace codec
