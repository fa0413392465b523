// Quarter turns of 8-bit and 24-bit pixels with AVX-512 (F, BW and VBMI): 64 source rows at a
// time, written as whole destination lines. Compiled with those sets; called only when the
// processor has them.
#include <new>

#include "device/image/dib_rotate_kernels.h"

#if TALVO_ROTATE_X86
#include <immintrin.h>

// GCC 12's AVX-512 headers pass an undefined vector to some of these builtins and then warn that
// it may be used uninitialized (fixed in GCC 13). Clang has no such warning.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace dibdetail {
namespace {

// Bytes 0, 1, ..., 63: the index vector of the byte permutes that cut a line out of two blocks.
TALVO_ROTATE_INLINE __m512i ByteIndices() {
  alignas(64) static const uint8_t kIndices[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
      22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
      44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
  return _mm512_load_si512(kIndices);
}

// 8-bit blocks of the AVX-512 turns (below): 64 source rows by 16 source columns. Register j
// holds 16 bytes of source rows j, 16 + j, 32 + j and 48 + j in its four lanes, and four 16 x 16
// transposes side by side leave in register k the block's 64 bytes of destination row x + k.
TALVO_ROTATE_INLINE void Transpose16x16x4(__m512i v[16]) {
  TALVO_TRANSPOSE_16X16(__m512i, v, _mm512_unpacklo_epi8, _mm512_unpackhi_epi8);
}

// The 64 x 16 block whose first source row is `in` (rows srcStep apart), turned.
TALVO_ROTATE_INLINE void Turn8Block(const uint8_t* in, ptrdiff_t srcStep, __m512i v[16]) {
  // Unrolled, so that the rows go straight into the registers of the transpose.
#pragma GCC unroll 16
  for (int j = 0; j < 16; ++j) {
    const uint8_t* r = in + j * srcStep;
    __m512i z = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r)));
    z = _mm512_inserti32x4(z, _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 16 * srcStep)), 1);
    z = _mm512_inserti32x4(z, _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 32 * srcStep)), 2);
    v[j] = _mm512_inserti32x4(z, _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 48 * srcStep)), 3);
  }
  Transpose16x16x4(v);
}

// 16 x 16 32-bit elements: afterwards v[k] holds element k of every input register, in order.
TALVO_ROTATE_INLINE void Transpose16x16x32(__m512i v[16]) {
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
    for (int i = 0; i < 64; ++i) spread[i] = static_cast<uint8_t>(3 * (i / 4) + Min(i % 4, 2));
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
TALVO_ROTATE_INLINE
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
  static constexpr int kBytes = 1, kTileX = 1536, kFetchEvery = 4, kAhead = 128;
  explicit Block8(__m512i*) {}
  TALVO_ROTATE_INLINE void Load(const uint8_t* in, ptrdiff_t srcStep) {
    Turn8Block(in, srcStep, v);
  }
  TALVO_ROTATE_INLINE void Lines(int k, __m512i* o) const { o[0] = v[k]; }
  __m512i v[16];
};

struct Block24 {
  static constexpr int kBytes = 3, kTileX = 256, kFetchEvery = 1, kAhead = 192;
  TALVO_ROTATE_INLINE explicit Block24(__m512i* scratch)
      : groups(scratch),
        spread(_mm512_load_si512(kPermutes24.spread)),
        pack0(_mm512_load_si512(kPermutes24.pack[0])),
        pack1(_mm512_load_si512(kPermutes24.pack[1])),
        pack2(_mm512_load_si512(kPermutes24.pack[2])) {}
  TALVO_ROTATE_INLINE void Load(const uint8_t* in, ptrdiff_t srcStep) {
    Turn24Block(in, srcStep, spread, groups);
  }
  TALVO_ROTATE_INLINE void Lines(int k, __m512i* o) const {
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
TALVO_ROTATE_INLINE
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
// row's pixels. Tiles keep the carried lines in the first- or second-level cache (8-bit tiles are
// wide: each band then writes more destination rows before the next); the source is read one band
// of a tile at a time, every line whole. Needs width >= 16, rows >= 64, Block::kTileX lines of
// carry scratch and then what the block needs (64 lines for 24-bit blocks), 64-byte aligned.
template <class Block>
void TurnLines(const Planes& p, __m512i* scratch) {
  constexpr int kBytes = Block::kBytes, kTileX = Block::kTileX;
  const ptrdiff_t step = DestStep(p);
  const ptrdiff_t srcStep = p.n == 1 ? static_cast<ptrdiff_t>(p.srcRow) : -static_cast<ptrdiff_t>(p.srcRow);
  uint8_t* const column0 = DestOfColumn0(p);
  const __m512i iota = ByteIndices();
  __m512i* const carry = scratch;
  Block block(scratch + kTileX);
  const int bands = p.rows / 64;
  for (int xT = 0; xT < p.width; xT += kTileX) {
    const int xE = Min(p.width, xT + kTileX);
    for (int b = 0; b < bands; ++b) {
      const int c0 = 64 * b;
      const uint8_t* const first = Row(p, SrcRow(p, c0));
      for (int xb = xT; xb < xE; xb += 16) {
        // The last block of the plane may start before xb; its rows before xb are done already.
        const int x = Min(xb, p.width - 16);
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
      const uint8_t* const first = Row(p, SrcRow(p, p.rows - 64));
      for (int xb = xT; xb < xE; xb += 16) {
        const int x = Min(xb, p.width - 16);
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

}  // namespace

bool TurnLinesAvx512(const Planes& p, int depth) {
  // Lines carried over, one per source column of a tile, then a 24-bit block's groups.
  constexpr int kLines = Block8::kTileX > Block24::kTileX + 64 ? Block8::kTileX : Block24::kTileX + 64;
  uint8_t* const scratch = new (std::nothrow) uint8_t[kLines * 64 + 64];
  if (!scratch) return false;
  auto* lines = reinterpret_cast<__m512i*>(scratch + (-reinterpret_cast<uintptr_t>(scratch) & 63));
  if (depth == 8) {
    TurnLines<Block8>(p, lines);
  } else {
    TurnLines<Block24>(p, lines);
  }
  delete[] scratch;
  return true;
}

}  // namespace dibdetail

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
