// TIFF files to and from packed DIBs, over libtiff.
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "device/image/codec_internal.h"
#include "device/image/image_codec.h"
#include "platform/file_read.h"

namespace codec {
namespace {

// ---------------------------------------------------------------------------------------------
// Messages

struct ReadState {
  bool failed = false;
};

void Format(char* text, size_t size, const char* fmt, va_list ap) {
  if (std::vsnprintf(text, size, fmt, ap) < 0) text[0] = '\0';
}

bool ContainsNoCase(const char* text, const char* word) {
  for (; *text; ++text) {
    size_t i = 0;
    while (word[i] && std::tolower(static_cast<unsigned char>(text[i])) == word[i]) ++i;
    if (!word[i]) return true;
  }
  return false;
}

// Every libtiff error fails the read.
int OnTiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  if (user) static_cast<ReadState*>(user)->failed = true;
  char text[512];
  Format(text, sizeof text, fmt, ap);
  detail::ForwardTiffMessage("error", module, text);
  return 1;
}

// Warnings are passed on; those that say the data ended early (a fax strip's "Premature EOF",
// libjpeg's "Premature end of JPEG file" inside a JPEG-in-TIFF strip) fail the read: the file is
// cut off, or still being written.
int OnTiffWarning(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  char text[512];
  Format(text, sizeof text, fmt, ap);
  if (user && (ContainsNoCase(text, "premature end") || ContainsNoCase(text, "premature eof"))) {
    static_cast<ReadState*>(user)->failed = true;
  }
  detail::ForwardTiffMessage("warning", module, text);
  return 1;
}

void OnGlobalTiffError(const char* module, const char* fmt, va_list ap) {
  char text[512];
  Format(text, sizeof text, fmt, ap);
  detail::ForwardTiffMessage("error", module, text);
}

void OnGlobalTiffWarning(const char* module, const char* fmt, va_list ap) {
  char text[512];
  Format(text, sizeof text, fmt, ap);
  detail::ForwardTiffMessage("warning", module, text);
}

// Messages that reach no handle of ours (libtiff's default prints to stderr).
void InstallGlobalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(OnGlobalTiffError);
    TIFFSetWarningHandler(OnGlobalTiffWarning);
  });
}

// A TIFF handle with our handlers, closed by the destructor.
class TiffHandle {
 public:
  TiffHandle() {
    InstallGlobalHandlers();
    m_pOptions = TIFFOpenOptionsAlloc();
  }
  ~TiffHandle() {
    if (m_pTiff) TIFFClose(m_pTiff);
    if (m_pOptions) TIFFOpenOptionsFree(m_pOptions);
  }
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;

  TIFFOpenOptions* Options(uint64_t maxAlloc) {
    if (!m_pOptions) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(m_pOptions, static_cast<tmsize_t>(std::min<uint64_t>(maxAlloc, TIFF_TMSIZE_T_MAX)));
    TIFFOpenOptionsSetErrorHandlerExtR(m_pOptions, OnTiffError, &state);
    TIFFOpenOptionsSetWarningHandlerExtR(m_pOptions, OnTiffWarning, &state);
    return m_pOptions;
  }
  TIFF* Get() const { return m_pTiff; }
  void Set(TIFF* tif) { m_pTiff = tif; }
  // Closes now, so that what closing writes is checked before the file counts as written.
  void Close() {
    if (m_pTiff) TIFFClose(m_pTiff);
    m_pTiff = nullptr;
  }

  ReadState state;

 private:
  TIFFOpenOptions* m_pOptions = nullptr;
  TIFF* m_pTiff = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Reading from memory

struct MemoryFile {
  const uint8_t* data;
  uint64_t size;
  uint64_t pos;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  if (n <= 0 || f->pos >= f->size) return 0;
  uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), f->size - f->pos);
  std::memcpy(buf, f->data + f->pos, static_cast<size_t>(count));
  f->pos += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t MemSeek(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return static_cast<toff_t>(-1);
  // Offsets are unsigned; a "negative" one relative to the current position or the end wraps.
  uint64_t pos = base + offset;
  if (pos < base && whence == SEEK_SET) return static_cast<toff_t>(-1);
  if (pos > (1ull << 62)) return static_cast<toff_t>(-1);
  f->pos = pos;
  return pos;
}

int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }

int MemMap(thandle_t h, void** base, toff_t* size) {
  auto* f = static_cast<MemoryFile*>(h);
  *base = const_cast<uint8_t*>(f->data);  // libtiff only reads mapped strips
  *size = f->size;
  return 1;
}

void MemUnmap(thandle_t, void*, toff_t) {}

// ---------------------------------------------------------------------------------------------
// Decoding

// What the rows of the file become.
enum class Layout {
  kDirect,     // the decoded row is the bitmap row (1, 4, 8 bits)
  kInvert,     // min-is-white grey: decoded row inverted in place
  kSwapRgb,    // 8-bit RGB: decoded row, then red and blue exchanged in place
  kGrey16,     // 16-bit grey to 8 bits (high byte, inverted for min-is-white)
  kRgb16,      // 16-bit RGB to 8 bits per sample (rounded), BGR
  kCmyk8,      // 8-bit CMYK (ink set CMYK) to BGR
  kRgba,       // anything else libtiff's RGBA interface knows
};

struct Plan {
  Layout layout = Layout::kRgba;
  int depth = 24;        // bitmap depth
  bool whiteIsZero = false;  // bilevel min-is-white: table {white, black}
  bool palette = false;
};

Plan ChoosePlan(TIFF* tif) {
  uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  uint16_t compression = COMPRESSION_NONE, inkset = INKSET_CMYK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);

  Plan plan;
  // The orientation does not matter here: the rows are decoded as stored and set upright afterwards.
  bool plain = format == SAMPLEFORMAT_UINT && (planar == PLANARCONFIG_CONTIG || spp == 1);
  if (!plain) return plan;
  if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && bps == 8 && spp == 3 &&
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) {
    // libjpeg turns the YCbCr of JPEG-in-TIFF into RGB while it decodes.
    photometric = PHOTOMETRIC_RGB;
  }
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      if (spp != 1) break;
      if (bps == 1) {
        plan = {Layout::kDirect, 1, photometric == PHOTOMETRIC_MINISWHITE, false};
      } else if (bps == 4 || bps == 8) {
        plan = {photometric == PHOTOMETRIC_MINISWHITE ? Layout::kInvert : Layout::kDirect, bps, false, false};
      } else if (bps == 16) {
        plan = {Layout::kGrey16, 8, photometric == PHOTOMETRIC_MINISWHITE, false};
      }
      break;
    case PHOTOMETRIC_PALETTE:
      if (spp == 1 && (bps == 1 || bps == 4 || bps == 8)) plan = {Layout::kDirect, bps, false, true};
      break;
    case PHOTOMETRIC_RGB:
      if (spp == 3 && bps == 8) plan = {Layout::kSwapRgb, 24, false, false};
      if (spp == 3 && bps == 16) plan = {Layout::kRgb16, 24, false, false};
      break;
    case PHOTOMETRIC_SEPARATED:
      if (spp == 4 && bps == 8 && inkset == INKSET_CMYK) plan = {Layout::kCmyk8, 24, false, false};
      break;
    default: break;
  }
  if (plan.layout == Layout::kRgba) {
    // Grey files that only libtiff's RGBA interface reads (2 or 12 bits...) stay grey.
    plan.depth = (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) ? 8 : 24;
  }
  return plan;
}

// Decoded rows top to bottom, from strips (scanline by scanline, straight into the caller's
// buffer) or from tiles (a band of tile rows at a time).
class RowSource {
 public:
  RowSource(TIFF* tif, ReadState& state, uint32_t width, uint32_t height)
      : m_pTiff(tif), m_state(state), m_nWidth(width), m_nHeight(height) {}

  bool Start(uint64_t maxBytes) {
    tmsize_t line = TIFFScanlineSize(m_pTiff);
    if (line <= 0 || m_state.failed) return false;
    m_nLineBytes = static_cast<size_t>(line);
    if (!TIFFIsTiled(m_pTiff)) return true;
    uint32_t tw = 0, th = 0;
    TIFFGetField(m_pTiff, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(m_pTiff, TIFFTAG_TILELENGTH, &th);
    tmsize_t tileBytes = TIFFTileSize(m_pTiff), tileRow = TIFFTileRowSize(m_pTiff);
    if (tw == 0 || th == 0 || tileBytes <= 0 || tileRow <= 0) return false;
    // One band of tile rows and one tile; both bounded like the bitmap itself.
    uint64_t band = static_cast<uint64_t>(m_nLineBytes) * th;
    if (band > maxBytes || static_cast<uint64_t>(tileBytes) > maxBytes) return false;
    m_nTileWidth = tw;
    m_nTileLength = th;
    m_nTileRowBytes = static_cast<size_t>(tileRow);
    try {
      m_band.resize(static_cast<size_t>(band));
      m_tile.resize(static_cast<size_t>(tileBytes));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  size_t LineBytes() const { return m_nLineBytes; }

  // Row y (called for y = 0, 1, 2...). `room` (at least LineBytes()) may receive the row; the
  // result points at the decoded row, null on failure.
  const uint8_t* Next(uint32_t y, uint8_t* room) {
    if (m_nTileLength == 0) {
      if (TIFFReadScanline(m_pTiff, room, y, 0) != 1 || m_state.failed) return nullptr;
      return room;
    }
    uint32_t inBand = y % m_nTileLength;
    if (inBand == 0 && !ReadBand(y)) return nullptr;
    return m_band.data() + inBand * m_nLineBytes;
  }

 private:
  bool ReadBand(uint32_t y0) {
    uint16_t bps = 1, spp = 1;
    TIFFGetFieldDefaulted(m_pTiff, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(m_pTiff, TIFFTAG_SAMPLESPERPIXEL, &spp);
    const uint64_t bitsPerPixel = static_cast<uint64_t>(bps) * spp;
    uint32_t rows = std::min(m_nTileLength, m_nHeight - y0);
    for (uint32_t x = 0; x < m_nWidth; x += m_nTileWidth) {
      uint32_t tile = TIFFComputeTile(m_pTiff, x, y0, 0, 0);
      tmsize_t got = TIFFReadEncodedTile(m_pTiff, tile, m_tile.data(), static_cast<tmsize_t>(m_tile.size()));
      if (got != static_cast<tmsize_t>(m_tile.size()) || m_state.failed) return false;
      // Tile widths are multiples of 16 pixels: every tile starts on a whole byte.
      size_t at = static_cast<size_t>(x * bitsPerPixel / 8);
      size_t n = std::min(m_nTileRowBytes, m_nLineBytes - at);
      for (uint32_t r = 0; r < rows; ++r) {
        std::memcpy(m_band.data() + r * m_nLineBytes + at, m_tile.data() + r * m_nTileRowBytes, n);
      }
    }
    return true;
  }

  TIFF* m_pTiff;
  ReadState& m_state;
  uint32_t m_nWidth, m_nHeight;
  size_t m_nLineBytes = 0;
  uint32_t m_nTileWidth = 0, m_nTileLength = 0;
  size_t m_nTileRowBytes = 0;
  std::vector<uint8_t> m_band, m_tile;
};

void ClearPadding(uint8_t* row, uint32_t width, int depth) {
  uint64_t bits = static_cast<uint64_t>(width) * depth;
  if (bits % 8) row[bits / 8] = static_cast<uint8_t>(row[bits / 8] & (0xFF00 >> (bits % 8)));
}

// Colour table of a palette file. Colormaps hold 16-bit values; a file whose every entry is
// below 256 wrote 8-bit values instead (as libtiff's own RGBA reading assumes too).
bool FillPalette(TIFF* tif, int depth, uint8_t* table) {
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) return false;
  int n = 1 << depth;
  bool eightBit = true;
  for (int i = 0; i < n && eightBit; ++i) eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
  int shift = eightBit ? 0 : 8;
  for (int i = 0; i < n; ++i) {
    table[4 * i] = static_cast<uint8_t>(blue[i] >> shift);
    table[4 * i + 1] = static_cast<uint8_t>(green[i] >> shift);
    table[4 * i + 2] = static_cast<uint8_t>(red[i] >> shift);
    table[4 * i + 3] = 0;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Fax-coded strips (CCITT G4, G3, modified Huffman)
//
// Decoded a whole strip per libtiff call (a call per row costs about a tenth of the decoding
// again). libtiff's fax decoder hands the runs of each row, in order, to a fill routine
// (TIFFTAG_FAXFILLFUNC) together with where that row would start in the strip's buffer of packed
// rows. Ours sets the bits in the bitmap's row instead, so no packed rows are made and copied, and
// it writes each byte once where libtiff's own routine clears and sets bits in place (most of the
// time of a page of text). The buffer (the bitmap's own block, at least a strip's size) is only an
// address here: neither libtiff's fax code nor the routine write to it.

// The strip being decoded, for the fill routine (which has no argument of its own for it).
struct FaxStrip {
  detail::DibBuilder* dib;
  uintptr_t buffer;  // what libtiff was given
  size_t lineBytes;  // libtiff's bytes of a row in that buffer
  uint32_t firstRow, rows;
  uint32_t filled;   // rows of the strip given to the routine so far
  bool misplaced;    // a row that was not the next one, or past the strip
};
thread_local FaxStrip* t_faxStrip = nullptr;

// n bytes from p set to v; short spans (most of a page of text) by a few stores, without a call.
inline void FillSpan(uint8_t* p, size_t n, uint8_t v) {
  if (n >= 16) {
    std::memset(p, v, n);
    return;
  }
  const uint64_t word = v ? ~uint64_t{0} : 0;
  if (n >= 8) {
    std::memcpy(p, &word, 8);
    std::memcpy(p + n - 8, &word, 8);
  } else if (n >= 4) {
    std::memcpy(p, &word, 4);
    std::memcpy(p + n - 4, &word, 4);
  } else if (n >= 2) {
    std::memcpy(p, &word, 2);
    std::memcpy(p + n - 2, &word, 2);
  } else if (n) {
    *p = v;
  }
}

// A row from its runs (white, black, white..., first pixel in the top bit), as libtiff's own fill
// routine makes it: a run that would pass the row's last pixel is cut there, in the runs as well
// (the decoder keeps them as the reference of the next row); bits after the runs keep what they
// hold. The bits are gathered a byte at a time and every byte is written once, so only a last
// partial byte is read.
void FillRuns(uint8_t* row, uint32_t* runs, uint32_t* erun, uint32_t lastx) {
  if ((erun - runs) & 1) *erun++ = 0;
  uint32_t x = 0;
  unsigned pending = 0;  // the bits of byte x / 8 before x
  bool black = false;
  for (uint32_t* r = runs; r < erun; ++r, black = !black) {
    uint32_t run = *r;
    if (x + run > lastx || run > lastx) run = *r = lastx - x;
    if (!run) continue;
    const uint32_t bx = x & 7;
    x += run;
    if (bx + run < 8) {
      if (black) pending |= (0xFFu >> bx) & ~(0xFFu >> (bx + run));
      continue;
    }
    uint8_t* p = row + ((x - run) >> 3);
    if (bx) {
      *p++ = static_cast<uint8_t>(pending | (black ? 0xFFu >> bx : 0));
      run -= 8 - bx;
    }
    FillSpan(p, run >> 3, black ? 0xFF : 0x00);
    pending = black ? (0xFF00u >> (run & 7)) & 0xFF : 0;
  }
  if (x & 7) {
    uint8_t* p = row + (x >> 3);
    *p = static_cast<uint8_t>((*p & (0xFFu >> (x & 7))) | pending);
  }
}

// The fill routine: the row whose place in libtiff's buffer is `at`, into the bitmap.
void FillFaxRow(unsigned char* at, uint32_t* runs, uint32_t* erun, uint32_t lastx) {
  FaxStrip* strip = t_faxStrip;
  if (!strip) return;
  const uintptr_t offset = reinterpret_cast<uintptr_t>(at) - strip->buffer;
  const uintptr_t index = offset / strip->lineBytes;
  if (offset % strip->lineBytes || index != strip->filled || index >= strip->rows ||
      (static_cast<size_t>(lastx) + 7) / 8 > strip->lineBytes) {
    strip->misplaced = true;
    return;
  }
  FillRuns(strip->dib->Row(strip->firstRow + static_cast<uint32_t>(index)), runs, erun, lastx);
  strip->filled = static_cast<uint32_t>(index) + 1;
}

// Sets t_faxStrip for the duration of one libtiff call.
class FaxStripScope {
 public:
  explicit FaxStripScope(FaxStrip* strip) { t_faxStrip = strip; }
  ~FaxStripScope() { t_faxStrip = nullptr; }
  FaxStripScope(const FaxStripScope&) = delete;
  FaxStripScope& operator=(const FaxStripScope&) = delete;
};

bool IsFax(uint16_t compression) {
  return compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTFAX3 ||
         compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW;
}

// Whether the file's rows are fax-coded strips that DecodeFaxStrips decodes into this bitmap.
bool FaxStripsFit(TIFF* tif, const Plan& plan, const detail::DibBuilder& dib, uint32_t height) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (plan.layout != Layout::kDirect || plan.depth != 1 || !IsFax(compression) || TIFFIsTiled(tif)) return false;
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  const tmsize_t line = TIFFScanlineSize(tif);
  if (line <= 0 || static_cast<size_t>(line) > dib.RowBytes() || rowsPerStrip == 0) return false;
  // libtiff is handed a buffer of a strip's size.
  return static_cast<uint64_t>(line) * std::min(rowsPerStrip, height) <= dib.PixelBytes();
}

// Every strip, a call each, straight into the bitmap's rows. A strip whose data ends (an end of
// block, or no more bytes) before its last row fails: its rows would be left unset.
bool DecodeFaxStrips(TIFF* tif, ReadState& state, detail::DibBuilder& dib, uint32_t height) {
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::min(rowsPerStrip, height);
  const auto line = static_cast<size_t>(TIFFScanlineSize(tif));
  if (!TIFFSetField(tif, TIFFTAG_FAXFILLFUNC, FillFaxRow) || state.failed) return false;
  for (uint32_t first = 0, s = 0; first < height; first += rowsPerStrip, ++s) {
    FaxStrip strip{&dib, reinterpret_cast<uintptr_t>(dib.Pixels()), line, first,
                   std::min(rowsPerStrip, height - first), 0, false};
    const auto bytes = static_cast<tmsize_t>(line * strip.rows);
    tmsize_t got;
    {
      FaxStripScope scope(&strip);
      got = TIFFReadEncodedStrip(tif, s, dib.Pixels(), bytes);
    }
    if (got != bytes || strip.misplaced || strip.filled != strip.rows || state.failed) return false;
  }
  return true;
}

bool DecodeRows(TIFF* tif, ReadState& state, const Plan& plan, detail::DibBuilder& dib, uint32_t width,
                uint32_t height, uint64_t maxBytes) {
  if (FaxStripsFit(tif, plan, dib, height)) return DecodeFaxStrips(tif, state, dib, height);
  RowSource source(tif, state, width, height);
  if (!source.Start(maxBytes)) return false;
  // A row goes straight into the bitmap when it fits there; conversions go through scratch.
  bool inPlace = plan.layout == Layout::kDirect || plan.layout == Layout::kInvert || plan.layout == Layout::kSwapRgb;
  if (inPlace && source.LineBytes() > dib.RowBytes()) return false;
  std::vector<uint8_t> scratch;
  if (!inPlace) {
    try {
      scratch.resize(source.LineBytes());
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  const size_t used = (static_cast<size_t>(width) * plan.depth + 7) / 8;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* out = dib.Row(y);
    const uint8_t* in = source.Next(y, inPlace ? out : scratch.data());
    if (!in) return false;
    switch (plan.layout) {
      case Layout::kDirect:
        if (in != out) std::memcpy(out, in, used);
        break;
      case Layout::kInvert:
        if (in != out) std::memcpy(out, in, used);
        for (size_t i = 0; i < used; ++i) out[i] = static_cast<uint8_t>(~out[i]);
        ClearPadding(out, width, plan.depth);
        break;
      case Layout::kSwapRgb:
        if (in != out) std::memcpy(out, in, used);
        for (uint8_t *p = out, *end = out + used; p < end; p += 3) std::swap(p[0], p[2]);
        break;
      case Layout::kGrey16: {
        const auto* s = reinterpret_cast<const uint16_t*>(in);
        uint8_t flip = plan.whiteIsZero ? 0xFF : 0;
        for (uint32_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>((s[x] >> 8) ^ flip);
        break;
      }
      case Layout::kRgb16: {
        const auto* s = reinterpret_cast<const uint16_t*>(in);
        for (uint32_t x = 0; x < width; ++x, s += 3) {
          out[3 * x] = static_cast<uint8_t>((s[2] + 128u) / 257u);
          out[3 * x + 1] = static_cast<uint8_t>((s[1] + 128u) / 257u);
          out[3 * x + 2] = static_cast<uint8_t>((s[0] + 128u) / 257u);
        }
        break;
      }
      case Layout::kCmyk8:
        // The same simple conversion as libtiff's RGBA interface.
        for (uint32_t x = 0; x < width; ++x, in += 4) {
          unsigned k = 255u - in[3];
          out[3 * x] = static_cast<uint8_t>(k * (255u - in[2]) / 255u);
          out[3 * x + 1] = static_cast<uint8_t>(k * (255u - in[1]) / 255u);
          out[3 * x + 2] = static_cast<uint8_t>(k * (255u - in[0]) / 255u);
        }
        break;
      case Layout::kRgba: return false;
    }
  }
  return !state.failed;
}

// Files the direct paths do not cover, through libtiff's RGBA interface (a whole-image raster,
// bottom row first like the bitmap).
bool DecodeRgba(TIFF* tif, ReadState& state, const Plan& plan, detail::DibBuilder& dib, uint32_t width,
                uint32_t height, uint64_t maxBytes) {
  char message[1024];
  if (!TIFFRGBAImageOK(tif, message)) {
    detail::ForwardTiffMessage("error", "TIFFRGBAImageOK", message);
    return false;
  }
  uint64_t rasterBytes = 4ull * width * height;
  if (rasterBytes > maxBytes || rasterBytes > SIZE_MAX) return false;
  std::vector<uint32_t> raster;
  try {
    raster.resize(static_cast<size_t>(width) * height);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The rows as stored, whatever the file's orientation says: the bitmap builder sets them upright.
  TIFFRGBAImage image;
  if (!TIFFRGBAImageBegin(&image, tif, 1, message)) {
    detail::ForwardTiffMessage("error", "TIFFRGBAImageBegin", message);
    return false;
  }
  image.orientation = ORIENTATION_TOPLEFT;
  image.req_orientation = ORIENTATION_BOTLEFT;
  const bool got = TIFFRGBAImageGet(&image, raster.data(), width, height) != 0;
  TIFFRGBAImageEnd(&image);
  if (!got || state.failed) return false;
  // The raster's bottom row comes first; the bitmap takes its rows from the top.
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t* in = raster.data() + static_cast<size_t>(height - 1 - y) * width;
    uint8_t* out = dib.Row(y);
    if (plan.depth == 8) {
      for (uint32_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(TIFFGetR(in[x]));
    } else {
      for (uint32_t x = 0; x < width; ++x) {
        out[3 * x] = static_cast<uint8_t>(TIFFGetB(in[x]));
        out[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(in[x]));
        out[3 * x + 2] = static_cast<uint8_t>(TIFFGetR(in[x]));
      }
    }
  }
  return true;
}

double DpiOf(TIFF* tif, ttag_t tag) {
  float value = 0;
  uint16_t unit = RESUNIT_INCH;
  if (!TIFFGetField(tif, tag, &value) || !(value > 0)) return 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (unit == RESUNIT_INCH) return value;
  if (unit == RESUNIT_CENTIMETER) return value * 2.54;
  return 0;
}

plat::MemHandle ReadTiffImpl(const void* data, size_t size, uint64_t maxBytes, int turnsRight, ReadFailure& why) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  why = ReadFailure::kNotImage;
  if (!bytes || size < 8) return nullptr;
  bool little = bytes[0] == 'I' && bytes[1] == 'I', big = bytes[0] == 'M' && bytes[1] == 'M';
  if (!little && !big) return nullptr;
  unsigned version = little ? bytes[2] | bytes[3] << 8 : bytes[2] << 8 | bytes[3];
  if (version != 42) return nullptr;  // 43 is BigTIFF: refused before libtiff sees it
  why = ReadFailure::kDamaged;

  MemoryFile file{bytes, size, 0};
  TiffHandle handle;
  TIFFOpenOptions* options = handle.Options(maxBytes);
  if (!options) return nullptr;
  handle.Set(TIFFClientOpenExt("memory", "r", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                               MemUnmap, options));
  TIFF* tif = handle.Get();
  if (!tif || handle.state.failed) return nullptr;

  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
    return nullptr;
  }
  uint16_t photometric = 0;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return nullptr;
  Plan plan = ChoosePlan(tif);
  if (handle.state.failed) return nullptr;
  if (detail::DibBytesFor(width, height, plan.depth) > std::min<uint64_t>(maxBytes, kMaxDibBytes)) {
    why = ReadFailure::kTooLarge;
    return nullptr;
  }
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  const detail::Upright upright = detail::UprightFor(orientation);
  detail::DibBuilder dib;
  if (!dib.Create(width, height, plan.depth, maxBytes, upright.turnsRight + turnsRight, upright.mirror)) {
    if (dib.OutOfMemory()) why = ReadFailure::kLowMemory;
    return nullptr;
  }
  if (plan.palette && !FillPalette(tif, plan.depth, dib.Table())) return nullptr;
  if (plan.whiteIsZero && plan.depth == 1) {
    // Bit value 0 is white: the table says so, the pixels stay as they are.
    uint8_t* t = dib.Table();
    std::memset(t, 255, 3);
    std::memset(t + 4, 0, 3);
  }
  bool ok = plan.layout == Layout::kRgba ? DecodeRgba(tif, handle.state, plan, dib, width, height, maxBytes)
                                         : DecodeRows(tif, handle.state, plan, dib, width, height, maxBytes);
  if (!ok || handle.state.failed) return nullptr;
  dib.SetResolution(DpiOf(tif, TIFFTAG_XRESOLUTION), DpiOf(tif, TIFFTAG_YRESOLUTION));
  why = ReadFailure::kNone;
  return dib.Release();
}

// ---------------------------------------------------------------------------------------------
// Writing

// The output file of a writer: opened by us (shared with no one on Windows), written by libtiff.
struct FileSink {
  std::FILE* file;
  bool failed;
};

int64_t Tell64(std::FILE* f) {
#ifdef _WIN32
  return _ftelli64(f);
#else
  return ftello(f);
#endif
}

int Seek64(std::FILE* f, int64_t offset, int whence) {
#ifdef _WIN32
  return _fseeki64(f, offset, whence);
#else
  return fseeko(f, static_cast<off_t>(offset), whence);
#endif
}

tmsize_t SinkRead(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<FileSink*>(h);
  return n <= 0 ? 0 : static_cast<tmsize_t>(std::fread(buf, 1, static_cast<size_t>(n), s->file));
}

tmsize_t SinkWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<FileSink*>(h);
  if (n <= 0) return 0;
  size_t done = std::fwrite(buf, 1, static_cast<size_t>(n), s->file);
  if (done != static_cast<size_t>(n)) s->failed = true;
  return static_cast<tmsize_t>(done);
}

toff_t SinkSeek(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<FileSink*>(h);
  if (Seek64(s->file, static_cast<int64_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
  int64_t at = Tell64(s->file);
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

int SinkClose(thandle_t h) {
  auto* s = static_cast<FileSink*>(h);
  if (!s->file) return 0;
  if (std::fclose(s->file) != 0) s->failed = true;
  s->file = nullptr;
  return 0;
}

toff_t SinkSize(thandle_t h) {
  auto* s = static_cast<FileSink*>(h);
  int64_t at = Tell64(s->file);
  if (at < 0 || Seek64(s->file, 0, SEEK_END) != 0) return 0;
  int64_t end = Tell64(s->file);
  Seek64(s->file, at, SEEK_SET);
  return end < 0 ? 0 : static_cast<toff_t>(end);
}

int SinkMap(thandle_t, void**, toff_t*) { return 0; }
void SinkUnmap(thandle_t, void*, toff_t) {}

// Whether a table is exactly the grey ramp i * 255 / (n - 1), rising or (descending) falling.
bool IsRamp(const uint8_t* table, int n, bool descending) {
  if (n < 2) return false;
  for (int i = 0; i < n; ++i) {
    int v = (descending ? n - 1 - i : i) * 255 / (n - 1);
    const uint8_t* e = table + 4 * i;
    if (e[0] != v || e[1] != v || e[2] != v) return false;
  }
  return true;
}

int Luminance(const uint8_t* e) { return 299 * e[2] + 587 * e[1] + 114 * e[0]; }

bool WriteTiffImpl(plat::MemHandle dibHandle, const std::string& path) {
  detail::DibSource dib(dibHandle);
  if (!dib.Ok() || dib.Width() <= 0 || dib.Height() <= 0) return false;
  const int depth = dib.Depth();
  const uint32_t width = static_cast<uint32_t>(dib.Width());
  const int colours = dib.Colours();
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24) return false;
  if (depth <= 8 && colours < 1) return false;

  // How the rows are written: bits as they are or inverted, and the tags that describe them.
  uint16_t photometric = PHOTOMETRIC_RGB, compression = COMPRESSION_LZW;
  bool invert = false;
  std::vector<uint16_t> map[3];
  if (depth == 1) {
    // Fax readers expect min-is-white: bit 1 black. A table whose entry 0 is the darker one
    // (the usual {black, white}) is written with inverted bits.
    compression = COMPRESSION_CCITTFAX4;
    photometric = PHOTOMETRIC_MINISWHITE;
    const uint8_t* t = dib.Table();
    invert = colours >= 2 && Luminance(t) < Luminance(t + 4);
  } else if (depth <= 8 && (IsRamp(dib.Table(), colours, false) || IsRamp(dib.Table(), colours, true)) &&
             colours == (1 << depth)) {
    photometric = PHOTOMETRIC_MINISBLACK;
    invert = IsRamp(dib.Table(), colours, true);
  } else if (depth <= 8) {
    photometric = PHOTOMETRIC_PALETTE;
    for (auto& m : map) m.assign(static_cast<size_t>(1) << depth, 0);
    for (int i = 0; i < colours && i < (1 << depth); ++i) {
      const uint8_t* e = dib.Table() + 4 * i;
      map[0][i] = static_cast<uint16_t>(e[2] * 257);
      map[1][i] = static_cast<uint16_t>(e[1] * 257);
      map[2][i] = static_cast<uint16_t>(e[0] * 257);
    }
  }

  FileSink sink{plat::OpenExclusiveWrite(path), false};
  if (!sink.file) return false;
  TiffHandle handle;
  TIFFOpenOptions* options = handle.Options(kMaxDibBytes);
  handle.Set(options ? TIFFClientOpenExt(path.c_str(), "w", &sink, SinkRead, SinkWrite, SinkSeek, SinkClose,
                                         SinkSize, SinkMap, SinkUnmap, options)
                     : nullptr);
  if (!handle.Get()) SinkClose(&sink);
  TIFF* tif = handle.Get();
  bool ok = tif != nullptr;
  if (ok) {
    const uint16_t spp = depth == 24 ? 3 : 1, bps = depth == 24 ? 8 : static_cast<uint16_t>(depth);
    ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(dib.Height())) &&
         TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp) &&
         TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
         TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
         TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) && TIFFSetField(tif, TIFFTAG_COMPRESSION, compression) &&
         TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
         TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(dib.XDpi())) &&
         TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(dib.YDpi()));
    if (ok && photometric == PHOTOMETRIC_PALETTE) {
      ok = TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
    if (ok) {
      uint32_t rowsPerStrip = compression == COMPRESSION_CCITTFAX4 ? static_cast<uint32_t>(dib.Height())
                                                                   : TIFFDefaultStripSize(tif, 0);
      ok = TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    }
  }
  if (ok) {
    const size_t used = (static_cast<size_t>(width) * depth + 7) / 8;
    std::vector<uint8_t> row(used + 4);
    for (int y = 0; ok && y < dib.Height(); ++y) {
      const uint8_t* src = dib.Row(y);
      if (depth == 24) {
        for (size_t i = 0; i < used; i += 3) {
          row[i] = src[i + 2];
          row[i + 1] = src[i + 1];
          row[i + 2] = src[i];
        }
      } else if (invert) {
        for (size_t i = 0; i < used; ++i) row[i] = static_cast<uint8_t>(~src[i]);
      } else {
        std::memcpy(row.data(), src, used);
      }
      ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
    }
  }
  if (ok) ok = TIFFFlush(tif) == 1;  // writes the directory
  handle.Close();
  ok = ok && !handle.state.failed && !sink.failed;
  if (!ok) std::remove(path.c_str());
  return ok;
}

}  // namespace

plat::MemHandle ReadTiffMemory(const void* data, size_t size, uint64_t maxDibBytes, int turnsRight,
                               ReadFailure* why) {
  ReadFailure failure = ReadFailure::kDamaged;
  plat::MemHandle h = nullptr;
  try {
    h = ReadTiffImpl(data, size, maxDibBytes, turnsRight, failure);
  } catch (...) {
    h = nullptr;
  }
  if (why) *why = h ? ReadFailure::kNone : failure;
  return h;
}

bool WriteTiff(plat::MemHandle dib, const std::string& path) {
  try {
    return WriteTiffImpl(dib, path);
  } catch (...) {
    return false;
  }
}

}  // namespace codec
