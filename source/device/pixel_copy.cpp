#include "device/pixel_copy.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define TALVO_X86 1
#endif

namespace {

void SwapScalar(uint8_t* d, const uint8_t* s, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, d += 3, s += 3) {
    uint8_t r = s[2], g = s[1], b = s[0];
    d[0] = r;
    d[1] = g;
    d[2] = b;
  }
}

#ifdef TALVO_X86
// Five pixels per step: a 16-byte load and store, advancing by 15 bytes; the 16th byte written is
// rewritten by the next step or by the scalar tail, and no store reaches past the row.
__attribute__((target("ssse3"))) void SwapSsse3(uint8_t* d, const uint8_t* s, size_t pixels) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  size_t bytes = pixels * 3, i = 0;
  for (; i + 31 <= bytes; i += 30) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 15));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_shuffle_epi8(a, order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 15), _mm_shuffle_epi8(b, order));
  }
  SwapScalar(d + i, s + i, (bytes - i) / 3);
}

bool HasSsse3() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3);
}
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
    std::memcpy(&v, src + i, 8);
    v = ~v;
    std::memcpy(dest + i, &v, 8);
  }
  for (; i < bytes; ++i) dest[i] = static_cast<uint8_t>(~src[i]);
}
