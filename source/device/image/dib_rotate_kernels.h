// The vector kernels of the quarter turns, one file per instruction set. Each of those files is
// compiled for its own set (cmake/parts/08-image.cmake sets TALVO_ROTATE_X86 and the flags, for
// GCC and Clang on x86) and is called only by RotatePlane (dib_rotate.cpp), after it has checked
// that the processor has that set. So nothing here may be emitted as code shared between files:
// the kernels' interface passes no vector types, and the small helpers below have internal
// linkage, one copy compiled in each file (a shared inline copy compiled for AVX could otherwise
// be the one the linker keeps for the plain code).
#pragma once
#include <cstddef>
#include <cstdint>

#if TALVO_ROTATE_X86 && !((defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)))
#error "the vector quarter turns need GCC or Clang on x86"
#endif

namespace dibdetail {

// A quarter turn's source and destination planes. Destination column c comes from source row
// SrcRow(c); source column x becomes destination row DestOfColumn0() + x * DestStep().
struct Planes {
  const uint8_t* src;
  size_t srcRow;
  int width;  // source width = destination rows
  int rows;   // source rows = destination width
  uint8_t* dest;
  size_t destRow;
  int n;
};

namespace {

inline int SrcRow(const Planes& p, int c) { return p.n == 1 ? c : p.rows - 1 - c; }
inline const uint8_t* Row(const Planes& p, int r) { return p.src + static_cast<size_t>(r) * p.srcRow; }
inline uint8_t* DestOfColumn0(const Planes& p) {
  return p.dest + static_cast<size_t>(p.n == 1 ? p.width - 1 : 0) * p.destRow;
}
inline ptrdiff_t DestStep(const Planes& p) {
  return p.n == 1 ? -static_cast<ptrdiff_t>(p.destRow) : static_cast<ptrdiff_t>(p.destRow);
}

// Bytes of a source row of 1-bit pixels that hold pixels.
inline size_t UsedBytes1(const Planes& p) { return (static_cast<size_t>(p.width) + 7) / 8; }

constexpr int Min(int a, int b) { return b < a ? b : a; }

// Source row of lane l of a group of 16 (or of each half of 32) for the 1-bit vector code: the
// movemask of a transposed register puts lane l at bit l, and the destination wants the first row
// of every 8 in the top bit of its byte. So lanes 0..7 read rows 7..0, lanes 8..15 rows 15..8.
inline int LaneRow(int l) { return (l & 8) + 7 - (l & 7); }

}  // namespace

#if TALVO_ROTATE_X86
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

// Inlined into every kernel that calls it.
#define TALVO_ROTATE_INLINE inline __attribute__((always_inline))

// SSE2 (dib_rotate_sse2.cpp).
// 8-bit pixels, the whole 16 x 16 blocks of source columns [0, xFull) and destination columns
// [0, cFull) (both multiples of 16).
void Turn8Sse2(const Planes& p, int xFull, int cFull);
// 1-bit pixels, the whole plane.
void Turn1Sse2(const Planes& p);

// AVX2 (dib_rotate_avx2.cpp).
// 8-bit pixels, the whole 32 x 32 blocks of [0, xFull) x [0, cFull) (both multiples of 32).
void Turn8Avx2(const Planes& p, int xFull, int cFull);
// 1-bit pixels, the whole plane.
void Turn1Avx2(const Planes& p);
// 24-bit pixels, 4 x 4 blocks of [0, xEnd) x [0, cEnd) (multiples of 4 whose 16-byte loads and
// stores stay inside the rows; the stores also write 4 bytes past each block's 12, which the
// plain code rewrites afterwards at the ends).
void Turn24Avx2(const Planes& p, int xEnd, int cEnd);

// AVX2 with GFNI (dib_rotate_gfni.cpp): 1-bit pixels, the whole plane.
void Turn1Gfni(const Planes& p);

// AVX-512 F, BW and VBMI (dib_rotate_avx512.cpp): 8-bit or 24-bit pixels, the whole plane, at
// least 16 pixels wide and 64 rows high. False, with nothing written, when its scratch memory
// cannot be had.
bool TurnLinesAvx512(const Planes& p, int depth);
#endif

}  // namespace dibdetail
