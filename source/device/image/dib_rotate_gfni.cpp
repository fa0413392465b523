// Quarter turns of 1-bit pixels with AVX2 and GFNI, whose affine instruction transposes the 8 x 8
// bits of each 64-bit lane. Compiled with both; called only when the processor has both.
//
// Bands of 256 source rows, 16 source bytes at a time: the first 128 rows of the band go to the
// low halves of the registers, the other 128 to the high halves. A group of 8 rows is transposed
// as bytes, so that a lane holds one source byte of the 8 rows, and then as bits, so that the lane
// holds one destination byte (8 columns) for each of 8 destination rows. The results of the 16
// groups go through a 16 x 16 byte transpose, which leaves the band's 32 bytes of one destination
// row in one register: one store per row. A last band of fewer rows writes its columns rounded up
// to 32 bits, the rows it lacks read as zero.
#include <cstring>

#include "device/image/dib_rotate_kernels.h"

#if TALVO_ROTATE_X86
#include <immintrin.h>

namespace dibdetail {
namespace {

// 16 bytes of a row from byte offset `at`, zero beyond the row's end.
TALVO_ROTATE_INLINE __m128i LoadRow16(const uint8_t* row, size_t at, size_t rowBytes) {
  if (at + 16 <= rowBytes) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
  alignas(16) uint8_t tail[16] = {};
  if (at < rowBytes) std::memcpy(tail, row + at, rowBytes - at);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
}

// Two 16 x 16 byte transposes side by side, of 16 registers read from memory (32-byte aligned):
// lane 0 of v[k] holds byte k, lane 1 byte 16 + k, of the 16 input registers.
TALVO_ROTATE_INLINE void Transpose16x16x2(const __m256i* in, __m256i v[16]) {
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

// One group of 8 source rows (the band's two halves side by side), turned into out[16t], t = 0..7.
TALVO_ROTATE_INLINE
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

}  // namespace

void Turn1Gfni(const Planes& p) {
  const size_t used = UsedBytes1(p);
  const ptrdiff_t step = DestStep(p);
  const ptrdiff_t srcStep = p.n == 1 ? static_cast<ptrdiff_t>(p.srcRow) : -static_cast<ptrdiff_t>(p.srcRow);
  uint8_t* const column0 = DestOfColumn0(p);
  // Transposed groups, slot [t][g] of 32 bytes at a 32-byte boundary (the stack of some systems
  // does not keep 32-byte alignment for locals).
  uint8_t scratchBytes[8 * 16 * 32 + 32];
  auto* const slots = reinterpret_cast<__m256i*>(scratchBytes + (-reinterpret_cast<uintptr_t>(scratchBytes) & 31));
  for (int c0 = 0; c0 < p.rows; c0 += 256) {
    const int cols = Min(256, p.rows - c0);
    for (size_t xb = 0; xb < used; xb += 16) {
      // The last bytes of a row: load the row's last 16 bytes instead when the row has them
      // (the pixels before xb are written again, with the same values).
      const size_t at = xb + 16 <= p.srcRow || p.srcRow < 16 ? xb : p.srcRow - 16;
      const bool whole = at + 16 <= p.srcRow;
      const int xBegin = static_cast<int>(8 * xb);
      const int xEnd = Min(p.width, static_cast<int>(8 * (at + 16)));
      const uint8_t* const first = Row(p, SrcRow(p, c0)) + at;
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

}  // namespace dibdetail
#endif
