// Helpers of the image tests: plain pixel images (PNM files, bitmaps seen through their colour
// tables) and the folder of image fixtures made at build time.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/image/dib.h"
#include "platform/global_memory.h"

namespace imagetest {

// Blocks allocated and not yet freed. Only the portable platform counts them: the Windows build
// of these tests leaves the leak checks out.
#ifdef _WIN32
constexpr bool kBlocksCounted = false;
inline long LiveBlocks() { return 0; }
#else
constexpr bool kBlocksCounted = true;
inline long LiveBlocks() { return plat::fake::LiveBlocks(); }
#endif
// Expects n live blocks where the platform counts them.
#define EXPECT_LIVE_BLOCKS(n, why)                                            \
  do {                                                                        \
    if (imagetest::kBlocksCounted) {                                          \
      EXPECT_EQ(imagetest::LiveBlocks(), (n)) << why;                         \
    }                                                                         \
  } while (0)

inline std::string Fixture(const std::string& name) { return std::string(TALVO_IMAGE_FIXTURES) + "/" + name; }

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Pixels top row first, 1 (grey) or 3 (red, green, blue) bytes each.
struct Pixels {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> data;

  const uint8_t* At(int x, int y) const { return data.data() + (static_cast<size_t>(y) * width + x) * channels; }
};

// A binary PGM (P5) or PPM (P6) file with 8-bit samples.
inline Pixels ReadPnm(const std::string& path) {
  Pixels p;
  std::vector<uint8_t> bytes = ReadBytes(path);
  std::string text(bytes.begin(), bytes.end());
  int maxValue = 0, used = 0;
  char kind[3] = {};
  if (std::sscanf(text.c_str(), "%2s %d %d %d%n", kind, &p.width, &p.height, &maxValue, &used) != 4 ||
      maxValue != 255) {
    ADD_FAILURE() << "not an 8-bit PNM file: " << path;
    return Pixels();
  }
  p.channels = std::string(kind) == "P5" ? 1 : 3;
  size_t start = static_cast<size_t>(used) + 1;  // one white-space byte ends the header
  size_t size = static_cast<size_t>(p.width) * p.height * p.channels;
  if (bytes.size() < start + size) {
    ADD_FAILURE() << "short PNM file: " << path;
    return Pixels();
  }
  p.data.assign(bytes.begin() + static_cast<ptrdiff_t>(start), bytes.begin() + static_cast<ptrdiff_t>(start + size));
  return p;
}

// What a bitmap shows: grey when its colour table is grey (or it is 1-bit), else red, green, blue.
inline Pixels Show(const CDib& dib) {
  Pixels p;
  if (dib.IsEmpty() || !dib.GetHeader()) return p;
  p.width = dib.GetWidth();
  p.height = dib.GetHeight();
  int depth = dib.GetBitCount();
  p.channels = depth <= 8 && dib.IsGray() ? 1 : 3;
  p.data.resize(static_cast<size_t>(p.width) * p.height * p.channels);
  const uint8_t* table = dib.GetColorTable();
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* row = dib.RowAddress(y);
    for (int x = 0; x < p.width; ++x) {
      uint8_t* out = p.data.data() + (static_cast<size_t>(y) * p.width + x) * p.channels;
      const uint8_t* bgr = nullptr;
      if (depth == 24) {
        bgr = row + 3 * x;
      } else {
        int i = depth == 1 ? (row[x / 8] >> (7 - x % 8)) & 1
              : depth == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 15
                           : row[x];
        bgr = table + 4 * i;
      }
      if (p.channels == 1) {
        out[0] = bgr[0];
      } else {
        out[0] = bgr[2];
        out[1] = bgr[1];
        out[2] = bgr[0];
      }
    }
  }
  return p;
}

// The first place where two images differ, or "" when they are equal.
inline std::string Difference(const Pixels& got, const Pixels& want) {
  if (got.width != want.width || got.height != want.height || got.channels != want.channels) {
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + "x" +
           std::to_string(got.channels) + ", expected " + std::to_string(want.width) + "x" +
           std::to_string(want.height) + "x" + std::to_string(want.channels);
  }
  for (int y = 0; y < got.height; ++y) {
    for (int x = 0; x < got.width; ++x) {
      for (int c = 0; c < got.channels; ++c) {
        int a = got.At(x, y)[c], b = want.At(x, y)[c];
        if (a != b) {
          return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") channel " + std::to_string(c) + " is " +
                 std::to_string(a) + ", expected " + std::to_string(b);
        }
      }
    }
  }
  return "";
}

}  // namespace imagetest
