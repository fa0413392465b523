// Feeds every input to both readers, as a scanner's TIFF and as its JPEG, turned by as many
// quarter turns as the input's length modulo 4 (decoding into turned bands is a path of its own).
// Bitmaps are limited to 16 MiB here, so that a small input that claims a large page costs
// milliseconds, not seconds.
#include <cstddef>
#include <cstdint>

#include "device/image/dib.h"
#include "device/image/image_codec.h"

namespace {
constexpr uint64_t kFuzzMaxDibBytes = 16ull << 20;

// Reads the first and the last byte of every row, so that the sanitizers see a row that does not
// lie inside the block (the bitmap's layout was checked by Attach).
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
  Check(codec::ReadJpegMemory(data, size, kFuzzMaxDibBytes, turns));
  return 0;
}
