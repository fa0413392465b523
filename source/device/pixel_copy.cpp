/*
 * Copies pixel rows with vector instructions where the processor has them and with plain code
 * elsewhere. CopySwappingRedBlue and CopyRows test the processor once, on their first call, and
 * keep the answer in a static. CopyInverted needs no such test, as it works on ordinary 64-bit
 * words.
 */
#include "device/pixel_copy.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define TALVO_X86 1
#endif

namespace {

// Reads all three bytes before writing any, so source and destination may be the same row.
void SwapScalar(uint8_t* d, const uint8_t* s, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, d += 3, s += 3) {
    uint8_t r = s[2], g = s[1], b = s[0];
    d[0] = r;
    d[1] = g;
    d[2] = b;
  }
}

#ifdef TALVO_X86
// Sixteen pixels per step: three 16-byte loads and three stores, none overlapping. A pixel whose
// bytes straddle two loads takes its bytes from both through shuffles that zero the rest.
__attribute__((target("ssse3"))) void SwapSsse3(uint8_t* d, const uint8_t* s, size_t pixels) {
  // An index of -1 yields a zero byte, so the shuffled parts can be joined with OR. Pixel 5
  // occupies bytes 15 to 17: a1 moves byte 15 to output 17, b1 keeps byte 16, and b0 moves byte 17
  // to output 15.
  const __m128i a0 = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, -1);
  const __m128i b0 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1);
  const __m128i a1 = _mm_setr_epi8(-1, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i b1 = _mm_setr_epi8(0, -1, 4, 3, 2, 7, 6, 5, 10, 9, 8, 13, 12, 11, -1, 15);
  const __m128i c1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1);
  const __m128i b2 = _mm_setr_epi8(14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i c2 = _mm_setr_epi8(-1, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13);
  size_t bytes = pixels * 3, i = 0;
  for (; i + 48 <= bytes; i += 48) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(_mm_shuffle_epi8(a, a0), _mm_shuffle_epi8(b, b0)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 16),
                     _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, a1), _mm_shuffle_epi8(b, b1)), _mm_shuffle_epi8(c, c1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 32), _mm_or_si128(_mm_shuffle_epi8(b, b2), _mm_shuffle_epi8(c, c2)));
  }
  // 48 is a multiple of 3, so the rest is whole pixels: 20 pixels are 60 bytes, one step takes 48
  // and 4 pixels remain.
  SwapScalar(d + i, s + i, (bytes - i) / 3);
}

bool HasSsse3() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3);
}

// 32 bytes per step; the last step of a row ends at its last byte, overlapping the one before.
__attribute__((target("avx2"))) void CopyRowsAvx2(uint8_t* dest, ptrdiff_t destStep, const uint8_t* src,
                                                  ptrdiff_t srcStep, size_t rows, size_t bytes) {
  for (size_t k = 0; k < rows; ++k, dest += destStep, src += srcStep) {
    size_t i = 0;
    // The strict comparison leaves 1 to 32 bytes for the final step. With 70 bytes the loop copies
    // 0 to 63 and the final step 38 to 69.
    for (; i + 32 < bytes; i += 32) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
    }
    // Needs rows of at least 32 bytes, or the subtraction would wrap; CopyRows checks this before
    // calling.
    i = bytes - 32;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
  }
}

bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
#endif

}  // namespace

void CopySwappingRedBlue(uint8_t* dest, const uint8_t* src, size_t pixels) {
#ifdef TALVO_X86
  static const bool ssse3 = HasSsse3();
  if (ssse3) {
    SwapSsse3(dest, src, pixels);
    return;
  }
#endif
  SwapScalar(dest, src, pixels);
}

void CopyInverted(uint8_t* dest, const uint8_t* src, size_t bytes) {
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t v;
    // memcpy allows rows at any alignment. For 20 bytes, two words are inverted and the last 4
    // bytes singly.
    std::memcpy(&v, src + i, 8);
    v = ~v;
    std::memcpy(dest + i, &v, 8);
  }
  for (; i < bytes; ++i) dest[i] = static_cast<uint8_t>(~src[i]);
}

// The steps are signed, so a negative one walks rows stored bottom-up.
void CopyRows(uint8_t* dest, ptrdiff_t destStep, const uint8_t* src, ptrdiff_t srcStep, size_t rows, size_t bytes) {
#ifdef TALVO_X86
  static const bool avx2 = HasAvx2();
  if (avx2 && bytes >= 32) {
    CopyRowsAvx2(dest, destStep, src, srcStep, rows, bytes);
    return;
  }
#endif
  for (size_t k = 0; k < rows; ++k, dest += destStep, src += srcStep) std::memcpy(dest, src, bytes);
}
