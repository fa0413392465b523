#include "device/image/image_codec.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "device/image/dib.h"
#include "platform/global_memory.h"
#include "unit/device/image_test_util.h"

namespace fs = std::filesystem;
using imagetest::Difference;
using imagetest::Fixture;
using imagetest::Pixels;
using imagetest::ReadBytes;
using imagetest::ReadPnm;
using imagetest::Show;

namespace {

// libtiff's own decode of a TIFF (RGBA interface), as grey or colour pixels.
Pixels LibtiffReference(const std::string& path, int channels) {
  // An image without data stands for failure: it is returned when the file does not open or does
  // not decode, and LoadTest stops on it.
  Pixels p;
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return p;
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  // Widening w before the multiplication keeps the product from wrapping at 32 bits.
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  // The top-left orientation gives the rows in the order Pixels uses. The last argument makes
  // libtiff stop at the first error instead of returning a partly decoded raster.
  if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 1)) {
    p.width = static_cast<int>(w);
    p.height = static_cast<int>(h);
    p.channels = channels;
    for (uint32_t v : raster) {
      // For a grey image the red sample is enough, since red, green and blue are equal there.
      p.data.push_back(static_cast<uint8_t>(TIFFGetR(v)));
      if (channels == 3) {
        p.data.push_back(static_cast<uint8_t>(TIFFGetG(v)));
        p.data.push_back(static_cast<uint8_t>(TIFFGetB(v)));
      }
    }
  }
  TIFFClose(tif);
  return p;
}

plat::MemHandle ReadFile(const std::string& name) {
  // The length test comes first because name.size() - 4 would wrap for a shorter name. The match
  // is case-sensitive, and whatever does not end in ".tif" goes to the JPEG reader.
  bool tiff = name.size() > 4 && name.compare(name.size() - 4, 4, ".tif") == 0;
  return tiff ? codec::ReadTiff(Fixture(name), 0) : codec::ReadJpeg(Fixture(name));
}

// ---------------------------------------------------------------------------------------------
// Reading: the same pixels as a reference decoder

struct LoadCase {
  const char* file;
  int depth;       // of the bitmap that comes out
  const char* ref; // "gen": the generator's expected pixels; "djpeg"; "libtiff": TIFFReadRGBAImage
};

// GoogleTest finds this by argument-dependent lookup and prints the file name for a failing case,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.file; }

class LoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTest, DecodesToTheReferencePixels) {
  const LoadCase& c = GetParam();
  // Counted before the inner scope opens. The CDib dies when that scope closes, so the count after
  // it must be the same again.
  long live = imagetest::LiveBlocks();
  {
    CDib dib;
    ASSERT_TRUE(dib.Attach(ReadFile(c.file))) << c.file;
    EXPECT_EQ(dib.GetBitCount(), c.depth);
    EXPECT_GT(dib.GetHeader()->biHeight, 0) << "bottom-up";
    EXPECT_EQ(dib.GetHeader()->biCompression, kBiRgb);
    Pixels got = Show(dib);
    std::string ref = c.ref, file = c.file;
    Pixels want;
    if (ref == "gen") {
      // Here the channels found by Show choose the reference, because an 8-bit palette bitmap may
      // be grey or coloured.
      want = ReadPnm(Fixture(file + (got.channels == 1 ? ".ref.pgm" : ".ref.ppm")));
    } else if (ref == "djpeg") {
      // The djpeg cases come out as 8 or 24 bits only, so the depth is enough to choose between
      // the grey and the colour file.
      want = ReadPnm(Fixture(file + (c.depth == 8 ? ".djpeg.pgm" : ".djpeg.ppm")));
    } else {
      want = LibtiffReference(Fixture(file), got.channels);
    }
    // A reference that could not be read stops the test here, before it can be mistaken for a
    // decoding difference.
    ASSERT_FALSE(want.data.empty());
    EXPECT_EQ(Difference(got, want), "");
    if (ref == "gen") {
      // Lossless files read by libtiff's RGBA interface give the same pixels as well.
      EXPECT_EQ(Difference(got, LibtiffReference(Fixture(file), got.channels)), "") << "libtiff RGBA";
    }
  }
  EXPECT_LIVE_BLOCKS(live, "");
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LoadTest,
    ::testing::Values(
        LoadCase{"bw_g4_miniswhite.tif", 1, "gen"}, LoadCase{"bw_g4_lsb2msb.tif", 1, "gen"},
        LoadCase{"bw_g4_tiled.tif", 1, "gen"}, LoadCase{"bw_lzw.tif", 1, "gen"},
        LoadCase{"bw_none_minisblack.tif", 1, "gen"}, LoadCase{"grey4.tif", 4, "gen"},
        LoadCase{"grey4_miniswhite.tif", 4, "gen"}, LoadCase{"grey8_lzw.tif", 8, "gen"},
        LoadCase{"grey8_miniswhite.tif", 8, "gen"}, LoadCase{"grey16.tif", 8, "gen"}, LoadCase{"grey2.tif", 8, "gen"},
        LoadCase{"palette8.tif", 8, "gen"}, LoadCase{"palette4.tif", 4, "gen"}, LoadCase{"rgb_none.tif", 24, "gen"},
        LoadCase{"rgb_lzw.tif", 24, "gen"}, LoadCase{"rgb_lzw_pred.tif", 24, "gen"},
        LoadCase{"rgb_packbits.tif", 24, "gen"}, LoadCase{"rgb_deflate.tif", 24, "gen"},
        LoadCase{"rgb_lzw_tiled.tif", 24, "gen"}, LoadCase{"rgb_planar.tif", 24, "gen"},
        LoadCase{"rgb16.tif", 24, "gen"}, LoadCase{"cmyk.tif", 24, "gen"}, LoadCase{"multipage.tif", 24, "gen"},
        LoadCase{"res_cm.tif", 24, "gen"}, LoadCase{"res_none.tif", 24, "gen"},
        LoadCase{"first_bw_g4.tif", 1, "gen"}, LoadCase{"first_rgb_lzw.tif", 24, "gen"},
        LoadCase{"first_rgb_jpeg.tif", 24, "libtiff"},
        LoadCase{"grey8_jpeg.tif", 8, "libtiff"}, LoadCase{"rgb_jpeg_ycbcr.tif", 24, "libtiff"},
        LoadCase{"rgb_jpeg_rgb.tif", 24, "libtiff"}, LoadCase{"grey.jpg", 8, "djpeg"},
        LoadCase{"colour_dpi.jpg", 24, "djpeg"}, LoadCase{"colour_dpcm.jpg", 24, "djpeg"},
        LoadCase{"colour_exif.jpg", 24, "djpeg"}, LoadCase{"colour_exif_mm.jpg", 24, "djpeg"},
        LoadCase{"progressive.jpg", 24, "djpeg"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, and the names
      // must be unique. "grey.jpg" becomes "grey_jpg", so two fixtures may not differ in
      // punctuation alone.
      std::string name = info.param.file;
      for (char& ch : name) {
        // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// Comparing shown pixels cannot tell inverted bits with an inverted table from the original pair.
// This test therefore pins the table itself.
TEST(LoadBilevel, KeepsTheFileBitsAndTheTableSaysWhichIsBlack) {
  struct Case {
    const char* file;
    int blackIndex;
  } cases[] = {{"bw_g4_miniswhite.tif", 1}, {"bw_none_minisblack.tif", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CDib dib;
    ASSERT_TRUE(dib.Attach(ReadFile(c.file)));
    const uint8_t* t = dib.GetColorTable();
    ASSERT_EQ(dib.GetColorCount(), 2);
    // Table entries are four bytes long, so 4 * index is the first byte of an entry. With
    // blackIndex 1, t[4] must be 0 and t[0] must be 255.
    EXPECT_EQ(t[4 * c.blackIndex], 0);
    EXPECT_EQ(t[4 * (1 - c.blackIndex)], 255);
  }
}

TEST(LoadResolution, ComesFromTiffTagsJfifAndExif) {
  struct Case {
    const char* file;
    // Zero means that the file gives no usable resolution. Values in dots per centimetre are
    // multiplied by 2.54: 118 per centimetre is 299.72 dpi, not quite 300.
    double xDpi, yDpi;
  } cases[] = {
      {"bw_g4_miniswhite.tif", 300, 300}, {"res_cm.tif", 254, 127},     {"res_none.tif", 0, 0},
      {"grey.jpg", 200, 200},             {"colour_dpi.jpg", 300, 300}, {"colour_dpcm.jpg", 118 * 2.54, 59 * 2.54},
      {"colour_exif.jpg", 150, 75},       {"colour_exif_mm.jpg", 101.6, 101.6}, {"progressive.jpg", 600, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CDib dib;
    ASSERT_TRUE(dib.Attach(ReadFile(c.file)));
    // The expected value passes through PelsPerMeterFromDpi, so this checks which resolution was
    // found and leaves the rounding to that function. Horizontal and vertical are checked apart
    // because some fixtures differ, such as 254 by 127.
    EXPECT_EQ(dib.GetHeader()->biXPelsPerMeter, c.xDpi > 0 ? PelsPerMeterFromDpi(c.xDpi) : 0);
    EXPECT_EQ(dib.GetHeader()->biYPelsPerMeter, c.yDpi > 0 ? PelsPerMeterFromDpi(c.yDpi) : 0);
  }
}

// A page loaded turned is the page loaded, then turned: every reader path, pages of one band and
// of many (the A4 pages' first band is a partial one), and the resolutions exchanged.
TEST(LoadTurned, GivesTheBitmapOfTheLoadedPageTurned) {
  const char* files[] = {"bw_g4_miniswhite.tif", "bw_g4_tiled.tif", "grey4.tif", "palette8.tif", "grey16.tif",
                         "rgb_lzw.tif", "cmyk.tif", "grey2.tif", "res_cm.tif", "grey.jpg", "progressive.jpg",
                         "colour_exif.jpg", "a4/bw-300-p1.tif", "a4/color-300-p1.jpg"};
  long live = imagetest::LiveBlocks();
  for (const char* file : files) {
    CDib loaded;
    ASSERT_TRUE(loaded.Attach(codec::ReadPageFile(Fixture(file)))) << file;
    // -1 and 4 lie outside the plain range of 0 to 3 and must still agree with what Rotate makes
    // of them.
    for (int turns : {1, 2, 3, -1, 4}) {
      SCOPED_TRACE(std::string(file) + ", " + std::to_string(turns) + " quarter turns");
      CDib want(loaded);
      // ReadPageFile and Rotate count quarter turns in opposite directions, hence the minus sign.
      ASSERT_TRUE(want.Rotate(-turns));
      CDib got;
      ASSERT_TRUE(got.Attach(codec::ReadPageFile(Fixture(file), turns)));
      // Equal block sizes are asserted first, so that the memcmp below stays inside both blocks.
      ASSERT_EQ(plat::MemSize(got.GetHandle()), plat::MemSize(want.GetHandle()));
      // The comparison starts at the header and runs for the size of the block, so it takes in the
      // header fields, the colour table, the pixels and the padding of the rows. A turn that
      // leaves other padding bytes than Rotate fails here even if the picture looks the same.
      EXPECT_EQ(std::memcmp(got.GetHeader(), want.GetHeader(), plat::MemSize(got.GetHandle())), 0)
          << got.GetWidth() << "x" << got.GetHeight() << " against " << want.GetWidth() << "x" << want.GetHeight();
    }
  }
  EXPECT_LIVE_BLOCKS(live, "");
}

// ---------------------------------------------------------------------------------------------
// Refusals

TEST(LoadRefused, HostileCutAndForeignFilesGiveNoBitmap) {
  const char* files[] = {
      "bigtiff.tif",           "oversize_100000.tif", "oversize_wide.tif",   "oversize_rgb.tif",
      "cut_bw_g4.tif",         "cut_rgb_lzw.tif",     "cut_rgb_jpeg.tif",    "cut_rgb_lzw_tail.tif",
      "cut_colour_half.jpg",   "cut_colour_end.jpg",  "short_strip_jpeg.tif", "short_strip_lzw.tif",
      "short_strip_packbits.tif", "no-such-file.tif", "no-such-file.jpg",
  };
  long live = imagetest::LiveBlocks();
  // A missing file and a damaged one give the same answer, a null handle. No partial bitmap may
  // come back for a file that stops early.
  for (const char* f : files) EXPECT_EQ(ReadFile(f), nullptr) << f;
  // Each reader refuses the other's files and plain text.
  EXPECT_EQ(codec::ReadTiff(Fixture("grey.jpg"), 0), nullptr);
  EXPECT_EQ(codec::ReadJpeg(Fixture("rgb_none.tif")), nullptr);
  // The text starts with the little-endian TIFF signature, so the refusal has to come from what
  // follows. The next four bytes, " thi", read as a directory offset of 0x69687420, far beyond the
  // end of the data.
  const char text[] = "II*\0 this is not really a TIFF file at all";
  EXPECT_EQ(codec::ReadTiffMemory(text, sizeof text), nullptr);
  // These four bytes are a JPEG start marker and an APP0 marker with nothing behind them.
  EXPECT_EQ(codec::ReadJpegMemory("\xFF\xD8\xFF\xE0", 4), nullptr);
  EXPECT_EQ(codec::ReadTiffMemory(nullptr, 0), nullptr);
  EXPECT_EQ(codec::ReadJpegMemory(nullptr, 0), nullptr);
  EXPECT_LIVE_BLOCKS(live, "");
}

TEST(LoadRefused, EveryCutOfAFileFails) {
  // Whatever the length at which a file stops, the loader gives a whole page or nothing. The
  // TIFFs have their directory first, as a file that is still being written may have.
  for (const char* name : {"first_bw_g4.tif", "first_rgb_lzw.tif", "first_rgb_jpeg.tif", "colour_dpi.jpg",
                           "progressive.jpg"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> bytes = ReadBytes(Fixture(name));
    // ReadBytes gives an empty vector for a missing file, and size() - 1 below would then wrap to
    // a huge length.
    ASSERT_GT(bytes.size(), 100u);
    bool tiff = std::string(name).find(".tif") != std::string::npos;
    // The two longest cuts are listed by hand because the growing steps of the loop below may jump
    // over them.
    std::vector<size_t> cuts = {bytes.size() - 1, bytes.size() - 2};
    // Each length below 32 is tried, then the step grows with n: after 32 comes 34, and after 3200
    // comes 3301. This keeps the number of decodes small for large files while the header is still
    // covered densely.
    for (size_t n = 0; n < bytes.size(); n += 1 + n / 32) cuts.push_back(n);
    for (size_t n : cuts) {
      plat::MemHandle h = tiff ? codec::ReadTiffMemory(bytes.data(), n) : codec::ReadJpegMemory(bytes.data(), n);
      ASSERT_EQ(h, nullptr) << "cut at " << n << " of " << bytes.size();
    }
  }
}

TEST(LoadRefused, MemoryReadersHonourALowerLimit) {
  std::vector<uint8_t> tiff = ReadBytes(Fixture("rgb_none.tif"));
  std::vector<uint8_t> jpeg = ReadBytes(Fixture("colour_dpi.jpg"));
  // The third argument lowers the reader's limit. The same TIFF passes with 1048576 and is refused
  // with 10000.
  plat::MemHandle h = codec::ReadTiffMemory(tiff.data(), tiff.size(), 1 << 20);
  EXPECT_NE(h, nullptr);
  // No CDib took this handle over, so the test has to free it.
  FreeGlobal(h);
  EXPECT_EQ(codec::ReadTiffMemory(tiff.data(), tiff.size(), 10000), nullptr);
  EXPECT_EQ(codec::ReadJpegMemory(jpeg.data(), jpeg.size(), 10000), nullptr);
}

// Why a read failed, for the message the user sees: a valid page beyond the limit is too large,
// a file of another kind is not an image, a cut or broken file is damaged.
TEST(LoadRefused, SaysWhyThereIsNoBitmap) {
  using codec::ReadFailure;
  struct Case {
    const char* file;
    uint64_t limit;
    ReadFailure why;
  } cases[] = {
      {"oversize_100000.tif", codec::kMaxDibBytes, ReadFailure::kTooLarge},
      {"oversize_rgb.tif", codec::kMaxDibBytes, ReadFailure::kTooLarge},
      {"rgb_none.tif", 10000, ReadFailure::kTooLarge},
      {"colour_dpi.jpg", 10000, ReadFailure::kTooLarge},
      {"bigtiff.tif", codec::kMaxDibBytes, ReadFailure::kNotImage},
      {"cut_rgb_lzw.tif", codec::kMaxDibBytes, ReadFailure::kDamaged},
      {"cut_bw_g4.tif", codec::kMaxDibBytes, ReadFailure::kDamaged},
      {"cut_colour_half.jpg", codec::kMaxDibBytes, ReadFailure::kDamaged},
      {"rgb_none.tif", codec::kMaxDibBytes, ReadFailure::kNone},
      {"colour_dpi.jpg", codec::kMaxDibBytes, ReadFailure::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + std::string(" limit ") + std::to_string(c.limit));
    std::vector<uint8_t> bytes = ReadBytes(Fixture(c.file));
    ASSERT_FALSE(bytes.empty());
    bool tiff = std::string(c.file).find(".tif") != std::string::npos;
    ReadFailure why = ReadFailure::kNone;
    plat::MemHandle h = tiff ? codec::ReadTiffMemory(bytes.data(), bytes.size(), c.limit, 0, &why)
                             : codec::ReadJpegMemory(bytes.data(), bytes.size(), c.limit, 0, &why);
    EXPECT_EQ(h != nullptr, c.why == ReadFailure::kNone);
    EXPECT_EQ(static_cast<int>(why), static_cast<int>(c.why));
    if (h) FreeGlobal(h);
  }
  // A file of the other kind, or plain text, under either name.
  const std::pair<const char*, bool> foreign[] = {{"grey.jpg", true}, {"rgb_none.tif", false}};
  for (const auto& [file, asTiff] : foreign) {
    std::vector<uint8_t> bytes = ReadBytes(Fixture(file));
    ReadFailure why = ReadFailure::kNone;
    EXPECT_EQ(asTiff ? codec::ReadTiffMemory(bytes.data(), bytes.size(), codec::kMaxDibBytes, 0, &why)
                     : codec::ReadJpegMemory(bytes.data(), bytes.size(), codec::kMaxDibBytes, 0, &why),
              nullptr);
    EXPECT_EQ(static_cast<int>(why), static_cast<int>(ReadFailure::kNotImage)) << file;
  }
}

// The callback has no argument for user data, so the messages are gathered in a global that the
// test clears before each part.
std::string g_messages;
void CollectMessage(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  // vsnprintf cuts a message after 1023 characters and still ends it with a zero byte, so the
  // append below is bounded.
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  g_messages += text;
}

TEST(TiffMessages, GoToTheCallbackAndNowhereWithoutOne) {
  g_messages.clear();
  codec::SetTiffMessageCallback(CollectMessage);
  EXPECT_EQ(codec::ReadTiff(Fixture("cut_rgb_lzw.tif"), 0), nullptr);
  // The callback outlives the call, so it is taken away before the checks. The second read of the
  // same file then has to leave g_messages empty.
  codec::SetTiffMessageCallback(nullptr);
  EXPECT_NE(g_messages.find("libtiff error"), std::string::npos) << g_messages;
  EXPECT_NE(g_messages.find("strip"), std::string::npos) << g_messages;
  g_messages.clear();
  EXPECT_EQ(codec::ReadTiff(Fixture("cut_rgb_lzw.tif"), 0), nullptr);
  EXPECT_EQ(g_messages, "");
}

// ---------------------------------------------------------------------------------------------
// Writing and reading back

class WriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("talvo-codec-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Leftovers of an aborted run must go, because one test here checks that refused writes leave
    // no file.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  fs::path folder_;
};

struct Picture {
  const char* what;
  int depth;
  // Colour-table entry i as blue, green, red (null: a grey ramp as the bitmap was made).
  void (*table)(uint8_t* entry, int i, int count);
};

void BlackWhite(uint8_t* e, int i, int) { e[0] = e[1] = e[2] = i ? 255 : 0; }
void WhiteBlack(uint8_t* e, int i, int) { e[0] = e[1] = e[2] = i ? 0 : 255; }
// The ramp runs from white down to black: with 256 entries, entry 0 is 255 and entry 255 is 0. A
// table needs at least two entries, as n - 1 is the divisor.
void Falling(uint8_t* e, int i, int n) { e[0] = e[1] = e[2] = static_cast<uint8_t>((n - 1 - i) * 255 / (n - 1)); }
// A smooth run of colours, so that neighbouring indexes look alike (as in a real palette image).
void Colours(uint8_t* e, int i, int n) {
  // Sixteen entries give steps of 16, so the last entry is blue 240, green 15, red 184. With 256
  // entries the step is 1.
  int step = 256 / n;
  e[0] = static_cast<uint8_t>(i * step);
  e[1] = static_cast<uint8_t>(255 - i * step);
  e[2] = static_cast<uint8_t>(64 + i * step / 2);
}

// The order matters to FailsForUnwritablePathsAndUnsupportedBitmaps, which takes entry 7 as its
// 24-bit picture.
const Picture kPictures[] = {
    {"1-bit black/white", 1, BlackWhite}, {"1-bit white/black", 1, WhiteBlack}, {"4-bit grey", 4, nullptr},
    {"4-bit palette", 4, Colours},        {"8-bit grey", 8, nullptr},           {"8-bit falling grey", 8, Falling},
    {"8-bit palette", 8, Colours},        {"24-bit", 24, nullptr},
};

// A 61 x 23 bitmap with smooth content (JPEG keeps it close), stored bottom-up or top-down.
CDib MakePicture(const Picture& p, bool topDown) {
  CDib dib;
  const int w = 61, h = 23;
  // 11811 and 7874 pixels per metre are 300 and 200 dpi. They differ so that exchanged axes would
  // show.
  EXPECT_TRUE(dib.Create(w, h, p.depth, 11811, 7874));
  if (p.table) {
    // GetColorTable gives read access only; the cast lets the table be filled in place inside the
    // bitmap's own block.
    auto* t = const_cast<uint8_t*>(dib.GetColorTable());
    for (int i = 0; i < dib.GetColorCount(); ++i) p.table(t + 4 * i, i, dib.GetColorCount());
  }
  for (int y = 0; y < h; ++y) {
    // Rows start as zeros, padding included, because the 1-bit and 4-bit cases below only set bits
    // with OR.
    std::vector<uint8_t> row(dib.GetRowBytes(), 0);
    for (int x = 0; x < w; ++x) {
      switch (p.depth) {
        case 1:
          // Draws a checkerboard of 6 by 4 pixel fields. The leftmost pixel of a byte is its
          // highest bit: x = 9 sets mask 0x40 in byte 1.
          if ((x / 6 + y / 4) % 2) row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
          break;
        // The even pixel takes the high half of the byte. x = 13 has the value 3 and goes into the
        // low half of byte 6.
        case 4: row[x / 2] = static_cast<uint8_t>(row[x / 2] | ((x / 4) & 15) << (x % 2 ? 0 : 4)); break;
        case 8: row[x] = static_cast<uint8_t>(x * 4 + y); break;
        default:
          // Samples are stored blue, green, red. For 61 by 23 pixels they stay within 0 to 240, 0
          // to 220 and 80 to 200, so none of them wraps.
          row[3 * x] = static_cast<uint8_t>(x * 4);
          row[3 * x + 1] = static_cast<uint8_t>(y * 10);
          row[3 * x + 2] = static_cast<uint8_t>(200 - x * 2);
      }
    }
    dib.SetRow(y, row.data());
  }
  if (topDown) {
    // The same picture with its rows stored top row first.
    CDib flipped;
    // A copy of the block is attached, so flipped has memory of its own and dib remains intact as
    // the source of the rows.
    EXPECT_TRUE(flipped.Attach(CopyGlobal(dib.GetHandle())));
    // In a bitmap header a negative height means that the rows are stored from the top down.
    const_cast<DibHeader*>(flipped.GetHeader())->biHeight = -h;
    flipped.Unlock();
    flipped.Lock();
    // Row numbers count from the top in both bitmaps, whatever the storage order. Without this
    // loop the copied rows would still lie bottom-up under a header that says top-down.
    for (int y = 0; y < h; ++y) flipped.SetRow(y, dib.RowAddress(y));
    return flipped;
  }
  return dib;
}

TEST_F(WriteTest, TiffRoundTripIsExact) {
  for (const Picture& p : kPictures) {
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(std::string(p.what) + (topDown ? ", top-down" : ", bottom-up"));
      CDib dib = MakePicture(p, topDown);
      std::string path = Path("out.tif");
      ASSERT_TRUE(codec::WriteTiff(dib.GetHandle(), path));
      CDib back;
      ASSERT_TRUE(back.Attach(codec::ReadTiff(path, 0)));
      EXPECT_EQ(back.GetBitCount(), p.depth);
      EXPECT_EQ(Difference(Show(back), Show(dib)), "");
      EXPECT_EQ(back.GetHeader()->biXPelsPerMeter, 11811);
      EXPECT_EQ(back.GetHeader()->biYPelsPerMeter, 7874);

      TIFFSetWarningHandler(nullptr);
      // The pixels read back cannot show how the file was stored, so libtiff opens it directly for
      // the tags.
      TIFF* tif = TIFFOpen(path.c_str(), "r");
      ASSERT_NE(tif, nullptr);
      uint16_t compression = 0, photometric = 0, unit = 0;
      TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
      TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
      TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
      TIFFClose(tif);
      EXPECT_EQ(compression, p.depth == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
      EXPECT_EQ(unit, RESUNIT_INCH);
      // The stored meaning is fixed by depth and kind of table, not by the order of the table.
      // Black/white (0 is black) and falling grey (0 is white) therefore need their samples
      // inverted on writing, and the pixel comparison above shows that the picture survives this.
      uint16_t want = p.depth == 1 ? PHOTOMETRIC_MINISWHITE
                    : p.depth == 24 ? PHOTOMETRIC_RGB
                    : p.table == Colours ? PHOTOMETRIC_PALETTE
                                         : PHOTOMETRIC_MINISBLACK;
      EXPECT_EQ(photometric, want);
    }
  }
}

TEST_F(WriteTest, JpegRoundTripIsClose) {
  for (const Picture& p : kPictures) {
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(std::string(p.what) + (topDown ? ", top-down" : ", bottom-up"));
      CDib dib = MakePicture(p, topDown);
      std::string path = Path("out.jpg");
      ASSERT_TRUE(codec::WriteJpeg(dib.GetHandle(), path));
      CDib back;
      ASSERT_TRUE(back.Attach(codec::ReadJpeg(path)));
      Pixels want = Show(dib), got = Show(back);
      bool grey = want.channels == 1;
      // JPEG has no palettes or small depths: a grey picture of 1, 4 or 8 bits comes back with 8,
      // and a 4-bit palette picture with 24.
      EXPECT_EQ(back.GetBitCount(), grey ? 8 : 24);
      ASSERT_EQ(got.width, want.width);
      ASSERT_EQ(got.height, want.height);
      ASSERT_EQ(got.channels, want.channels);
      double sum = 0;
      // The sizes were asserted equal above, so one index serves both images. The bytes are
      // promoted to int before the subtraction, so the difference may be negative.
      for (size_t i = 0; i < got.data.size(); ++i) sum += std::abs(got.data[i] - want.data[i]);
      double mean = sum / got.data.size();
      // Sharp black/white edges and palette colours suffer most at quality 85.
      EXPECT_LT(mean, p.depth == 24 || (p.depth == 8 && !p.table) ? 2.0 : 12.0);
      // JFIF stores densities as whole numbers, so the expected values are built from 300 and 200
      // dpi and not from the figures given to Create.
      EXPECT_EQ(back.GetHeader()->biXPelsPerMeter, PelsPerMeterFromDpi(300));
      EXPECT_EQ(back.GetHeader()->biYPelsPerMeter, PelsPerMeterFromDpi(200));
    }
  }
}

TEST_F(WriteTest, FailsForUnwritablePathsAndUnsupportedBitmaps) {
  CDib dib = MakePicture(kPictures[7], false);
  std::string missing = Path("no-such-folder/x");
  EXPECT_FALSE(codec::WriteTiff(dib.GetHandle(), missing + ".tif"));
  EXPECT_FALSE(codec::WriteJpeg(dib.GetHandle(), missing + ".jpg"));
  CDib wide;
  // CDib can create a 16-bit bitmap, but both writers must refuse it.
  ASSERT_TRUE(wide.Create(4, 4, 16, 0, 0));
  EXPECT_FALSE(codec::WriteTiff(wide.GetHandle(), Path("x.tif")));
  EXPECT_FALSE(codec::WriteJpeg(wide.GetHandle(), Path("x.jpg")));
  // A refusal must come before the file is created, or the file must be removed again.
  EXPECT_FALSE(fs::exists(Path("x.tif")));
  EXPECT_FALSE(fs::exists(Path("x.jpg")));
  EXPECT_FALSE(codec::WriteTiff(nullptr, Path("y.tif")));
  EXPECT_FALSE(codec::WriteJpeg(nullptr, Path("y.jpg")));
  // Sixteen bytes are too few even for a 40-byte bitmap header, so the writers have to check the
  // block size before they use any field.
  plat::MemHandle junk = AllocGlobal(16);
  EXPECT_FALSE(codec::WriteTiff(junk, Path("z.tif")));
  EXPECT_FALSE(codec::WriteJpeg(junk, Path("z.jpg")));
  // The writers only read from the handle; it still belongs to the caller after a failed write.
  FreeGlobal(junk);
}

}  // namespace

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// A page within the limits whose bitmap cannot be had (a full 32-bit address space) is refused as
// short of memory, not as damaged; a small page still loads beside it. Run in a child process
// whose address space is capped a little above what it holds.
TEST_F(WriteTest, ShortMemoryIsToldApartFromDamage) {
  CDib big;
  const int w = 7000, h = 5000;  // 105 MB of 24-bit bitmap, far below the size limit
  ASSERT_TRUE(big.Create(w, h, 24, 11811, 11811));
  std::vector<uint8_t> row(big.GetRowBytes());
  for (int y = 0; y < h; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>((i / 97 + y / 13) * 7);
    big.SetRow(y, row.data());
  }
  ASSERT_TRUE(codec::WriteJpeg(big.GetHandle(), Path("big.jpg")));
  ASSERT_TRUE(codec::WriteTiff(big.GetHandle(), Path("big.tif")));
  big.Free();
  const std::vector<uint8_t> jpeg = ReadBytes(Path("big.jpg")), tiff = ReadBytes(Path("big.tif"));
  const std::vector<uint8_t> small = ReadBytes(Fixture("colour_dpi.jpg"));
  ASSERT_FALSE(jpeg.empty());
  ASSERT_FALSE(tiff.empty());
  ASSERT_FALSE(small.empty());

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    malloc_trim(0);  // what earlier tests freed would otherwise serve the bitmap from mapped memory
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1) _exit(10);
    std::fclose(statm);
    rlimit cap{};
    cap.rlim_cur = cap.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (16u << 20);
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(11);
    using codec::ReadFailure;
    ReadFailure why = ReadFailure::kNone;
    if (codec::ReadJpegMemory(jpeg.data(), jpeg.size(), codec::kMaxDibBytes, 0, &why) || why != ReadFailure::kLowMemory)
      _exit(20 + static_cast<int>(why));
    why = ReadFailure::kNone;
    if (codec::ReadTiffMemory(tiff.data(), tiff.size(), codec::kMaxDibBytes, 0, &why) || why != ReadFailure::kLowMemory)
      _exit(30 + static_cast<int>(why));
    why = ReadFailure::kNone;
    // Turned pages go through a band of their own first.
    if (codec::ReadJpegMemory(jpeg.data(), jpeg.size(), codec::kMaxDibBytes, 1, &why) || why != ReadFailure::kLowMemory)
      _exit(40 + static_cast<int>(why));
    plat::MemHandle ok = codec::ReadJpegMemory(small.data(), small.size(), codec::kMaxDibBytes, 0, &why);
    _exit(ok && why == ReadFailure::kNone ? 0 : 50 + static_cast<int>(why));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 2x: the big JPEG, 3x: the big TIFF, 4x: turned, 5x: the small page (x: the failure it gave).
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// ---------------------------------------------------------------------------------------------
// Orientation: a page stored turned or mirrored is loaded upright

namespace {

// The upright picture of stored pixels whose orientation is o (1 to 8), from where o says the
// stored first row and first column belong: 2 column 0 on the right, 3 row 0 at the bottom and
// column 0 on the right, 4 row 0 at the bottom, 5 row 0 on the left and column 0 at the top,
// 6 row 0 on the right and column 0 at the top, 7 row 0 on the right and column 0 at the bottom,
// 8 row 0 on the left and column 0 at the bottom.
Pixels UprightView(const Pixels& s, int o) {
  Pixels v;
  const bool transposed = o >= 5;
  v.width = transposed ? s.height : s.width;
  v.height = transposed ? s.width : s.height;
  v.channels = s.channels;
  v.data.resize(s.data.size());
  for (int y = 0; y < v.height; ++y) {
    for (int x = 0; x < v.width; ++x) {
      int column = x, row = y;
      switch (o) {
        case 2: column = s.width - 1 - x; break;
        case 3: column = s.width - 1 - x, row = s.height - 1 - y; break;
        case 4: row = s.height - 1 - y; break;
        case 5: column = y, row = x; break;
        case 6: column = y, row = s.height - 1 - x; break;
        case 7: column = s.width - 1 - y, row = s.height - 1 - x; break;
        case 8: column = s.width - 1 - y, row = x; break;
        default: break;
      }
      std::memcpy(v.data.data() + (static_cast<size_t>(y) * v.width + x) * v.channels, s.At(column, row),
                  static_cast<size_t>(s.channels));
    }
  }
  return v;
}

// Stored pixels with no symmetry: any wrong row, column or turn shows.
Pixels Pattern(int width, int height, int channels, bool bilevel) {
  Pixels p{width, height, channels, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        int v = (x * 7 + y * y * 3 + c * 91 + ((x * y) >> 3)) & 255;
        p.data.push_back(static_cast<uint8_t>(bilevel ? ((x / 3 + y / 5 + (x * y) % 7) % 2) * 255 : v));
      }
    }
  }
  return p;
}

enum class Stored { kBilevel, kGrey, kRgb, kRgbPlanes, kGreyTiles };

// A TIFF file of the stored pixels with the orientation tag o, 200 by 100 dpi.
std::vector<uint8_t> OrientedTiff(const std::string& path, const Pixels& p, Stored kind, int o) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return {};
  const bool rgb = kind == Stored::kRgb || kind == Stored::kRgbPlanes;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(p.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(p.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, kind == Stored::kBilevel ? 1 : 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, rgb ? 3 : 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, kind == Stored::kRgbPlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, kind == Stored::kBilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, o);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0f);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 100.0f);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  bool ok = true;
  if (kind == Stored::kGreyTiles) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
    std::vector<uint8_t> tile(16 * 16);
    for (int ty = 0; ty < p.height; ty += 16) {
      for (int tx = 0; tx < p.width; tx += 16) {
        std::fill(tile.begin(), tile.end(), 0);
        for (int y = ty; y < std::min(ty + 16, p.height); ++y) {
          for (int x = tx; x < std::min(tx + 16, p.width); ++x) tile[(y - ty) * 16 + (x - tx)] = *p.At(x, y);
        }
        ok &= TIFFWriteTile(tif, tile.data(), static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 0, 0) > 0;
      }
    }
  } else {
    std::vector<uint8_t> line(static_cast<size_t>(p.width) * 3);
    for (int sample = 0; sample < (kind == Stored::kRgbPlanes ? 3 : 1); ++sample) {
      for (int y = 0; y < p.height; ++y) {
        std::fill(line.begin(), line.end(), 0);
        for (int x = 0; x < p.width; ++x) {
          const uint8_t* px = p.At(x, y);
          if (kind == Stored::kBilevel) {
            if (px[0]) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
          } else if (kind == Stored::kRgb) {
            std::memcpy(&line[3 * x], px, 3);
          } else {
            line[x] = px[kind == Stored::kRgbPlanes ? sample : 0];
          }
        }
        ok &= TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(y), static_cast<uint16_t>(sample)) == 1;
      }
    }
  }
  TIFFClose(tif);
  return ok ? ReadBytes(path) : std::vector<uint8_t>();
}

// The JPEG file with an EXIF block naming orientation o put in front of its other markers.
std::vector<uint8_t> WithExifOrientation(const std::vector<uint8_t>& jpeg, int o, bool bigEndian) {
  std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0};
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      int shift = 8 * (bigEndian ? bytes - 1 - i : i);
      exif.push_back(static_cast<uint8_t>(v >> shift));
    }
  };
  exif.push_back(bigEndian ? 'M' : 'I');
  exif.push_back(bigEndian ? 'M' : 'I');
  put(42, 2);
  put(8, 4);  // IFD0 right after the header
  put(1, 2);  // one entry: Orientation, SHORT, 1, the value (left-justified in its 4 bytes)
  put(0x0112, 2), put(3, 2), put(1, 4), put(static_cast<uint32_t>(o), 2), put(0, 2);
  put(0, 4);  // no next IFD
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  const size_t length = exif.size() + 2;
  for (size_t b : {size_t{0xFF}, size_t{0xE1}, length >> 8, length & 255}) out.push_back(static_cast<uint8_t>(b));
  out.insert(out.end(), exif.begin(), exif.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// The bitmap loaded turned equals the upright bitmap turned afterwards.
void ExpectTurnsOnTopOfUpright(const CDib& upright, const std::vector<uint8_t>& file, bool tiff) {
  for (int turns : {1, 2, -1}) {
    SCOPED_TRACE(std::to_string(turns) + " quarter turns after");
    CDib want(upright);
    ASSERT_TRUE(want.Rotate(-turns));
    CDib got;
    ASSERT_TRUE(got.Attach(tiff ? codec::ReadTiffMemory(file.data(), file.size(), codec::kMaxDibBytes, turns)
                                : codec::ReadJpegMemory(file.data(), file.size(), codec::kMaxDibBytes, turns)));
    ASSERT_EQ(plat::MemSize(got.GetHandle()), plat::MemSize(want.GetHandle()));
    EXPECT_EQ(std::memcmp(got.GetHeader(), want.GetHeader(), plat::MemSize(got.GetHandle())), 0);
  }
}

}  // namespace

// Every orientation of every reader path (1-bit G4, grey and colour strips, grey tiles, colour
// planes through libtiff's RGBA interface), small pages and one of several bands, compared pixel
// by pixel to the upright page; the resolution follows the turn.
TEST_F(WriteTest, TiffOrientationsAreLoadedUpright) {
  struct Case {
    Stored kind;
    int width, height;
  } cases[] = {{Stored::kBilevel, 37, 23},  {Stored::kBilevel, 300, 530}, {Stored::kGrey, 37, 23},
               {Stored::kRgb, 29, 17},      {Stored::kRgb, 70, 300},      {Stored::kRgbPlanes, 21, 13},
               {Stored::kGreyTiles, 40, 35}};
  long live = imagetest::LiveBlocks();
  for (const Case& c : cases) {
    const bool rgb = c.kind == Stored::kRgb || c.kind == Stored::kRgbPlanes;
    const Pixels stored = Pattern(c.width, c.height, rgb ? 3 : 1, c.kind == Stored::kBilevel);
    for (int o = 1; o <= 8; ++o) {
      SCOPED_TRACE("kind " + std::to_string(static_cast<int>(c.kind)) + ", " + std::to_string(c.width) + "x" +
                   std::to_string(c.height) + ", orientation " + std::to_string(o));
      std::vector<uint8_t> file = OrientedTiff(Path("oriented.tif"), stored, c.kind, o);
      ASSERT_FALSE(file.empty());
      CDib dib;
      ASSERT_TRUE(dib.Attach(codec::ReadTiffMemory(file.data(), file.size())));
      EXPECT_EQ(Difference(Show(dib), UprightView(stored, o)), "");
      const bool transposed = o >= 5;
      EXPECT_EQ(dib.GetHeader()->biXPelsPerMeter, PelsPerMeterFromDpi(transposed ? 100 : 200));
      EXPECT_EQ(dib.GetHeader()->biYPelsPerMeter, PelsPerMeterFromDpi(transposed ? 200 : 100));
      if (o == 5 || o == 7) ExpectTurnsOnTopOfUpright(dib, file, true);
    }
  }
  EXPECT_LIVE_BLOCKS(live, "");
}

// ---------------------------------------------------------------------------------------------
// Fax-coded pages: the rows of libtiff's own decoding

// Packed rows (top first, 1 for black) of a page of runs of every length, from one pixel to the
// whole row, with some rows all white and some all black.
std::vector<uint8_t> FaxPage(uint32_t width, uint32_t height, uint32_t seed) {
  const size_t line = (width + 7) / 8;
  std::vector<uint8_t> rows(line * height);
  uint32_t state = seed;
  auto next = [&state] { return state = state * 1664525u + 1013904223u, state >> 8; };
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t kind = next() % 8;
    if (kind == 0) continue;  // white
    uint8_t* row = rows.data() + y * line;
    if (kind == 1) {
      std::memset(row, 0xFF, line);
      if (width % 8) row[line - 1] = static_cast<uint8_t>(0xFF00 >> (width % 8));
      continue;
    }
    const uint32_t longest = kind < 5 ? 12 : kind < 7 ? 200 : width;
    bool black = next() % 2;
    for (uint32_t x = 0; x < width; black = !black) {
      const uint32_t run = std::min(width - x, 1 + next() % longest);
      for (uint32_t i = x; black && i < x + run; ++i) row[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
      x += run;
    }
  }
  return rows;
}

struct FaxCase {
  uint16_t compression;
  uint32_t g3options;  // for COMPRESSION_CCITTFAX3
  uint16_t fillOrder;
  uint32_t width, height, rowsPerStrip;
};

// A min-is-white fax-coded TIFF of the rows; only the first `written` rows are coded when fewer.
std::vector<uint8_t> FaxTiff(const std::string& path, const FaxCase& c, const std::vector<uint8_t>& rows,
                             uint32_t written = UINT32_MAX) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, c.fillOrder);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
  if (c.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, c.g3options);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip);
  const size_t line = (c.width + 7) / 8;
  std::vector<uint8_t> row(line);
  bool ok = true;
  for (uint32_t y = 0; ok && y < std::min(c.height, written); ++y) {
    std::memcpy(row.data(), rows.data() + y * line, line);  // the encoder may change its row
    ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
  }
  TIFFClose(tif);
  return ok ? ReadBytes(path) : std::vector<uint8_t>();
}

// Every strip of a TIFF file decoded by libtiff with its own fill routine into zeroed rows,
// packed, top first; libtiff's messages unheard.
std::vector<uint8_t> LibtiffStrips(const std::string& path) {
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
  std::vector<uint8_t> rows;
  if (TIFF* tif = TIFFOpen(path.c_str(), "r")) {
    uint32_t height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    rows.assign(static_cast<size_t>(TIFFScanlineSize(tif)) * height, 0);
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
      TIFFReadEncodedStrip(tif, s, rows.data() + s * static_cast<size_t>(TIFFStripSize(tif)), -1);
    }
    TIFFClose(tif);
  }
  return rows;
}

// The bitmap's rows top first, their pixel bytes only.
std::vector<uint8_t> PackedRows(const CDib& dib) {
  const size_t line = (static_cast<size_t>(dib.GetWidth()) + 7) / 8;
  std::vector<uint8_t> rows;
  for (int y = dib.GetHeight() - 1; y >= 0; --y) {
    const uint8_t* row = dib.GetBits() + static_cast<size_t>(y) * dib.GetRowBytes();
    rows.insert(rows.end(), row, row + line);
  }
  return rows;
}

// Every fax coding libtiff writes, one strip and many (the last one short), widths that end inside
// a byte, both bit orders: the loaded rows are the page's, bit for bit. The same files with a few
// bytes of their coded rows changed load as libtiff's own decoding has them, or not at all.
TEST_F(WriteTest, FaxRowsAreLibtiffsOwnUndamagedOrDamaged) {
  const FaxCase cases[] = {
      {COMPRESSION_CCITTFAX4, 0, FILLORDER_MSB2LSB, 2480, 300, 300},
      {COMPRESSION_CCITTFAX4, 0, FILLORDER_MSB2LSB, 203, 157, 16},
      {COMPRESSION_CCITTFAX4, 0, FILLORDER_LSB2MSB, 333, 61, 61},
      {COMPRESSION_CCITTFAX4, 0, FILLORDER_MSB2LSB, 1, 40, 7},
      {COMPRESSION_CCITTFAX3, 0, FILLORDER_MSB2LSB, 203, 57, 10},
      {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, FILLORDER_MSB2LSB, 1001, 77, 77},
      {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS, FILLORDER_MSB2LSB, 64, 33, 5},
      {COMPRESSION_CCITTRLE, 0, FILLORDER_MSB2LSB, 517, 45, 9},
  };
  long live = imagetest::LiveBlocks();
  int damagedLoaded = 0, damagedRefused = 0;
  for (const FaxCase& c : cases) {
    SCOPED_TRACE("compression " + std::to_string(c.compression) + " options " + std::to_string(c.g3options) + ", " +
                 std::to_string(c.width) + "x" + std::to_string(c.height) + ", strips of " +
                 std::to_string(c.rowsPerStrip));
    const std::vector<uint8_t> page = FaxPage(c.width, c.height, c.width * 31 + c.height);
    const std::vector<uint8_t> file = FaxTiff(Path("fax.tif"), c, page);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(LibtiffStrips(Path("fax.tif")), page);
    {
      CDib dib;
      ASSERT_TRUE(dib.Attach(codec::ReadTiffMemory(file.data(), file.size())));
      ASSERT_EQ(dib.GetWidth(), static_cast<int>(c.width));
      EXPECT_TRUE(PackedRows(dib) == page);
    }
    // The coded rows start after the 8-byte header and end before the directory.
    uint32_t ifd = 0;
    std::memcpy(&ifd, file.data() + 4, 4);
    ASSERT_TRUE(file[0] == 'I' && ifd > 8 && ifd <= file.size());
    uint32_t state = c.width + c.compression;
    for (int variant = 0; variant < 24; ++variant) {
      std::vector<uint8_t> damaged = file;
      for (int k = 0; k < 1 + variant % 3; ++k) {
        state = state * 1664525u + 1013904223u;
        damaged[8 + (state >> 8) % (ifd - 8)] ^= static_cast<uint8_t>(1 + (state >> 4) % 255);
      }
      std::FILE* f = std::fopen(Path("damaged.tif").c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fwrite(damaged.data(), 1, damaged.size(), f), damaged.size());
      std::fclose(f);
      CDib dib;
      if (!dib.Attach(codec::ReadTiffMemory(damaged.data(), damaged.size()))) {
        ++damagedRefused;
        continue;
      }
      ++damagedLoaded;
      EXPECT_TRUE(PackedRows(dib) == LibtiffStrips(Path("damaged.tif"))) << "variant " << variant;
    }
  }
  // Both outcomes occur, so that both were checked.
  EXPECT_GT(damagedLoaded, 0);
  EXPECT_GT(damagedRefused, 0);
  // A strip whose coded rows end (G4's end-of-block mark after them) before its last row.
  for (uint32_t written : {100u, 158u}) {
    SCOPED_TRACE(std::to_string(written) + " of 160 rows coded");
    const FaxCase c{COMPRESSION_CCITTFAX4, 0, FILLORDER_MSB2LSB, 203, 160, 160};
    const std::vector<uint8_t> file = FaxTiff(Path("short.tif"), c, FaxPage(c.width, c.height, 7), written);
    ASSERT_FALSE(file.empty());
    codec::ReadFailure why = codec::ReadFailure::kNone;
    EXPECT_EQ(codec::ReadTiffMemory(file.data(), file.size(), codec::kMaxDibBytes, 0, &why), nullptr);
    EXPECT_EQ(static_cast<int>(why), static_cast<int>(codec::ReadFailure::kDamaged));
  }
  EXPECT_LIVE_BLOCKS(live, "");
}

// A JPEG's EXIF orientation (either byte order), grey and colour, against the same JPEG without it.
TEST(LoadOrientation, JpegExifOrientationsAreLoadedUpright) {
  long live = imagetest::LiveBlocks();
  for (const char* name : {"grey.jpg", "progressive.jpg", "a4/color-300-p1.jpg"}) {
    const std::vector<uint8_t> plain = ReadBytes(Fixture(name));
    CDib asStored;
    ASSERT_TRUE(asStored.Attach(codec::ReadJpegMemory(plain.data(), plain.size()))) << name;
    const Pixels stored = Show(asStored);
    for (int o = 1; o <= 8; ++o) {
      for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(std::string(name) + ", orientation " + std::to_string(o) + (bigEndian ? ", MM" : ", II"));
        std::vector<uint8_t> file = WithExifOrientation(plain, o, bigEndian);
        CDib dib;
        ASSERT_TRUE(dib.Attach(codec::ReadJpegMemory(file.data(), file.size())));
        EXPECT_EQ(Difference(Show(dib), UprightView(stored, o)), "");
        if (o == 6 && !bigEndian) ExpectTurnsOnTopOfUpright(dib, file, false);
      }
    }
  }
  {
    // An orientation out of range leaves the page as stored.
    const std::vector<uint8_t> plain = ReadBytes(Fixture("grey.jpg"));
    CDib asStored;
    ASSERT_TRUE(asStored.Attach(codec::ReadJpegMemory(plain.data(), plain.size())));
    for (int o : {0, 9, 0x0106}) {
      std::vector<uint8_t> file = WithExifOrientation(plain, o, false);
      CDib dib;
      ASSERT_TRUE(dib.Attach(codec::ReadJpegMemory(file.data(), file.size()))) << o;
      EXPECT_EQ(Difference(Show(dib), Show(asStored)), "") << o;
    }
  }
  EXPECT_LIVE_BLOCKS(live, "");
}
