// Pixel-row helpers of the bitmap code: mirroring a row and turning whole pixel planes by a
// quarter. Internal to the image module (and its tests).
#pragma once
#include <cstddef>
#include <cstdint>

namespace dibdetail {

// Widest and tallest bitmap that is ever allocated, in pixels.
constexpr int kMaxDimension = 1 << 20;

// Bytes of a row that hold pixels: (depth x width + 7) / 8.
inline size_t UsedRowBytes(int depth, int width) {
  return (static_cast<size_t>(depth) * static_cast<size_t>(width) + 7) / 8;
}

// Reverses the order of the pixels of a row in place; the padding bits of a row whose pixels
// do not fill its last byte stay at the end.
void MirrorRow(uint8_t* row, int width, int depth);

// Half a turn in place: row i trades places with row height-1-i and both are mirrored.
void HalfTurn(uint8_t* bits, size_t rowBytes, int width, int height, int depth);

// Vector instruction sets the quarter turns use: what this processor has (SimdLevel), or a lower
// one asked for by a test. Each level includes the ones below it; kSimdAvx2Gfni is AVX2 with the
// GF(2^8) affine instructions (GFNI), kSimdAvx512 adds AVX-512 F, BW
// and VBMI to it.
constexpr int kSimdNone = 0;
constexpr int kSimdSse2 = 1;
constexpr int kSimdAvx2 = 2;
constexpr int kSimdAvx2Gfni = 3;
constexpr int kSimdAvx512 = 4;
int SimdLevel();

// Pixels of a source plane (width x rows, stored rows of srcRowBytes) turned into a zero-filled
// destination plane of `rows` columns and `width` stored rows. In stored-row terms, for source
// row r and column x: n = 1 puts the pixel at destination column r, row width-1-x; n = 3 at
// column rows-1-r, row x. Depths 1, 4, 8, 16, 24, 32 and 48 are moved; others stay zero.
// simd caps the vector code used (negative: the best this processor has).
void RotatePlane(const uint8_t* src, size_t srcRowBytes, int width, int rows, uint8_t* dest,
                 size_t destRowBytes, int depth, int n, int simd = -1);

}  // namespace dibdetail
