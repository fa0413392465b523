// TIFF and JPEG files to and from packed DIBs (BI_RGB), over libtiff and libjpeg-turbo.
// Files arrive from the network: every size is checked, oversize and BigTIFF files are refused,
// a truncated or damaged file fails the read (it may still be being written) and never crashes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/global_memory.h"

namespace codec {

// Why a read gave no bitmap, for the message the user sees.
enum class ReadFailure {
  kNone = 0,
  kTooLarge,  // a page beyond the bitmap or file size limit of this build
  kNotImage,  // neither a TIFF nor a JPEG file (or a kind of them that is not taken: BigTIFF)
  kDamaged,   // a TIFF or JPEG file that cannot be decoded (damaged, truncated, still being written)
  kLowMemory,  // a page within the limits whose bitmap could not be allocated: memory is short
};

// Largest bitmap a read may produce, in bytes (header, colour table and rows).
#if defined(_WIN32) && !defined(_WIN64)
constexpr uint64_t kMaxDibBytes = 512ull << 20;
#else
constexpr uint64_t kMaxDibBytes = 1ull << 30;
#endif

// Reads the first page of a TIFF file, set upright by its orientation. flags is always 0. Null when
// the file cannot be read.
plat::MemHandle ReadTiff(const std::string& path, int flags);
// Reads a JPEG (JFIF or EXIF) file, set upright by its EXIF orientation. Null when the file cannot
// be read.
plat::MemHandle ReadJpeg(const std::string& path);
// A received page's file: `base` followed by ".tif", else by ".jpg", whichever exists first;
// empty when neither does.
std::string FindPageFile(const std::string& base);
// Reads a page file found so: TIFF or JPEG by its extension. The page is set upright by its
// orientation (a TIFF's Orientation tag, a JPEG's EXIF orientation), then turned clockwise by
// turnsRight quarter turns (negative: counter-clockwise); a quarter turn is made while the file is
// decoded, so the page is never held twice.
// On failure why (when given) says what was wrong.
plat::MemHandle ReadPageFile(const std::string& file, int turnsRight = 0, ReadFailure* why = nullptr);
// Largest file a read accepts.
constexpr uint64_t kMaxFileBytes = kMaxDibBytes;

// The same from bytes in memory (fuzzing, tests); maxDibBytes lowers the bitmap size limit, and
// turnsRight turns the page as ReadPageFile does.
plat::MemHandle ReadTiffMemory(const void* data, size_t size, uint64_t maxDibBytes = kMaxDibBytes,
                               int turnsRight = 0, ReadFailure* why = nullptr);
plat::MemHandle ReadJpegMemory(const void* data, size_t size, uint64_t maxDibBytes = kMaxDibBytes,
                               int turnsRight = 0, ReadFailure* why = nullptr);

// The bytes of a file that may still be arriving, in order.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Up to size bytes into buffer, waiting for them while the file may still grow; 0 at its end,
  // -1 when it will not be complete (its delivery broke off, or the wait was given up).
  virtual long long Read(void* buffer, size_t size) = 0;
};
// Reads a JPEG file from such a stream as ReadJpegMemory does, decoding while its bytes arrive.
plat::MemHandle ReadJpegStream(ByteStream& in, uint64_t maxDibBytes = kMaxDibBytes, int turnsRight = 0,
                               ReadFailure* why = nullptr);

// Writes a packed DIB as a TIFF (1-bit: CCITT G4; grey, palette and colour: LZW) or a JPEG
// (grey or colour, quality 85; 1- and 4-bit bitmaps are widened to 8-bit grey). False on failure.
bool WriteTiff(plat::MemHandle dib, const std::string& path);
bool WriteJpeg(plat::MemHandle dib, const std::string& path);

// libtiff's warnings and errors go to this printf-style function (null: dropped).
using MessageFunction = void (*)(const char* format, ...);
void SetTiffMessageCallback(MessageFunction fn);

}  // namespace codec
