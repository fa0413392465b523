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
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "device/image/dib.h"
#include "device/image/dib_pixels.h"
#include "device/image/image_codec.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TALVO_ROTATE_X86 1
#define TALVO_TARGET(isa) __attribute__((target(isa)))
#define TALVO_INLINE_TARGET(isa) inline __attribute__((always_inline, target(isa)))
#endif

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
// Quarter turns. Destination column c comes from source row SrcRow(c); source column x becomes
// destination row DestOfColumn0() + x * DestStep().

struct Planes {
  const uint8_t* src;
  size_t srcRow;
  int width;  // source width = destination rows
  int rows;   // source rows = destination width
  uint8_t* dest;
  size_t destRow;
  int n;

  int SrcRow(int c) const { return n == 1 ? c : rows - 1 - c; }
  const uint8_t* Row(int r) const { return src + static_cast<size_t>(r) * srcRow; }
  uint8_t* DestOfColumn0() const { return dest + static_cast<size_t>(n == 1 ? width - 1 : 0) * destRow; }
  ptrdiff_t DestStep() const { return n == 1 ? -static_cast<ptrdiff_t>(destRow) : static_cast<ptrdiff_t>(destRow); }
};

// The plain code reads the source along its rows in bands of kBand rows; each band fills kBand
// columns of every destination row, which stay in the second-level cache until the next band.
constexpr int kBand = 16;

// Whole-byte pixels of N bytes: source columns [x0, x1), destination columns [c0, c1).
template <size_t N>
void TurnBytes(const Planes& p, int x0, int x1, int c0, int c1) {
  const ptrdiff_t step = p.DestStep();
  uint8_t* const column0 = p.DestOfColumn0();
  for (int cb = c0; cb < c1; cb += kBand) {
    const int count = std::min(kBand, c1 - cb);
    const uint8_t* row[kBand];
    for (int j = 0; j < count; ++j) row[j] = p.Row(p.SrcRow(cb + j));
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
  const ptrdiff_t step = p.DestStep();
  uint8_t* const column0 = p.DestOfColumn0();
  for (int cb = 0; cb < p.rows; cb += kBand) {
    const int count = std::min(kBand, p.rows - cb);
    const uint8_t* row[kBand];
    for (int j = 0; j < count; ++j) row[j] = p.Row(p.SrcRow(cb + j));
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
  const ptrdiff_t step = p.DestStep();
  uint8_t* const column0 = p.DestOfColumn0();
  for (int c0 = 0; c0 < p.rows; c0 += 8) {
    const uint8_t* lane[8];
    for (int m = 0; m < 8; ++m) lane[m] = c0 + m < p.rows ? p.Row(p.SrcRow(c0 + m)) : nullptr;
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

// Source row of lane l of a group of 16 (or of each half of 32) for the 1-bit vector code: the
// movemask of a transposed register puts lane l at bit l, and the destination wants the first row
// of every 8 in the top bit of its byte. So lanes 0..7 read rows 7..0, lanes 8..15 rows 15..8.
inline int LaneRow(int l) { return (l & 8) + 7 - (l & 7); }

#if TALVO_ROTATE_X86
// ---------------------------------------------------------------------------------------------
// SSE2

// 16 x 16 bytes: afterwards v[k] holds byte k of every input register, in register order. Four
// rounds of the same interleave rotate the (register, byte) index bits by four.
#define TALVO_INTERLEAVE_ROUND(out, in, lo, hi)                          \
  out[0] = lo(in[0], in[8]), out[1] = hi(in[0], in[8]);                  \
  out[2] = lo(in[1], in[9]), out[3] = hi(in[1], in[9]);                  \
  out[4] = lo(in[2], in[10]), out[5] = hi(in[2], in[10]);                \
  out[6] = lo(in[3], in[11]), out[7] = hi(in[3], in[11]);                \
  out[8] = lo(in[4], in[12]), out[9] = hi(in[4], in[12]);                \
  out[10] = lo(in[5], in[13]), out[11] = hi(in[5], in[13]);              \
  out[12] = lo(in[6], in[14]), out[13] = hi(in[6], in[14]);              \
  out[14] = lo(in[7], in[15]), out[15] = hi(in[7], in[15])

// The whole 16 x 16 transpose of v, for registers of type `type` (lanes of 16 bytes each).
#define TALVO_TRANSPOSE_16X16(type, v, lo, hi) \
  do {                                         \
    type t_[16];                               \
    TALVO_INTERLEAVE_ROUND(t_, v, lo, hi);     \
    TALVO_INTERLEAVE_ROUND(v, t_, lo, hi);     \
    TALVO_INTERLEAVE_ROUND(t_, v, lo, hi);     \
    TALVO_INTERLEAVE_ROUND(v, t_, lo, hi);     \
  } while (0)

TALVO_INLINE_TARGET("sse2") void Transpose16x16(__m128i v[16]) {
  TALVO_TRANSPOSE_16X16(__m128i, v, _mm_unpacklo_epi8, _mm_unpackhi_epi8);
}

// 16 bytes of a row from byte offset `at`, zero beyond the row's end.
TALVO_INLINE_TARGET("sse2") __m128i LoadRow16(const uint8_t* row, size_t at, size_t rowBytes) {
  if (at + 16 <= rowBytes) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
  alignas(16) uint8_t tail[16] = {};
  if (at < rowBytes) std::memcpy(tail, row + at, rowBytes - at);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
}

// 8-bit pixels, whole 16 x 16 blocks: bands of 64 source rows read along the rows; each step
// fills 64 bytes of 16 destination rows.
TALVO_TARGET("sse2") void Turn8Sse2(const Planes& p, int xFull, int cFull) {
  const ptrdiff_t step = p.DestStep();
  uint8_t* const column0 = p.DestOfColumn0();
  for (int c0 = 0; c0 < cFull; c0 += 64) {
    const int count = std::min(cFull - c0, 64);
    const uint8_t* row[64];
    for (int j = 0; j < count; ++j) row[j] = p.Row(p.SrcRow(c0 + j));
    for (int x = 0; x < xFull; x += 16) {
      uint8_t* const out = column0 + x * step + c0;
      for (int cb = 0; cb < count; cb += 16) {
        __m128i v[16];
        for (int j = 0; j < 16; ++j) v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row[cb + j] + x));
        Transpose16x16(v);
        for (int k = 0; k < 16; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * step + cb), v[k]);
      }
    }
  }
}

// 1-bit pixels: 16 source rows x 16 source bytes are transposed as bytes, then each of the eight
// bit planes of a transposed register is 16 bits of one destination row. A band of 128 source
// rows fills 16 bytes of every destination row, which stay in the first-level cache while the
// band's eight groups of 16 rows are done. Rows beyond the end read as zero, which is what the
// destination's padding must hold anyway.
TALVO_TARGET("sse2") void Turn1Sse2(const Planes& p) {
  const size_t used = UsedRowBytes(1, p.width);
  const ptrdiff_t step = p.DestStep();
  uint8_t* const column0 = p.DestOfColumn0();
  for (int c0 = 0; c0 < p.rows; c0 += 128) {
    const int groups = std::min(8, (p.rows - c0 + 15) / 16);
    const uint8_t* lane[8][16];
    for (int g = 0; g < groups; ++g) {
      for (int l = 0; l < 16; ++l) {
        int c = c0 + 16 * g + LaneRow(l);
        lane[g][l] = c < p.rows ? p.Row(p.SrcRow(c)) : nullptr;
      }
    }
    for (size_t xb = 0; xb < used; xb += 16) {
      const bool whole = xb + 16 <= p.srcRow;  // 16 bytes can be loaded from every row
      const int xEnd = std::min(p.width, static_cast<int>(8 * (xb + 16)));
      for (int g = 0; g < groups; ++g) {
        __m128i v[16];
        for (int l = 0; l < 16; ++l) {
          const uint8_t* r = lane[g][l];
          v[l] = !r     ? _mm_setzero_si128()
               : whole ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + xb))
                       : LoadRow16(r, xb, p.srcRow);
        }
        Transpose16x16(v);
        uint8_t* const out = column0 + ((c0 >> 3) + 2 * g);
        int col = static_cast<int>(8 * xb);
        for (int k = 0; k < 16 && col < xEnd; ++k) {
          __m128i bits = v[k];
          const int end = std::min(col + 8, xEnd);
          for (; col < end; ++col) {
            auto mask = static_cast<uint16_t>(_mm_movemask_epi8(bits));
            bits = _mm_add_epi8(bits, bits);
            std::memcpy(out + col * step, &mask, 2);
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// AVX2

// Two 16 x 16 byte transposes side by side: lane 0 of v[k] holds byte k, lane 1 byte 16 + k, of
// the 16 input registers.
TALVO_INLINE_TARGET("avx2") void Transpose16x16x2(__m256i v[16]) {
  TALVO_TRANSPOSE_16X16(__m256i, v, _mm256_unpacklo_epi8, _mm256_unpackhi_epi8);
}

// The same, with the 16 input registers read from memory (32-byte aligned).
TALVO_INLINE_TARGET("avx2") void Transpose16x16x2(const __m256i* in, __m256i v[16]) {
  __m256i t[16];
  for (int j = 0; j < 8; ++j) {
    const __m256i a = _mm256_load_si256(in + j), b = _mm256_load_si256(in + 8 + j);
    t[2 * j] = _mm256_unpacklo_epi8(a, b);
    t[2 * j + 1] = _mm256_unpackhi_epi8(a, b);
  }
  TALVO_INTERLEAVE_ROUND(v, t, _mm256_unpacklo_epi8, _mm256_unpackhi_epi8);
  TALVO_INTERLEAVE_ROUND(t, v, _mm256_unpacklo_epi8, _mm256_unpackhi_epi8);
  TALVO_INTERLEAVE_ROUND(v, t, _mm256_unpacklo_epi8, _mm256_unpackhi_epi8);
}

// Bytes 0, 1, ..., 63: the index vector of the byte permutes that cut a line out of two blocks.
TALVO_INLINE_TARGET("avx512f") __m512i ByteIndices() {
  alignas(64) static const uint8_t kIndices[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
      22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
      44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
  return _mm512_load_si512(kIndices);
}

// 8-bit blocks of the AVX-512 turns (below): 64 source rows by 16 source columns. Register j
// holds 16 bytes of source rows j, 16 + j, 32 + j and 48 + j in its four lanes, and four 16 x 16
// transposes side by side leave in register k the block's 64 bytes of destination row x + k.
TALVO_INLINE_TARGET("avx512f,avx512bw") void Transpose16x16x4(__m512i v[16]) {
  TALVO_TRANSPOSE_16X16(__m512i, v, _mm512_unpacklo_epi8, _mm512_unpackhi_epi8);
}

// The 64 x 16 block whose first source row is `in` (rows srcStep apart), turned.
TALVO_INLINE_TARGET("avx512f,avx512bw") void Turn8Block(const uint8_t* in, ptrdiff_t srcStep, __m512i v[16]) {
  for (int j = 0; j < 16; ++j) {
    const uint8_t* r = in + j * srcStep;
    __m512i z = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r)));
    z = _mm512_inserti32x4(z, _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 16 * srcStep)), 1);
    z = _mm512_inserti32x4(z, _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 32 * srcStep)), 2);
    v[j] = _mm512_inserti32x4(z, _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 48 * srcStep)), 3);
  }
  Transpose16x16x4(v);
}

#undef TALVO_TRANSPOSE_16X16
#undef TALVO_INTERLEAVE_ROUND

// 32 bytes of a row from byte offset `at`, zero beyond the row's end.
TALVO_INLINE_TARGET("avx2") __m256i LoadRow32(const uint8_t* row, size_t at, size_t rowBytes) {
  if (at + 32 <= rowBytes) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + at));
  // An unaligned load: 64-bit Windows compilers do not always give a local 32-byte alignment.
  uint8_t tail[32] = {};
  if (at < rowBytes) std::memcpy(tail, row + at, rowBytes - at);
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tail));
}

// 8-bit pixels, whole 32 x 32 blocks: bands of 32 source rows read along the rows. The two
// halves of 16 rows are transposed side by side; their lanes make the 32 destination rows.
TALVO_TARGET("avx2") void Turn8Avx2(const Planes& p, int xFull, int cFull) {
  const ptrdiff_t step = p.DestStep();
  uint8_t* const column0 = p.DestOfColumn0();
  for (int c0 = 0; c0 < cFull; c0 += 32) {
    const uint8_t* row[32];
    for (int j = 0; j < 32; ++j) row[j] = p.Row(p.SrcRow(c0 + j));
    for (int x = 0; x < xFull; x += 32) {
      if ((x & 63) == 0) {
        // Many rows are read at once: fetch the next lines ahead of the loads.
        for (int j = 0; j < 32; ++j) _mm_prefetch(reinterpret_cast<const char*>(row[j] + x + 256), _MM_HINT_T0);
      }
      if (x + 96 < xFull) {
        uint8_t* ahead = column0 + (x + 64) * step + c0;
        for (int k = 0; k < 32; ++k) __builtin_prefetch(ahead + k * step, 1);
      }
      __m256i a[16], b[16];
      for (int j = 0; j < 16; ++j) a[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row[j] + x));
      Transpose16x16x2(a);
      for (int j = 0; j < 16; ++j) b[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row[16 + j] + x));
      Transpose16x16x2(b);
      uint8_t* const out = column0 + x * step + c0;
      for (int k = 0; k < 16; ++k) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k * step), _mm256_permute2x128_si256(a[k], b[k], 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (16 + k) * step),
                            _mm256_permute2x128_si256(a[k], b[k], 0x31));
      }
    }
  }
}

// 1-bit pixels: 32 source rows x 32 source bytes per block; a movemask of a 32-row register is 32
// bits of one destination row. Bands of 128 source rows, as in the SSE2 code.
TALVO_TARGET("avx2") void Turn1Avx2(const Planes& p) {
  const size_t used = UsedRowBytes(1, p.width);
  const ptrdiff_t step = p.DestStep();
  uint8_t* const column0 = p.DestOfColumn0();
  for (int c0 = 0; c0 < p.rows; c0 += 128) {
    const int groups = std::min(4, (p.rows - c0 + 31) / 32);
    const uint8_t* lane[4][32];
    for (int g = 0; g < groups; ++g) {
      for (int l = 0; l < 32; ++l) {
        int c = c0 + 32 * g + LaneRow(l & 15) + (l & 16);
        lane[g][l] = c < p.rows ? p.Row(p.SrcRow(c)) : nullptr;
      }
    }
    for (size_t xb = 0; xb < used; xb += 32) {
      const bool whole = xb + 32 <= p.srcRow;  // 32 bytes can be loaded from every row
      const int xEnd = std::min(p.width, static_cast<int>(8 * (xb + 32)));
      for (int g = 0; g < groups; ++g) {
        __m256i h[2][16];
        const bool full = whole && c0 + 32 * g + 32 <= p.rows;
        for (int half = 0; half < 2; ++half) {
          for (int l = 0; l < 16; ++l) {
            const uint8_t* r = lane[g][16 * half + l];
            h[half][l] = full ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + xb))
                       : !r   ? _mm256_setzero_si256()
                              : LoadRow32(r, xb, p.srcRow);
          }
          Transpose16x16x2(h[half]);
        }
        uint8_t* const out = column0 + ((c0 >> 3) + 4 * g);
        // Byte k of all 32 rows is lane 0 of h[0][k] and h[1][k]; byte 16 + k their lane 1.
        for (int part = 0; part < 2; ++part) {
          int col = static_cast<int>(8 * (xb + 16 * part));
          for (int k = 0; k < 16 && col < xEnd; ++k, col += 8) {
            __m256i bits = part ? _mm256_permute2x128_si256(h[0][k], h[1][k], 0x31)
                                : _mm256_permute2x128_si256(h[0][k], h[1][k], 0x20);
            const int count = std::min(8, xEnd - col);
            for (int b = 0; b < count; ++b) {
              auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(bits));
              bits = _mm256_add_epi8(bits, bits);
              std::memcpy(out + (col + b) * step, &mask, 4);
            }
          }
        }
      }
    }
  }
}

// 1-bit pixels with GFNI, whose affine instruction transposes the 8 x 8 bits of each 64-bit lane.
// Bands of 256 source rows, 16 source bytes at a time: the first 128 rows of the band go to the
// low halves of the registers, the other 128 to the high halves. A group of 8 rows is transposed
// as bytes, so that a lane holds one source byte of the 8 rows, and then as bits, so that the lane
// holds one destination byte (8 columns) for each of 8 destination rows. The results of the 16
// groups go through a 16 x 16 byte transpose, which leaves the band's 32 bytes of one destination
// row in one register: one store per row. A last band of fewer rows writes its columns rounded up
// to 32 bits, the rows it lacks read as zero.
TALVO_INLINE_TARGET("avx2,gfni")
void TransposeGroup(__m256i r0, __m256i r1, __m256i r2, __m256i r3, __m256i r4, __m256i r5, __m256i r6,
                    __m256i r7, __m256i* out) {
  // Byte k of each 16-byte half of the rows, for k = 2t and 2t + 1, goes to lanes 0 and 1 of
  // that half of out[16t], row m in byte m; then the lanes are transposed as bits. Byte i of each
  // lane picks bit 7 - i (pixel i) of the lane's 8 bytes, the first row landing in the top bit.
  const __m256i pick = _mm256_set1_epi64x(0x0102040810204080ll);
  const __m256i a0 = _mm256_unpacklo_epi8(r0, r1), a1 = _mm256_unpackhi_epi8(r0, r1);
  const __m256i a2 = _mm256_unpacklo_epi8(r2, r3), a3 = _mm256_unpackhi_epi8(r2, r3);
  const __m256i a4 = _mm256_unpacklo_epi8(r4, r5), a5 = _mm256_unpackhi_epi8(r4, r5);
  const __m256i a6 = _mm256_unpacklo_epi8(r6, r7), a7 = _mm256_unpackhi_epi8(r6, r7);
  const __m256i b0 = _mm256_unpacklo_epi16(a0, a2), b1 = _mm256_unpackhi_epi16(a0, a2);
  const __m256i b2 = _mm256_unpacklo_epi16(a1, a3), b3 = _mm256_unpackhi_epi16(a1, a3);
  const __m256i b4 = _mm256_unpacklo_epi16(a4, a6), b5 = _mm256_unpackhi_epi16(a4, a6);
  const __m256i b6 = _mm256_unpacklo_epi16(a5, a7), b7 = _mm256_unpackhi_epi16(a5, a7);
  _mm256_store_si256(out + 0 * 16, _mm256_gf2p8affine_epi64_epi8(pick, _mm256_unpacklo_epi32(b0, b4), 0));
  _mm256_store_si256(out + 1 * 16, _mm256_gf2p8affine_epi64_epi8(pick, _mm256_unpackhi_epi32(b0, b4), 0));
  _mm256_store_si256(out + 2 * 16, _mm256_gf2p8affine_epi64_epi8(pick, _mm256_unpacklo_epi32(b1, b5), 0));
  _mm256_store_si256(out + 3 * 16, _mm256_gf2p8affine_epi64_epi8(pick, _mm256_unpackhi_epi32(b1, b5), 0));
  _mm256_store_si256(out + 4 * 16, _mm256_gf2p8affine_epi64_epi8(pick, _mm256_unpacklo_epi32(b2, b6), 0));
  _mm256_store_si256(out + 5 * 16, _mm256_gf2p8affine_epi64_epi8(pick, _mm256_unpackhi_epi32(b2, b6), 0));
  _mm256_store_si256(out + 6 * 16, _mm256_gf2p8affine_epi64_epi8(pick, _mm256_unpacklo_epi32(b3, b7), 0));
  _mm256_store_si256(out + 7 * 16, _mm256_gf2p8affine_epi64_epi8(pick, _mm256_unpackhi_epi32(b3, b7), 0));
}

TALVO_TARGET("avx2,gfni") void Turn1Gfni(const Planes& p) {
  const size_t used = UsedRowBytes(1, p.width);
  const ptrdiff_t step = p.DestStep();
  const ptrdiff_t srcStep = p.n == 1 ? static_cast<ptrdiff_t>(p.srcRow) : -static_cast<ptrdiff_t>(p.srcRow);
  uint8_t* const column0 = p.DestOfColumn0();
  // Transposed groups, slot [t][g] of 32 bytes at a 32-byte boundary (the stack of some systems
  // does not keep 32-byte alignment for locals).
  uint8_t scratchBytes[8 * 16 * 32 + 32];
  auto* const slots = reinterpret_cast<__m256i*>(scratchBytes + (-reinterpret_cast<uintptr_t>(scratchBytes) & 31));
  for (int c0 = 0; c0 < p.rows; c0 += 256) {
    const int cols = std::min(256, p.rows - c0);
    for (size_t xb = 0; xb < used; xb += 16) {
      // The last bytes of a row: load the row's last 16 bytes instead when the row has them
      // (the pixels before xb are written again, with the same values).
      const size_t at = xb + 16 <= p.srcRow || p.srcRow < 16 ? xb : p.srcRow - 16;
      const bool whole = at + 16 <= p.srcRow;
      const int xBegin = static_cast<int>(8 * xb);
      const int xEnd = std::min(p.width, static_cast<int>(8 * (at + 16)));
      const uint8_t* const first = p.Row(p.SrcRow(c0)) + at;
      if (cols == 256 && whole) {
        for (int g = 0; g < 16; ++g) {
          const uint8_t* r = first + 8 * g * srcStep;
#define TALVO_ROW(m)                                                                               \
  _mm256_inserti128_si256(                                                                         \
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + (m) * srcStep))), \
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + (128 + (m)) * srcStep)), 1)
          TransposeGroup(TALVO_ROW(0), TALVO_ROW(1), TALVO_ROW(2), TALVO_ROW(3), TALVO_ROW(4), TALVO_ROW(5),
                         TALVO_ROW(6), TALVO_ROW(7), slots + g);
#undef TALVO_ROW
        }
      } else {
        for (int g = 0; g < 16; ++g) {
          __m256i r[8];
          for (int m = 0; m < 8; ++m) {
            __m128i half[2];
            for (int h = 0; h < 2; ++h) {
              const int c = 128 * h + 8 * g + m;
              half[h] = c >= cols ? _mm_setzero_si128() : LoadRow16(first - at + c * srcStep, at, p.srcRow);
            }
            r[m] = _mm256_inserti128_si256(_mm256_castsi128_si256(half[0]), half[1], 1);
          }
          TransposeGroup(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], slots + g);
        }
      }
      // Destination row of pixel 8 * at + 16t + k: byte k of slots [t][0..15], the low halves
      // then the high halves. Fewer than 256 columns are written rounded up to 32 bits.
      uint8_t* const out = column0 + (c0 >> 3);
      const size_t storeBytes = static_cast<size_t>(cols + 31) / 32 * 4;
      const bool fast = at == xb && xEnd == static_cast<int>(8 * (at + 16)) && storeBytes == 32;
      for (int t = 0; t < 8; ++t) {
        __m256i v[16];
        Transpose16x16x2(slots + 16 * t, v);
        const int x0 = static_cast<int>(8 * at) + 16 * t;
        if (fast) {
          uint8_t* const o = out + x0 * step;
          for (int k = 0; k < 16; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + k * step), v[k]);
          continue;
        }
        for (int k = 0; k < 16; ++k) {
          alignas(16) uint8_t bytes[32];
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), v[k]);
          const int x = x0 + k;
          if (x >= xBegin && x < xEnd) std::memcpy(out + x * step, bytes, storeBytes);
        }
      }
    }
  }
}

// 24-bit pixels, 4 x 4 at a time: each source row's 4 pixels are spread to 32 bits each,
// transposed as 32-bit elements and packed back to 12 bytes. Every 16-byte store also writes 4
// bytes past its 12: they belong to the next block of the same destination row, which is written
// later (blocks go left to right; the last blocks leave room for the plain code that follows).
// Tiles of pixels. Lines are fetched ahead in software, a few at a time: the rows a tile reads
// and writes are short runs in many rows, more than the hardware follows (one burst of the next
// tile's source lines, as before, was slower on a busy machine).
TALVO_TARGET("avx2") void Turn24Avx2(const Planes& p, int xEnd, int cEnd) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const ptrdiff_t step = p.DestStep();
  const ptrdiff_t srcStep = p.n == 1 ? static_cast<ptrdiff_t>(p.srcRow) : -static_cast<ptrdiff_t>(p.srcRow);
  uint8_t* const column0 = p.DestOfColumn0();
  // Tiles of 512 source columns by 256 source rows: faster on a whole page than square tiles of
  // 32 to 512 pixels.
  constexpr int kTileX = 512, kTileC = 256;
  for (int x0 = 0; x0 < xEnd; x0 += kTileX) {
    const int x1 = std::min(xEnd, x0 + kTileX);
    for (int c0 = 0; c0 < cEnd; c0 += kTileC) {
      const int c1 = std::min(cEnd, c0 + kTileC);
      for (int x = x0; x < x1; x += 4) {
        uint8_t* const out = column0 + x * step;
        // The next four destination rows' part of the tile is fetched for writing meanwhile, a
        // line per block.
        uint8_t* const ahead = x + 4 < x1 ? out + 4 * step + 3 * static_cast<ptrdiff_t>(c0) : nullptr;
        const int aheadLines = (3 * (c1 - c0) + 63) / 64 + 1;
        for (int c = c0, i = 0; c < c1; c += 4, ++i) {
          if (ahead && (i >> 2) < aheadLines) __builtin_prefetch(ahead + (i & 3) * step + (i >> 2) * 64, 1);
          // Source rows SrcRow(c) .. SrcRow(c + 3): one after the other in memory, either way.
          const uint8_t* in = p.Row(p.SrcRow(c)) + 3 * static_cast<size_t>(x);
          // Every 16 pixels (48 bytes), the four rows' line after the next one.
          if ((x & 15) == 0 && x + 48 < x1) {
            for (int k = 0; k < 4; ++k) _mm_prefetch(reinterpret_cast<const char*>(in + k * srcStep + 144), _MM_HINT_T0);
          }
          const __m128i e0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), spread);
          const __m128i e1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + srcStep)), spread);
          const __m128i e2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * srcStep)), spread);
          const __m128i e3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * srcStep)), spread);
          const __m128i t0 = _mm_unpacklo_epi32(e0, e1), t1 = _mm_unpackhi_epi32(e0, e1);
          const __m128i t2 = _mm_unpacklo_epi32(e2, e3), t3 = _mm_unpackhi_epi32(e2, e3);
          uint8_t* o = out + 3 * static_cast<ptrdiff_t>(c);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(_mm_unpacklo_epi64(t0, t2), pack));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + step), _mm_shuffle_epi8(_mm_unpackhi_epi64(t0, t2), pack));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * step), _mm_shuffle_epi8(_mm_unpacklo_epi64(t1, t3), pack));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 3 * step), _mm_shuffle_epi8(_mm_unpackhi_epi64(t1, t3), pack));
        }
      }
    }
  }
}

// GCC 12's AVX-512 headers pass an undefined vector to some of these builtins and then warn that
// it may be used uninitialized (fixed in GCC 13).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// 16 x 16 32-bit elements: afterwards v[k] holds element k of every input register, in order.
TALVO_INLINE_TARGET("avx512f") void Transpose16x16x32(__m512i v[16]) {
  __m512i t[16];
#pragma GCC unroll 4
  for (int r = 0; r < 16; r += 4) {
    const __m512i a = _mm512_unpacklo_epi32(v[r], v[r + 1]), b = _mm512_unpackhi_epi32(v[r], v[r + 1]);
    const __m512i c = _mm512_unpacklo_epi32(v[r + 2], v[r + 3]), d = _mm512_unpackhi_epi32(v[r + 2], v[r + 3]);
    // Lane L of t[r + e] holds element 4L + e of rows r .. r + 3.
    t[r] = _mm512_unpacklo_epi64(a, c);
    t[r + 1] = _mm512_unpackhi_epi64(a, c);
    t[r + 2] = _mm512_unpacklo_epi64(b, d);
    t[r + 3] = _mm512_unpackhi_epi64(b, d);
  }
#pragma GCC unroll 4
  for (int e = 0; e < 4; ++e) {
    // Lane L of each of t[e], t[4 + e], t[8 + e], t[12 + e] goes to lane 0..3 of v[4L + e].
    const __m512i s0 = _mm512_shuffle_i32x4(t[e], t[4 + e], 0x44);
    const __m512i s1 = _mm512_shuffle_i32x4(t[e], t[4 + e], 0xEE);
    const __m512i s2 = _mm512_shuffle_i32x4(t[8 + e], t[12 + e], 0x44);
    const __m512i s3 = _mm512_shuffle_i32x4(t[8 + e], t[12 + e], 0xEE);
    v[e] = _mm512_shuffle_i32x4(s0, s2, 0x88);
    v[4 + e] = _mm512_shuffle_i32x4(s0, s2, 0xDD);
    v[8 + e] = _mm512_shuffle_i32x4(s1, s3, 0x88);
    v[12 + e] = _mm512_shuffle_i32x4(s1, s3, 0xDD);
  }
}

// 24-bit blocks of the AVX-512 turns (below), of 64 source rows by 16 source columns: each group
// of 16 source rows is loaded 16 pixels a row, spread to 32 bits a pixel and transposed as 16 x 16
// 32-bit elements; three two-register byte permutes then pack a destination row's 64 pixels from
// the four groups back to 3 bytes each.
//
// Byte permutes of the 24-bit turn: `spread` makes pixel i of 16 (3 bytes) bytes 4i .. 4i + 2;
// `pack[t]` takes destination bytes 64t .. 64t + 63 from groups t and t + 1 of 16 pixels.
struct Permutes24 {
  alignas(64) uint8_t spread[64] = {};
  alignas(64) uint8_t pack[3][64] = {};
  constexpr Permutes24() {
    for (int i = 0; i < 64; ++i) spread[i] = static_cast<uint8_t>(3 * (i / 4) + std::min(i % 4, 2));
    for (int t = 0; t < 3; ++t) {
      for (int i = 0; i < 64; ++i) {
        const int pixel = (64 * t + i) / 3, byte = (64 * t + i) % 3;
        pack[t][i] = static_cast<uint8_t>((pixel / 16 == t ? 0 : 64) + 4 * (pixel % 16) + byte);
      }
    }
  }
};
constexpr Permutes24 kPermutes24;

// Source columns x .. x + 15 of the 64 source rows from `in` (srcStep apart), turned: group g's
// pixels for destination row x + k in groups[16g + k], 32 bits each.
TALVO_INLINE_TARGET("avx512f,avx512bw,avx512vbmi")
void Turn24Block(const uint8_t* in, ptrdiff_t srcStep, __m512i spread, __m512i* groups) {
  for (int g = 0; g < 4; ++g) {
    __m512i v[16];
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) {
      const uint8_t* r = in + (16 * g + j) * srcStep;
      v[j] = _mm512_permutexvar_epi8(spread, _mm512_maskz_loadu_epi8(0xFFFFFFFFFFFFull, r));
    }
    Transpose16x16x32(v);
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) _mm512_store_si512(groups + 16 * g + k, v[k]);
  }
}

// The blocks of the AVX-512 turns. Load turns the block of 64 source rows by 16 source columns
// whose first byte is `in`; Lines(k, o) gives the kBytes lines (64 pixels) it makes of
// destination row k. Tiles are of kTileX source columns; every kFetchEvery blocks, the source
// rows' bytes kAhead past the block are fetched ahead (the fastest on a whole page).
struct Block8 {
  static constexpr int kBytes = 1, kTileX = 512, kFetchEvery = 4, kAhead = 128;
  explicit Block8(__m512i*) {}
  TALVO_INLINE_TARGET("avx512f,avx512bw,avx512vbmi") void Load(const uint8_t* in, ptrdiff_t srcStep) {
    Turn8Block(in, srcStep, v);
  }
  TALVO_INLINE_TARGET("avx512f,avx512bw,avx512vbmi") void Lines(int k, __m512i* o) const { o[0] = v[k]; }
  __m512i v[16];
};

struct Block24 {
  static constexpr int kBytes = 3, kTileX = 256, kFetchEvery = 1, kAhead = 192;
  TALVO_INLINE_TARGET("avx512f,avx512bw,avx512vbmi") explicit Block24(__m512i* scratch)
      : groups(scratch),
        spread(_mm512_load_si512(kPermutes24.spread)),
        pack0(_mm512_load_si512(kPermutes24.pack[0])),
        pack1(_mm512_load_si512(kPermutes24.pack[1])),
        pack2(_mm512_load_si512(kPermutes24.pack[2])) {}
  TALVO_INLINE_TARGET("avx512f,avx512bw,avx512vbmi") void Load(const uint8_t* in, ptrdiff_t srcStep) {
    Turn24Block(in, srcStep, spread, groups);
  }
  TALVO_INLINE_TARGET("avx512f,avx512bw,avx512vbmi") void Lines(int k, __m512i* o) const {
    const __m512i g0 = _mm512_load_si512(groups + k), g1 = _mm512_load_si512(groups + 16 + k);
    const __m512i g2 = _mm512_load_si512(groups + 32 + k), g3 = _mm512_load_si512(groups + 48 + k);
    o[0] = _mm512_permutex2var_epi8(g0, pack0, g1);
    o[1] = _mm512_permutex2var_epi8(g1, pack1, g2);
    o[2] = _mm512_permutex2var_epi8(g2, pack2, g3);
  }
  __m512i* groups;  // 64 lines of scratch
  __m512i spread, pack0, pack1, pack2;
};

// Row k of a loaded block, at byte `at` of destination row `row`: the first band (at 0) stores the
// block's lines as they are; a later band stores the aligned lines that end in them, the first
// cut out of the row's held line and the block's first line. `held` then holds the block's last
// line.
template <class Block>
TALVO_INLINE_TARGET("avx512f,avx512bw,avx512vbmi")
void StoreLines(const Block& block, int k, uint8_t* row, int at, __m512i* held, __m512i iota) {
  __m512i o[Block::kBytes];
  block.Lines(k, o);
  row += at;
  if (at == 0) {
    for (int i = 0; i < Block::kBytes; ++i) _mm512_storeu_si512(row + 64 * i, o[i]);
  } else {
    // Line i holds the last m bytes of the line before it, then the first 64 - m of line i.
    const int m = static_cast<int>(reinterpret_cast<uintptr_t>(row) & 63);
    const __m512i from = _mm512_add_epi8(iota, _mm512_set1_epi8(static_cast<char>(64 - m)));
    auto* const line = reinterpret_cast<__m512i*>(row - m);
    _mm512_stream_si512(line, _mm512_permutex2var_epi8(_mm512_load_si512(held), from, o[0]));
    for (int i = 1; i < Block::kBytes; ++i) {
      _mm512_stream_si512(line + i, _mm512_permutex2var_epi8(o[i - 1], from, o[i]));
    }
  }
  _mm512_store_si512(held, o[Block::kBytes - 1]);
}

// 8-bit and 24-bit pixels with AVX-512 (F, BW and VBMI).
//
// Scattered stores are what a turn pays for: each one fetches its line first. So the destination
// rows are written in whole aligned lines with non-temporal stores, which need no fetch. A band of
// 64 source rows gives each destination row kBytes lines' worth of bytes, which do not start on a
// line: each row carries its last line over to the next band (a line of scratch per row of a
// tile), and byte permutes cut the aligned lines out of it and the band's. The first band of a
// row, the carried end of its last one and the last band (which overlaps the band before it when
// the rows are not a multiple of 64) are written with ordinary stores, none of them outside the
// row's pixels. Tiles keep the carried lines in the first-level cache; the source is read one band
// of a tile at a time, every line whole. Needs width >= 16, rows >= 64, Block::kTileX lines of
// carry scratch and then what the block needs (64 lines for 24-bit blocks), 64-byte aligned.
template <class Block>
TALVO_TARGET("avx512f,avx512bw,avx512vbmi") void TurnLinesAvx512(const Planes& p, __m512i* scratch) {
  constexpr int kBytes = Block::kBytes, kTileX = Block::kTileX;
  const ptrdiff_t step = p.DestStep();
  const ptrdiff_t srcStep = p.n == 1 ? static_cast<ptrdiff_t>(p.srcRow) : -static_cast<ptrdiff_t>(p.srcRow);
  uint8_t* const column0 = p.DestOfColumn0();
  const __m512i iota = ByteIndices();
  __m512i* const carry = scratch;
  Block block(scratch + kTileX);
  const int bands = p.rows / 64;
  for (int xT = 0; xT < p.width; xT += kTileX) {
    const int xE = std::min(p.width, xT + kTileX);
    for (int b = 0; b < bands; ++b) {
      const int c0 = 64 * b;
      const uint8_t* const first = p.Row(p.SrcRow(c0));
      for (int xb = xT; xb < xE; xb += 16) {
        // The last block of the plane may start before xb; its rows before xb are done already.
        const int x = std::min(xb, p.width - 16);
        // 64 source rows are read side by side, more than the hardware follows: every few
        // blocks, each row's bytes kAhead on are fetched (from the start of the tile in the next
        // band, near the tile's end).
        if ((x - xT) % (16 * Block::kFetchEvery) == 0) {
          const int ahead = kBytes * x + Block::kAhead;
          const uint8_t* const at = ahead < kBytes * xE ? first + ahead
                                  : b + 1 < bands       ? first + 64 * srcStep + kBytes * xT + (ahead - kBytes * xE)
                                                        : nullptr;
          if (at) {
            for (int j = 0; j < 64; ++j) _mm_prefetch(reinterpret_cast<const char*>(at + j * srcStep), _MM_HINT_T0);
          }
        }
        block.Load(first + kBytes * x, srcStep);
        uint8_t* const out = column0 + x * step;
        __m512i* const held = carry + (xb - xT);
        if (kBytes == 1 && x == xb) {
          // Unrolled, so that an 8-bit block stays in registers.
#pragma GCC unroll 16
          for (int k = 0; k < 16; ++k) StoreLines(block, k, out + k * step, kBytes * c0, held + k, iota);
        } else {
          for (int k = xb - x; k < 16; ++k) {
            StoreLines(block, k, out + k * step, kBytes * c0, held + (k - (xb - x)), iota);
          }
        }
      }
    }
    // The held bytes that no line took.
    const int lastLine = kBytes * 64 * (bands - 1) + 64 * (kBytes - 1);
    for (int x = xT; x < xE; ++x) {
      uint8_t* const row = column0 + x * step + lastLine;
      const int m = static_cast<int>(reinterpret_cast<uintptr_t>(row) & 63);
      if (m) _mm512_mask_storeu_epi8(row, ~0ull << (64 - m), _mm512_load_si512(carry + (x - xT)));
    }
    // The last band, stored as a first band is (the held lines are no longer needed).
    if (p.rows % 64) {
      const uint8_t* const first = p.Row(p.SrcRow(p.rows - 64));
      for (int xb = xT; xb < xE; xb += 16) {
        const int x = std::min(xb, p.width - 16);
        block.Load(first + kBytes * x, srcStep);
        uint8_t* const out = column0 + x * step + kBytes * (p.rows - 64);
        for (int k = xb - x; k < 16; ++k) {
          StoreLines(block, k, out + k * step, 0, carry + (xb - xT) + (k - (xb - x)), iota);
        }
      }
    }
  }
  // Non-temporal stores are not ordered with later ones: whoever reads the plane next, on any
  // thread, must see them.
  _mm_sfence();
}
#pragma GCC diagnostic pop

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
    // Lines carried over, one per source column of a tile, then a 24-bit block's groups.
    constexpr int kLines = std::max(Block8::kTileX, Block24::kTileX + 64);
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kLines * 64 + 64]);
    if (scratch) {
      auto* lines = reinterpret_cast<__m512i*>(scratch.get() + (-reinterpret_cast<uintptr_t>(scratch.get()) & 63));
      return depth == 8 ? TurnLinesAvx512<Block8>(p, lines) : TurnLinesAvx512<Block24>(p, lines);
    }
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
