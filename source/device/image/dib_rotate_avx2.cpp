// Quarter turns with AVX2: 8-bit pixels in 32 x 32 byte blocks, 1-bit pixels as 32 x 32 byte
// blocks whose bit planes leave through movemask, 24-bit pixels 4 x 4 at a time. Compiled with
// AVX2 (without GFNI: these run on processors that lack it); called only when the processor has
// AVX2.
#include <cstring>

#include "device/image/dib_rotate_kernels.h"

#if TALVO_ROTATE_X86
#include <immintrin.h>

namespace dibdetail {
namespace {

// Two 16 x 16 byte transposes side by side: lane 0 of v[k] holds byte k, lane 1 byte 16 + k, of
// the 16 input registers.
TALVO_ROTATE_INLINE void Transpose16x16x2(__m256i v[16]) {
  TALVO_TRANSPOSE_16X16(__m256i, v, _mm256_unpacklo_epi8, _mm256_unpackhi_epi8);
}

// 32 bytes of a row from byte offset `at`, zero beyond the row's end.
TALVO_ROTATE_INLINE __m256i LoadRow32(const uint8_t* row, size_t at, size_t rowBytes) {
  if (at + 32 <= rowBytes) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + at));
  // An unaligned load: 64-bit Windows compilers do not always give a local 32-byte alignment.
  uint8_t tail[32] = {};
  if (at < rowBytes) std::memcpy(tail, row + at, rowBytes - at);
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tail));
}

}  // namespace

// 8-bit pixels, whole 32 x 32 blocks: bands of 32 source rows read along the rows. The two
// halves of 16 rows are transposed side by side; their lanes make the 32 destination rows.
void Turn8Avx2(const Planes& p, int xFull, int cFull) {
  const ptrdiff_t step = DestStep(p);
  uint8_t* const column0 = DestOfColumn0(p);
  for (int c0 = 0; c0 < cFull; c0 += 32) {
    const uint8_t* row[32];
    for (int j = 0; j < 32; ++j) row[j] = Row(p, SrcRow(p, c0 + j));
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
void Turn1Avx2(const Planes& p) {
  const size_t used = UsedBytes1(p);
  const ptrdiff_t step = DestStep(p);
  uint8_t* const column0 = DestOfColumn0(p);
  for (int c0 = 0; c0 < p.rows; c0 += 128) {
    const int groups = Min(4, (p.rows - c0 + 31) / 32);
    const uint8_t* lane[4][32];
    for (int g = 0; g < groups; ++g) {
      for (int l = 0; l < 32; ++l) {
        int c = c0 + 32 * g + LaneRow(l & 15) + (l & 16);
        lane[g][l] = c < p.rows ? Row(p, SrcRow(p, c)) : nullptr;
      }
    }
    for (size_t xb = 0; xb < used; xb += 32) {
      const bool whole = xb + 32 <= p.srcRow;  // 32 bytes can be loaded from every row
      const int xEnd = Min(p.width, static_cast<int>(8 * (xb + 32)));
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
            const int count = Min(8, xEnd - col);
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

// 24-bit pixels, 4 x 4 at a time: each source row's 4 pixels are spread to 32 bits each,
// transposed as 32-bit elements and packed back to 12 bytes. Every 16-byte store also writes 4
// bytes past its 12: they belong to the next block of the same destination row, which is written
// later (blocks go left to right; the last blocks leave room for the plain code that follows).
// Tiles of pixels. Lines are fetched ahead in software, a few at a time: the rows a tile reads
// and writes are short runs in many rows, more than the hardware follows (one burst of the next
// tile's source lines, as before, was slower on a busy machine).
void Turn24Avx2(const Planes& p, int xEnd, int cEnd) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const ptrdiff_t step = DestStep(p);
  const ptrdiff_t srcStep = p.n == 1 ? static_cast<ptrdiff_t>(p.srcRow) : -static_cast<ptrdiff_t>(p.srcRow);
  uint8_t* const column0 = DestOfColumn0(p);
  // Tiles of 512 source columns by 256 source rows: faster on a whole page than square tiles of
  // 32 to 512 pixels.
  constexpr int kTileX = 512, kTileC = 256;
  for (int x0 = 0; x0 < xEnd; x0 += kTileX) {
    const int x1 = Min(xEnd, x0 + kTileX);
    for (int c0 = 0; c0 < cEnd; c0 += kTileC) {
      const int c1 = Min(cEnd, c0 + kTileC);
      for (int x = x0; x < x1; x += 4) {
        uint8_t* const out = column0 + x * step;
        // The next four destination rows' part of the tile is fetched for writing meanwhile, a
        // line per block.
        uint8_t* const ahead = x + 4 < x1 ? out + 4 * step + 3 * static_cast<ptrdiff_t>(c0) : nullptr;
        const int aheadLines = (3 * (c1 - c0) + 63) / 64 + 1;
        for (int c = c0, i = 0; c < c1; c += 4, ++i) {
          if (ahead && (i >> 2) < aheadLines) __builtin_prefetch(ahead + (i & 3) * step + (i >> 2) * 64, 1);
          // Source rows SrcRow(c) .. SrcRow(c + 3): one after the other in memory, either way.
          const uint8_t* in = Row(p, SrcRow(p, c)) + 3 * static_cast<size_t>(x);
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

}  // namespace dibdetail
#endif
