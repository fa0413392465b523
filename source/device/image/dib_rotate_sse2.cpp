// Quarter turns with SSE2: 8-bit pixels in 16 x 16 byte blocks, 1-bit pixels as 16 x 16 byte
// blocks whose bit planes leave through movemask. Compiled with SSE2 (not the baseline of 32-bit
// x86); called only when the processor has it.
#include <cstring>

#include "device/image/dib_rotate_kernels.h"

#if TALVO_ROTATE_X86
#include <immintrin.h>

namespace dibdetail {
namespace {

TALVO_ROTATE_INLINE void Transpose16x16(__m128i v[16]) {
  TALVO_TRANSPOSE_16X16(__m128i, v, _mm_unpacklo_epi8, _mm_unpackhi_epi8);
}

// 16 bytes of a row from byte offset `at`, zero beyond the row's end.
TALVO_ROTATE_INLINE __m128i LoadRow16(const uint8_t* row, size_t at, size_t rowBytes) {
  if (at + 16 <= rowBytes) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
  alignas(16) uint8_t tail[16] = {};
  if (at < rowBytes) std::memcpy(tail, row + at, rowBytes - at);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
}

}  // namespace

// 8-bit pixels, whole 16 x 16 blocks: bands of 64 source rows read along the rows; each step
// fills 64 bytes of 16 destination rows.
void Turn8Sse2(const Planes& p, int xFull, int cFull) {
  const ptrdiff_t step = DestStep(p);
  uint8_t* const column0 = DestOfColumn0(p);
  for (int c0 = 0; c0 < cFull; c0 += 64) {
    const int count = Min(cFull - c0, 64);
    const uint8_t* row[64];
    for (int j = 0; j < count; ++j) row[j] = Row(p, SrcRow(p, c0 + j));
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
void Turn1Sse2(const Planes& p) {
  const size_t used = UsedBytes1(p);
  const ptrdiff_t step = DestStep(p);
  uint8_t* const column0 = DestOfColumn0(p);
  for (int c0 = 0; c0 < p.rows; c0 += 128) {
    const int groups = Min(8, (p.rows - c0 + 15) / 16);
    const uint8_t* lane[8][16];
    for (int g = 0; g < groups; ++g) {
      for (int l = 0; l < 16; ++l) {
        int c = c0 + 16 * g + LaneRow(l);
        lane[g][l] = c < p.rows ? Row(p, SrcRow(p, c)) : nullptr;
      }
    }
    for (size_t xb = 0; xb < used; xb += 16) {
      const bool whole = xb + 16 <= p.srcRow;  // 16 bytes can be loaded from every row
      const int xEnd = Min(p.width, static_cast<int>(8 * (xb + 16)));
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
          const int end = Min(col + 8, xEnd);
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

}  // namespace dibdetail
#endif
