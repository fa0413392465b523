// Feeds every input to both readers, as a scanner's TIFF and as its JPEG, turned by as many
// quarter turns as the input's length modulo 4 (decoding into turned bands is a path of its own).
// The JPEG is also read as a file that arrives in pieces of uneven sizes: that must give the same
// bitmap as reading it whole, or fail as that does.
// Bitmaps are limited to 16 MiB here, so that a small input that claims a large page costs
// milliseconds, not seconds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "device/image/dib.h"
#include "device/image/image_codec.h"
#include "platform/global_memory.h"

namespace {
constexpr uint64_t kFuzzMaxDibBytes = 16ull << 20;

// Reads the first and the last byte of every row, so that the sanitizers see a row that does not
// lie inside the block (the bitmap's layout was checked by Attach).
// The input handed out a piece at a time, as a file that is still being written is read.
class Pieces : public codec::ByteStream {
 public:
  Pieces(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size) {}
  long long Read(void* buffer, size_t size) override {
    static constexpr size_t kSizes[] = {1, 4093, 2, 65536, 17, 300};
    size_t n = std::min({size, m_nSize - m_nAt, kSizes[m_nCall++ % 6]});
    std::memcpy(buffer, m_pData + m_nAt, n);
    m_nAt += n;
    return static_cast<long long>(n);
  }

 private:
  const uint8_t* m_pData;
  size_t m_nSize;
  size_t m_nAt = 0;
  size_t m_nCall = 0;
};

bool SameBlock(plat::MemHandle a, plat::MemHandle b) {
  if (!a || !b) return !a && !b;
  const size_t size = plat::MemSize(a);
  if (plat::MemSize(b) != size) return false;
  const void* pa = plat::MemLock(a);
  const void* pb = plat::MemLock(b);
  const bool same = pa && pb && std::memcmp(pa, pb, size) == 0;
  plat::MemUnlock(a);
  plat::MemUnlock(b);
  return same;
}

void Check(plat::MemHandle h) {
  if (!h) return;
  CDib dib;
  if (!dib.Attach(h)) return;
  const size_t rowBytes = dib.GetRowBytes();
  volatile uint8_t sink = 0;
  for (int y = 0; y < dib.GetHeight() && rowBytes > 0; ++y) {
    const uint8_t* row = dib.RowAddress(y);
    sink = static_cast<uint8_t>(sink + row[0] + row[rowBytes - 1]);
  }
  (void)sink;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int turns = static_cast<int>(size & 3);
  Check(codec::ReadTiffMemory(data, size, kFuzzMaxDibBytes, turns));
  plat::MemHandle whole = codec::ReadJpegMemory(data, size, kFuzzMaxDibBytes, turns);
  Pieces pieces(data, size);
  plat::MemHandle arriving = codec::ReadJpegStream(pieces, kFuzzMaxDibBytes, turns);
  if (!SameBlock(whole, arriving)) std::abort();  // the two reads of one file differ
  if (arriving) FreeGlobal(arriving);
  Check(whole);
  return 0;
}
