/*
 * Keeps packed device-independent bitmaps in global memory blocks and shares them between CDib
 * objects by counting references. A registry under a mutex maps each handle to its count; the last
 * DibRelease drops the entry and frees the block. CDib holds one reference, checks the block's
 * layout when it locks it, and caches pointers and sizes until Unlock. Copying a CDib shares the
 * block, and MakeUnique gives the object its own copy before Detach or an in-place half turn. The
 * free functions compute sizes in 64 bits, so that the limit checks see the true totals.
 */
#include "device/image/dib.h"
#include "device/image/dib_reserve.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "device/image/dib_pixels.h"
#include "device/image/image_codec.h"
#include "platform/file_read.h"
#include "support/log.h"

// ---------------------------------------------------------------------------------------------
// Handle registry

namespace {
// Never destroyed: bitmaps held by objects with static lifetime (the application object) are
// released while the library's statics are being destroyed, possibly after these would be.
std::mutex& RegistryLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
// An entry exists while its count is at least 1; a handle without an entry is not owned here.
std::map<plat::MemHandle, int>& Registry() {
  static auto* refs = new std::map<plat::MemHandle, int>;
  return *refs;
}
}  // namespace

// The first reference to an unknown handle creates its entry with count 1. From then on the
// registry owns the block, and the last DibRelease frees it.
void DibAddRef(plat::MemHandle h) {
  if (!h) return;
  std::lock_guard<std::mutex> lock(RegistryLock());
  ++Registry()[h];
}

void DibRelease(plat::MemHandle h) {
  if (!h) return;
  {
    std::lock_guard<std::mutex> lock(RegistryLock());
    auto it = Registry().find(h);
    if (it == Registry().end()) return;  // not ours: never freed here
    if (it->second > 1) {
      --it->second;
      return;
    }
    // The entry goes before the block is freed: once freed, the same handle value could come back
    // from a new allocation and must not find an old count. Freeing and logging run outside the
    // lock.
    Registry().erase(it);
  }
  FreeGlobal(h);
  LogMessage("DIB(%s) - Freed\n", FormatHandle(h).c_str());
}

int DibRefCount(plat::MemHandle h) {
  if (!h) return 0;
  std::lock_guard<std::mutex> lock(RegistryLock());
  auto it = Registry().find(h);
  return it == Registry().end() ? 0 : it->second;
}

// Ends ownership without freeing the block. It refuses unless exactly one reference is left,
// because other holders would still rely on the registry.
bool DibForget(plat::MemHandle h) {
  if (!h) return false;
  std::lock_guard<std::mutex> lock(RegistryLock());
  auto it = Registry().find(h);
  if (it == Registry().end() || it->second != 1) return false;
  Registry().erase(it);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Global memory

plat::MemHandle AllocGlobal(size_t bytes) {
  // A block made ready in advance while a job runs, else a fresh one.
  if (plat::MemHandle ready = dibreserve::Take(bytes)) return ready;
  return plat::MemAlloc(bytes);
}

void FreeGlobal(plat::MemHandle h) {
  // A block that cannot be locked is not a live block of ours: it is left alone.
  if (!h || !plat::MemLock(h)) return;
  plat::MemUnlock(h);
  plat::MemFree(h);
}

// Copies the whole block, whatever it holds. The copy is not registered, so the caller must attach
// or free it. Null, empty or unlockable blocks and failed allocations give null.
plat::MemHandle CopyGlobal(plat::MemHandle h) {
  if (!h) return nullptr;
  size_t size = plat::MemSize(h);
  if (size == 0) return nullptr;
  const void* src = plat::MemLock(h);
  if (!src) return nullptr;
  plat::MemHandle copy = plat::MemAlloc(size);
  void* dest = copy ? plat::MemLock(copy) : nullptr;
  if (dest) {
    std::memcpy(dest, src, size);
    plat::MemUnlock(copy);
  } else if (copy) {
    plat::MemFree(copy);
    copy = nullptr;
  }
  plat::MemUnlock(h);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// Layout

namespace {
uint64_t RowBytes64(int bitCount, int width) {
  if (bitCount <= 0 || width < 0) return 0;
  // Rows are padded to 32-bit words: 33 pixels of 1 bit give (33 + 31) / 32 * 4 = 8 bytes.
  return (static_cast<uint64_t>(bitCount) * static_cast<uint64_t>(width) + 31) / 32 * 4;
}

uint64_t BitsOffset64(const DibHeader& h) {
  // The three masks follow a plain header as 12 extra bytes; a longer header already counts them
  // in biSize.
  uint64_t masks = (h.biCompression == kBiBitfields && h.biSize == sizeof(DibHeader)) ? 12 : 0;
  return static_cast<uint64_t>(h.biSize) + masks + 4ull * DibColorCount(h);
}

bool DepthAllowed(int depth) {
  switch (depth) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: case 48: case 64: return true;
    default: return false;
  }
}
}  // namespace

// Returns 0 for an impossible depth, a negative width or a row above INT32_MAX bytes, so 0 can
// also mean failure.
size_t DibRowBytes(int bitCount, int width) {
  uint64_t bytes = RowBytes64(bitCount, width);
  return bytes > static_cast<uint64_t>(INT32_MAX) ? 0 : static_cast<size_t>(bytes);
}

uint32_t DibColorCount(const DibHeader& h) {
  // A non-zero biClrUsed wins at any depth, even for 24-bit images. It is taken as it stands;
  // DibLayoutOk is what limits it.
  if (h.biClrUsed != 0) return h.biClrUsed;
  if (h.biBitCount >= 1 && h.biBitCount <= 8) return 1u << h.biBitCount;
  return 0;
}

size_t DibBitsOffset(const DibHeader& h) {
  uint64_t offset = BitsOffset64(h);
  return offset > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(offset);
}

bool DibLayoutOk(const void* block, size_t blockSize) {
  if (!block || blockSize < sizeof(DibHeader)) return false;
  DibHeader h;
  std::memcpy(&h, block, sizeof h);
  if (h.biSize < sizeof(DibHeader) || h.biSize > blockSize) return false;
  // Bounding the height on both sides lets Lock negate a top-down height, and keeps the size
  // products below within 64 bits.
  if (!DepthAllowed(h.biBitCount) || h.biWidth < 0 || h.biWidth > dibdetail::kMaxDimension ||
      h.biHeight < -dibdetail::kMaxDimension || h.biHeight > dibdetail::kMaxDimension) {
    return false;
  }
  if (h.biCompression != kBiRgb &&
      !(h.biCompression == kBiBitfields && (h.biBitCount == 16 || h.biBitCount == 32))) {
    return false;
  }
  uint32_t maxColours = h.biBitCount <= 8 ? (1u << h.biBitCount) : 256u;
  if (h.biClrUsed > maxColours) return false;
  uint64_t rows = RowBytes64(h.biBitCount, h.biWidth) * static_cast<uint64_t>(std::abs(static_cast<int64_t>(h.biHeight)));
  // Header, masks, table and rows must fit the block; spare bytes at the end are accepted. With a
  // 40-byte header, 100 x 10 pixels at 24 bits need 40 + 300 * 10 = 3040 bytes.
  return BitsOffset64(h) + rows <= blockSize;
}

double DpiFromPelsPerMeter(int32_t pelsPerMeter) {
  double dpi = pelsPerMeter * 0.0254;
  // 11811 pels per metre is 299.9994 dpi: values that close to a multiple of 50 mean that multiple.
  double multiple = std::floor(dpi / 50.0 + 0.5) * 50.0;
  // 7874 pels per metre is 199.9996 dpi and becomes 200, while 3780 is 96.012, too far from 100,
  // and stays. Zero stays zero.
  if (std::fabs(dpi - multiple) < dpi * 0.001) return multiple;
  return dpi;
}

int32_t PelsPerMeterFromDpi(double dpi) { return static_cast<int32_t>(dpi / 0.0254 + 0.5); }

// ---------------------------------------------------------------------------------------------
// Allocation

plat::MemHandle AllocDib(int bitDepth, int width, int height, int tableKind) {
  // Depths without a case are replaced: 2 becomes 4, 12 becomes 24, and 64 also becomes 24. The
  // header records the depth actually used.
  int depth = bitDepth == 15 ? 16 : bitDepth;
  switch (depth) {
    case 1: case 4: case 8: case 16: case 24: case 32: case 48: break;
    default: depth = depth <= 4 ? 4 : depth <= 8 ? 8 : 24; break;
  }
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width > dibdetail::kMaxDimension || height > dibdetail::kMaxDimension) return nullptr;
  uint64_t rowBytes = RowBytes64(depth, width);
  // 16-bit images store three masks here instead of a table. Others up to 8 bits get a full table:
  // 8 bytes for 1 bit, 1024 for 8 bits.
  uint64_t table = depth == 16 ? 12 : depth > 8 ? 0 : 4ull << depth;
  uint64_t total = sizeof(DibHeader) + table + rowBytes * static_cast<uint64_t>(height);
  if (total > codec::kMaxDibBytes || total > SIZE_MAX) return nullptr;

  plat::MemHandle h = AllocGlobal(static_cast<size_t>(total));
  auto* block = h ? static_cast<uint8_t*>(plat::MemLock(h)) : nullptr;
  if (!block) {
    if (h) plat::MemFree(h);
    return nullptr;
  }
  DibHeader hdr = {};
  hdr.biSize = sizeof(DibHeader);
  hdr.biWidth = width;
  hdr.biHeight = height;
  hdr.biPlanes = 1;
  hdr.biBitCount = static_cast<uint16_t>(depth);
  hdr.biCompression = depth == 16 ? kBiBitfields : kBiRgb;
  hdr.biSizeImage = static_cast<uint32_t>(rowBytes * static_cast<uint64_t>(height));
  std::memcpy(block, &hdr, sizeof hdr);
  uint8_t* table0 = block + sizeof hdr;
  if (depth == 16) {
    // Red, green and blue masks of the 5-6-5 layout.
    const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(table0, masks, sizeof masks);
  }
  if (tableKind < 0) {
    tableKind = depth == 1 ? 0 : (depth == 4 || depth == 8 || depth == 16) ? 1 : -1;
  }
  if ((tableKind == 0 || tableKind == 1) && depth <= 8) {
    int entries = 1 << depth;
    for (int i = 0; i < entries; ++i) {
      // Spreads the entries evenly from black to white: 4-bit entry 1 is 255 / 15 = 17, and 8-bit
      // entries equal their index.
      auto v = static_cast<uint8_t>(i * 255 / (entries - 1));
      table0[4 * i] = table0[4 * i + 1] = table0[4 * i + 2] = v;
      table0[4 * i + 3] = 0;
    }
  }
  plat::MemUnlock(h);
  // The handle is returned unlocked and unregistered; counting starts when a CDib attaches it.
  return h;
}

// ---------------------------------------------------------------------------------------------
// CDib

CDib::CDib(const CDib& other) { Attach(other.m_hDib); }

CDib& CDib::operator=(const CDib& other) {
  Assign(other);
  return *this;
}

CDib::~CDib() { Free(); }

bool CDib::Attach(plat::MemHandle h) {
  // Unlocking comes first because it needs the old handle, which is replaced below.
  Unlock();
  plat::MemHandle old = m_hDib;
  // The new handle is counted before the old one is released, so attaching the same handle again
  // cannot free it in between. If Lock then fails, the object still holds the reference until it
  // is freed.
  DibAddRef(h);
  DibRelease(old);
  m_hDib = h;
  return Lock();
}

void CDib::Assign(const CDib& other) {
  // Without this test, assigning an object to itself could free its only reference before
  // attaching it again.
  if (&other == this) return;
  plat::MemHandle h = other.m_hDib;
  Free();
  Attach(h);
}

bool CDib::Lock() {
  if (m_pHeader) return true;
  if (!m_hDib) return false;
  auto* block = static_cast<uint8_t*>(plat::MemLock(m_hDib));
  if (!block) return false;
  if (!DibLayoutOk(block, plat::MemSize(m_hDib))) {
    plat::MemUnlock(m_hDib);
    return false;
  }
  m_pHeader = reinterpret_cast<DibHeader*>(block);
  m_nWidth = m_pHeader->biWidth;
  // The cached height is positive; the sign stays in the header, where RowAddress reads the row
  // order from it.
  m_nHeight = m_pHeader->biHeight < 0 ? -m_pHeader->biHeight : m_pHeader->biHeight;
  m_nBitCount = m_pHeader->biBitCount;
  m_pBits = block + DibBitsOffset(*m_pHeader);
  return true;
}

void CDib::Unlock() {
  if (m_pHeader) plat::MemUnlock(m_hDib);
  m_pHeader = nullptr;
  m_pBits = nullptr;
  m_nWidth = m_nHeight = m_nBitCount = 0;
}

// Replaces a shared block by a private copy, so pointers taken from the object earlier no longer
// belong to it. If copying fails, the object ends up empty and the other holders keep the
// original.
bool CDib::MakeUnique() {
  if (m_hDib && DibRefCount(m_hDib) > 1) Attach(CopyGlobal(m_hDib));
  return m_hDib != nullptr && m_pHeader != nullptr;
}

plat::MemHandle CDib::Detach() {
  if (!MakeUnique()) return nullptr;
  plat::MemHandle h = m_hDib;
  Unlock();
  // MakeUnique left a count of 1, so the registry lets go and the caller must free the block.
  DibForget(h);
  m_hDib = nullptr;
  return h;
}

const uint8_t* CDib::GetColorTable() const {
  if (!m_pHeader || DibColorCount(*m_pHeader) == 0) return nullptr;
  // The table ends where the pixels begin, so counting back from them skips any masks or longer
  // header.
  return m_pBits - 4 * static_cast<size_t>(DibColorCount(*m_pHeader));
}

size_t CDib::GetRowBytes() const { return DibRowBytes(m_nBitCount, m_nWidth); }

int CDib::GetColorCount() const { return m_pHeader ? static_cast<int>(DibColorCount(*m_pHeader)) : 0; }

double CDib::GetXDpi() const { return m_pHeader ? DpiFromPelsPerMeter(m_pHeader->biXPelsPerMeter) : 0; }

double CDib::GetYDpi() const { return m_pHeader ? DpiFromPelsPerMeter(m_pHeader->biYPelsPerMeter) : 0; }

// A loaded bitmap without a table also counts as grey, 24-bit ones included, so callers must check
// the depth as well.
bool CDib::IsGray() const {
  if (!m_pHeader) return false;
  const uint8_t* table = GetColorTable();
  for (int i = 0, n = GetColorCount(); table && i < n; ++i) {
    const uint8_t* e = table + 4 * i;
    if (e[0] != e[1] || e[1] != e[2]) return false;
  }
  return true;
}

uint8_t* CDib::RowAddress(int y) const {
  if (!m_pBits || y < 0 || y >= m_nHeight) return nullptr;
  // Row 0 is the top of the picture. In a bottom-up bitmap of 10 rows it is stored as row 9.
  size_t row = m_pHeader->biHeight > 0 ? static_cast<size_t>(m_nHeight - 1 - y) : static_cast<size_t>(y);
  return m_pBits + row * GetRowBytes();
}

void CDib::GetRow(int y, void* dest) const {
  const uint8_t* row = RowAddress(y);
  if (row && dest) std::memcpy(dest, row, dibdetail::UsedRowBytes(m_nBitCount, m_nWidth));
}

// Writes straight into the block, so other objects sharing the handle see the change. Rows out of
// range are ignored.
void CDib::SetRow(int y, const void* src) {
  uint8_t* row = RowAddress(y);
  if (row && src) std::memcpy(row, src, dibdetail::UsedRowBytes(m_nBitCount, m_nWidth));
}

void CDib::SwapRedBlue(void* row) const {
  // Other depths leave the row untouched, so GetNativeImage can call this for every strip row.
  if (m_nBitCount != 24 || !row) return;
  auto* p = static_cast<uint8_t*>(row);
  for (int x = 0; x < m_nWidth; ++x, p += 3) std::swap(p[0], p[2]);
}

bool CDib::Create(int width, int height, int bitDepth, int32_t xPelsPerMeter, int32_t yPelsPerMeter) {
  Free();
  plat::MemHandle h = AllocDib(bitDepth, width, height, -1);
  if (!h) return false;
  LogMessage("DIB(%s) - Allocated\n", FormatHandle(h).c_str());
  if (auto* hdr = static_cast<DibHeader*>(plat::MemLock(h))) {
    hdr->biXPelsPerMeter = xPelsPerMeter;
    hdr->biYPelsPerMeter = yPelsPerMeter;
    plat::MemUnlock(h);
  }
  if (!Attach(h)) {
    Free();  // the last reference: frees the block and logs it
    return false;
  }
  return true;
}

bool CDib::Rotate(int quarterTurns) {
  // Brings any count into 0..3, negative ones too: -1 becomes 3.
  int turns = ((quarterTurns % 4) + 4) % 4;
  // The count is complemented because RotateDibCopy turns the other way. The result is a new
  // block, so sharers keep theirs; a null result empties this object.
  if (turns == 1 || turns == 3) return Attach(RotateDibCopy(m_hDib, 4 - turns));
  if (turns == 0) return m_pHeader != nullptr;
  if (!MakeUnique()) return false;
  dibdetail::HalfTurn(m_pBits, GetRowBytes(), m_nWidth, m_nHeight, m_nBitCount);
  return true;
}

void dibdetail::HalfTurn(uint8_t* bits, size_t rowBytes, int width, int height, int depth) {
  for (int i = 0, j = height - 1; i <= j; ++i, --j) {
    uint8_t* a = bits + rowBytes * static_cast<size_t>(i);
    uint8_t* b = bits + rowBytes * static_cast<size_t>(j);
    MirrorRow(a, width, depth);
    // The middle row of an odd height is its own partner; mirroring it twice would undo the turn.
    // With 5 rows, 0 and 4, then 1 and 3 trade places, and 2 is only mirrored.
    if (i == j) break;
    MirrorRow(b, width, depth);
    std::swap_ranges(a, a + rowBytes, b);
  }
}

bool CDib::SaveBmp(const std::string& path) {
  if (!m_pHeader) return false;
  std::FILE* f = plat::OpenExclusiveWrite(path);
  if (!f) return false;
  if (m_pHeader->biCompression == kBiRgb) {
    // Uncompressed bitmaps may carry 0 here, and the file size below depends on this field.
    m_pHeader->biSizeImage = static_cast<uint32_t>(GetRowBytes() * static_cast<size_t>(m_nHeight));
  }
  // The file header takes 14 bytes; an 8-bit image with a 40-byte header and full table has its
  // pixels at 14 + 40 + 1024 = 1078.
  uint64_t offBits = 14 + BitsOffset64(*m_pHeader);
  uint64_t fileSize = offBits + m_pHeader->biSizeImage;
  // The file is the header followed by the whole packed DIB, never more than the block holds.
  bool ok = fileSize - 14 <= plat::MemSize(m_hDib) && fileSize <= UINT32_MAX;
  if (ok) {
    // The loop gathers its own 4096-byte blocks, so stdio buffering is turned off.
    std::setvbuf(f, nullptr, _IONBF, 0);
    uint8_t buffer[4096];
    auto put32 = [](uint8_t* p, uint32_t v) {
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    buffer[0] = 'B';
    buffer[1] = 'M';
    put32(buffer + 2, static_cast<uint32_t>(fileSize));
    put32(buffer + 6, 0);  // two reserved words
    put32(buffer + 10, static_cast<uint32_t>(offBits));
    size_t filled = 14;
    const auto* src = reinterpret_cast<const uint8_t*>(m_pHeader);
    size_t left = static_cast<size_t>(fileSize - 14);
    while (ok && (left > 0 || filled > 0)) {
      // The first block holds the 14 header bytes and up to 4082 bytes of the bitmap; later ones
      // hold up to 4096.
      size_t n = std::min(left, sizeof buffer - filled);
      std::memcpy(buffer + filled, src, n);
      src += n;
      left -= n;
      filled += n;
      ok = std::fwrite(buffer, 1, filled, f) == filled;
      filled = 0;
    }
  }
  // Closing can still report a write error, so it counts towards the result before a failed file
  // is removed.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) std::remove(path.c_str());
  return ok;
}
