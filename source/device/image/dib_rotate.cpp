// Quarter turns and row mirroring of packed DIBs.
//
// A quarter turn reads every source row once and writes every destination row once, in blocks
// that are transposed in registers: 16 x 16 or 32 x 32 bytes for 8-bit and 1-bit pixels (1-bit
// pixels then leave a transposed register one bit plane at a time, through movemask), 4 x 4
// pixels for 24-bit pixels. Where the processor has GFNI, 1-bit pixels are transposed as 8 x 8 bit
// blocks by its affine instruction instead. With AVX-512, 8-bit and 24-bit pixels are turned 64
// source rows at a time and written as whole destination lines. The vector code is chosen at run
// time (SSE2, AVX2, AVX2 with GFNI, AVX-512, by what the processor has); plain code covers the
// other depths, the ragged edges and other processors.
//
// This file holds the entry points, the plain code and the choice; each instruction set's kernels
// are in a file of their own (dib_rotate_sse2.cpp, _avx2, _gfni, _avx512), compiled for that set.
// Nothing here is compiled for more than the build's baseline.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "device/image/dib.h"
#include "device/image/dib_pixels.h"
#include "device/image/dib_rotate_kernels.h"
#include "device/image/image_codec.h"

namespace dibdetail {
namespace {

// ---------------------------------------------------------------------------------------------
// Mirroring

// Byte values with the order of their 1-, 2- or 4-bit pixels reversed.
const uint8_t* ReversedPixelsTable(int depth) {
  static const auto tables = [] {
    std::array<std::array<uint8_t, 256>, 3> t{};
    for (int k = 0; k < 3; ++k) {
      int bits = 1 << k;
      int mask = (1 << bits) - 1;
      for (int v = 0; v < 256; ++v) {
        int r = 0;
        for (int s = 0; s < 8; s += bits) r |= ((v >> s) & mask) << (8 - bits - s);
        t[k][v] = static_cast<uint8_t>(r);
      }
    }
    return t;
  }();
  return tables[depth == 1 ? 0 : depth == 2 ? 1 : 2].data();
}

void MirrorSubByte(uint8_t* row, int width, int depth) {
  const uint8_t* rev = ReversedPixelsTable(depth);
  size_t n = UsedRowBytes(depth, width);
  for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
    uint8_t a = row[i];
    row[i] = rev[row[j]];
    row[j] = rev[a];
  }
  if (n % 2) row[n / 2] = rev[row[n / 2]];
  // The unused bits that ended the row now start it: shift them back out to the end.
  int pad = static_cast<int>(n * 8 - static_cast<size_t>(depth) * static_cast<size_t>(width));
  if (pad == 0) return;
  for (size_t i = 0; i + 1 < n; ++i) row[i] = static_cast<uint8_t>((row[i] << pad) | (row[i + 1] >> (8 - pad)));
  row[n - 1] = static_cast<uint8_t>(row[n - 1] << pad);
}

template <size_t N>
void MirrorPixels(uint8_t* row, int width) {
  uint8_t t[N];
  for (uint8_t *a = row, *b = row + (static_cast<size_t>(width) - 1) * N; a < b; a += N, b -= N) {
    std::memcpy(t, a, N);
    std::memcpy(a, b, N);
    std::memcpy(b, t, N);
  }
}

// ---------------------------------------------------------------------------------------------
// Quarter turns, plain code (the planes and their accessors: dib_rotate_kernels.h).

// The plain code reads the source along its rows in bands of kBand rows; each band fills kBand
// columns of every destination row, which stay in the second-level cache until the next band.
constexpr int kBand = 16;

// Whole-byte pixels of N bytes: source columns [x0, x1), destination columns [c0, c1).
template <size_t N>
void TurnBytes(const Planes& p, int x0, int x1, int c0, int c1) {
  const ptrdiff_t step = DestStep(p);
  uint8_t* const column0 = DestOfColumn0(p);
  for (int cb = c0; cb < c1; cb += kBand) {
    const int count = std::min(kBand, c1 - cb);
    const uint8_t* row[kBand];
    for (int j = 0; j < count; ++j) row[j] = Row(p, SrcRow(p, cb + j));
    for (int x = x0; x < x1; ++x) {
      uint8_t* out = column0 + x * step + static_cast<ptrdiff_t>(cb) * N;
      const size_t at = static_cast<size_t>(x) * N;
      if (count == kBand) {
        for (int j = 0; j < kBand; ++j) std::memcpy(out + j * N, row[j] + at, N);
      } else {
        for (int j = 0; j < count; ++j) std::memcpy(out + j * N, row[j] + at, N);
      }
    }
  }
}

void Turn4(const Planes& p) {
  const ptrdiff_t step = DestStep(p);
  uint8_t* const column0 = DestOfColumn0(p);
  for (int cb = 0; cb < p.rows; cb += kBand) {
    const int count = std::min(kBand, p.rows - cb);
    const uint8_t* row[kBand];
    for (int j = 0; j < count; ++j) row[j] = Row(p, SrcRow(p, cb + j));
    for (int x = 0; x < p.width; ++x) {
      uint8_t* out = column0 + x * step;
      const int shift = (x & 1) ? 0 : 4;
      for (int j = 0; j < count; ++j) {
        int c = cb + j;
        int v = (row[j][x >> 1] >> shift) & 15;
        out[c >> 1] = static_cast<uint8_t>(out[c >> 1] | ((c & 1) ? v : v << 4));
      }
    }
  }
}

// 8 x 8 bit matrix in a 64-bit word, row 0 in the top byte and column 0 in each byte's top bit.
inline uint64_t Transpose8x8(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

// 1-bit pixels in 8 x 8 blocks: eight source rows give one destination byte in eight rows.
void Turn1(const Planes& p) {
  const size_t used = UsedRowBytes(1, p.width);
  const ptrdiff_t step = DestStep(p);
  uint8_t* const column0 = DestOfColumn0(p);
  for (int c0 = 0; c0 < p.rows; c0 += 8) {
    const uint8_t* lane[8];
    for (int m = 0; m < 8; ++m) lane[m] = c0 + m < p.rows ? Row(p, SrcRow(p, c0 + m)) : nullptr;
    for (size_t xb = 0; xb < used; ++xb) {
      uint64_t x = 0;
      for (int m = 0; m < 8; ++m) x |= static_cast<uint64_t>(lane[m] ? lane[m][xb] : 0) << (8 * (7 - m));
      x = Transpose8x8(x);
      for (int b = 0; b < 8; ++b) {
        int col = static_cast<int>(8 * xb) + b;
        if (col >= p.width) break;
        column0[col * step + (c0 >> 3)] = static_cast<uint8_t>(x >> (8 * (7 - b)));
      }
    }
  }
}

#if TALVO_ROTATE_X86
int DetectSimd() {
  // The compiler's feature checks also ask the operating system whether it saves the vector
  // registers (XGETBV) before they report AVX2.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    if (!__builtin_cpu_supports("gfni")) return kSimdAvx2;
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return avx512 && __builtin_cpu_supports("avx512vbmi") ? kSimdAvx512 : kSimdAvx2Gfni;
  }
  if (__builtin_cpu_supports("sse2")) return kSimdSse2;
  return kSimdNone;
}
#else
int DetectSimd() { return kSimdNone; }
#endif

}  // namespace

int SimdLevel() {
  static const int level = DetectSimd();
  return level;
}

void MirrorRow(uint8_t* row, int width, int depth) {
  if (!row || width <= 1) return;
  switch (depth) {
    case 1:
    case 2:
    case 4: MirrorSubByte(row, width, depth); break;
    case 8: std::reverse(row, row + width); break;
    case 16: MirrorPixels<2>(row, width); break;
    case 24: MirrorPixels<3>(row, width); break;
    case 32: MirrorPixels<4>(row, width); break;
    case 48: MirrorPixels<6>(row, width); break;
    case 64: MirrorPixels<8>(row, width); break;
    default: break;
  }
}

void RotatePlane(const uint8_t* src, size_t srcRowBytes, int width, int rows, uint8_t* dest,
                 size_t destRowBytes, int depth, int n, int simd) {
  if (width <= 0 || rows <= 0 || (n != 1 && n != 3)) return;
  const Planes p{src, srcRowBytes, width, rows, dest, destRowBytes, n};
  const int level = simd < 0 ? SimdLevel() : std::min(simd, SimdLevel());
#if TALVO_ROTATE_X86
  if (level >= kSimdSse2 && depth == 1) {
    if (level >= kSimdAvx2Gfni) return Turn1Gfni(p);
    if (level >= kSimdAvx2) return Turn1Avx2(p);
    return Turn1Sse2(p);
  }
  if (level >= kSimdAvx512 && (depth == 8 || depth == 24) && width >= 16 && rows >= 64) {
    // Without its scratch memory the AVX-512 code leaves the turn to the AVX2 code below.
    if (TurnLinesAvx512(p, depth)) return;
  }
  if (level >= kSimdSse2 && depth == 8) {
    const int block = level >= kSimdAvx2 ? 32 : 16;
    const int xFull = width / block * block, cFull = rows / block * block;
    if (level >= kSimdAvx2) {
      Turn8Avx2(p, xFull, cFull);
    } else {
      Turn8Sse2(p, xFull, cFull);
    }
    TurnBytes<1>(p, xFull, width, 0, rows);
    TurnBytes<1>(p, 0, xFull, cFull, rows);
    return;
  }
  if (level >= kSimdAvx2 && depth == 24) {
    // Blocks whose 16-byte loads and stores stay inside their rows; the plain code does the rest
    // afterwards (it also rewrites the 4 bytes the last blocks of each row wrote past their 12).
    const int xEnd = width >= 10 ? (width - 6) / 4 * 4 : 0;
    const int cEnd = rows >= 10 ? (rows - 6) / 4 * 4 : 0;
    Turn24Avx2(p, xEnd, cEnd);
    TurnBytes<3>(p, xEnd, width, 0, rows);
    TurnBytes<3>(p, 0, xEnd, cEnd, rows);
    return;
  }
#else
  (void)level;
#endif
  switch (depth) {
    case 1: Turn1(p); break;
    case 4: Turn4(p); break;
    case 8: TurnBytes<1>(p, 0, width, 0, rows); break;
    case 16: TurnBytes<2>(p, 0, width, 0, rows); break;
    case 24: TurnBytes<3>(p, 0, width, 0, rows); break;
    case 32: TurnBytes<4>(p, 0, width, 0, rows); break;
    case 48: TurnBytes<6>(p, 0, width, 0, rows); break;
    default: break;
  }
}

}  // namespace dibdetail

plat::MemHandle RotateDibCopy(plat::MemHandle h, int n) {
  if (!h || (n != 1 && n != 3)) return nullptr;
  auto* src = static_cast<const uint8_t*>(plat::MemLock(h));
  if (!src) return nullptr;
  plat::MemHandle out = nullptr;
  if (DibLayoutOk(src, plat::MemSize(h))) {
    DibHeader sh;
    std::memcpy(&sh, src, sizeof sh);
    const int width = sh.biWidth;
    const int rows = sh.biHeight < 0 ? -sh.biHeight : sh.biHeight;
    const int depth = sh.biBitCount;
    const uint32_t colours = DibColorCount(sh);
    const bool masks = sh.biCompression == kBiBitfields;
    const uint64_t tableBytes = (masks ? 12 : 0) + 4ull * colours;
    const uint64_t destRow = (static_cast<uint64_t>(depth) * static_cast<uint64_t>(rows) + 31) / 32 * 4;
    const uint64_t total = sizeof(DibHeader) + tableBytes + destRow * static_cast<uint64_t>(width);
    if (total <= codec::kMaxDibBytes) out = AllocGlobal(static_cast<size_t>(total));
    auto* dest = out ? static_cast<uint8_t*>(plat::MemLock(out)) : nullptr;
    if (dest) {
      DibHeader dh = sh;
      dh.biSize = sizeof(DibHeader);
      dh.biWidth = rows;
      dh.biHeight = width;
      dh.biPlanes = 1;
      dh.biSizeImage = static_cast<uint32_t>(destRow * static_cast<uint64_t>(width));
      dh.biXPelsPerMeter = sh.biYPelsPerMeter;
      dh.biYPelsPerMeter = sh.biXPelsPerMeter;
      std::memcpy(dest, &dh, sizeof dh);
      const size_t srcBits = DibBitsOffset(sh);
      uint8_t* at = dest + sizeof dh;
      // Colour masks sit at offset 40 in every header layout that has them.
      if (masks) {
        std::memcpy(at, src + sizeof(DibHeader), 12);
        at += 12;
      }
      std::memcpy(at, src + srcBits - 4 * static_cast<size_t>(colours), 4 * static_cast<size_t>(colours));
      at += 4 * static_cast<size_t>(colours);
      dibdetail::RotatePlane(src + srcBits, DibRowBytes(depth, width), width, rows, at,
                             static_cast<size_t>(destRow), depth, n);
      plat::MemUnlock(out);
    } else if (out) {
      plat::MemFree(out);
      out = nullptr;
    }
  }
  plat::MemUnlock(h);
  return out;
}
