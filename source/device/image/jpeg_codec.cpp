// JPEG files to and from packed DIBs, over libjpeg-turbo.
#include <cstdio>  // before jpeglib.h, which uses FILE and size_t

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "device/image/codec_internal.h"
#include "device/image/image_codec.h"
#include "platform/file_read.h"

namespace codec {
namespace {

// ---------------------------------------------------------------------------------------------
// Errors: libjpeg's errors jump back to the caller; a file that ends early fails too.

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings arrive with level -1. Data that stops early (a file cut off or still being written)
// would otherwise decode as a grey tail: it fails the read instead.
void OnJpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0) {
    int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
    cinfo->err->num_warnings++;
  }
}

void OnJpegOutput(j_common_ptr) {}

void InitErrors(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = OnJpegError;
  err.pub.emit_message = OnJpegMessage;
  err.pub.output_message = OnJpegOutput;
}

// ---------------------------------------------------------------------------------------------
// Resolution and orientation from an EXIF block (APP1 "Exif\0\0" followed by a TIFF header and IFD0)

class ExifReader {
 public:
  // The block's TIFF header follows its name.
  ExifReader(const uint8_t* data, size_t size)
      : m_bNamed(size >= 14 && std::memcmp(data, "Exif\0\0", 6) == 0) {
    m_pData = m_bNamed ? data + 6 : data;
    m_nSize = m_bNamed ? size - 6 : 0;
  }

  // Dots per inch from XResolution, YResolution and ResolutionUnit of IFD0; false when absent.
  bool Resolution(double& xDpi, double& yDpi) {
    uint32_t ifd = 0;
    uint16_t entries = 0;
    if (!Start(ifd, entries)) return false;
    double x = 0, y = 0;
    uint16_t unit = 2;
    for (uint32_t i = 0; i < entries; ++i) {
      uint64_t at = static_cast<uint64_t>(ifd) + 2 + 12ull * i;
      uint16_t tag = 0, type = 0;
      uint32_t count = 0, value = 0;
      if (!U16(at, tag) || !U16(at + 2, type) || !U32(at + 4, count) || !U32(at + 8, value)) return false;
      if ((tag == 0x011A || tag == 0x011B) && type == 5 && count == 1) {
        uint32_t num = 0, den = 0;
        if (!U32(value, num) || !U32(static_cast<uint64_t>(value) + 4, den) || den == 0) continue;
        (tag == 0x011A ? x : y) = static_cast<double>(num) / den;
      } else if (tag == 0x0128 && type == 3 && count == 1) {
        U16(at + 8, unit);
      }
    }
    if (!(x > 0) || !(y > 0)) return false;
    double scale = unit == 2 ? 1.0 : unit == 3 ? 2.54 : 0.0;
    xDpi = x * scale;
    yDpi = y * scale;
    return scale > 0;
  }

  // Orientation of IFD0 (1 to 8); false when absent or out of range.
  bool Orientation(int& orientation) {
    uint32_t ifd = 0;
    uint16_t entries = 0;
    if (!Start(ifd, entries)) return false;
    for (uint32_t i = 0; i < entries; ++i) {
      uint64_t at = static_cast<uint64_t>(ifd) + 2 + 12ull * i;
      uint16_t tag = 0, type = 0, value = 0;
      uint32_t count = 0;
      if (!U16(at, tag) || !U16(at + 2, type) || !U32(at + 4, count) || !U16(at + 8, value)) return false;
      if (tag != 0x0112) continue;
      if (type != 3 || count != 1 || value < 1 || value > 8) return false;
      orientation = value;
      return true;
    }
    return false;
  }

 private:
  // The byte order of the TIFF header, the offset of IFD0 and its number of entries.
  bool Start(uint32_t& ifd, uint16_t& entries) {
    if (!m_bNamed) return false;
    if (m_pData[0] == 'I' && m_pData[1] == 'I') {
      m_bLittle = true;
    } else if (m_pData[0] == 'M' && m_pData[1] == 'M') {
      m_bLittle = false;
    } else {
      return false;
    }
    uint16_t magic = 0;
    return U16(2, magic) && magic == 42 && U32(4, ifd) && U16(ifd, entries);
  }

  bool U16(uint64_t at, uint16_t& v) const {
    if (at > m_nSize || m_nSize - at < 2) return false;
    const uint8_t* p = m_pData + at;
    v = static_cast<uint16_t>(m_bLittle ? p[0] | p[1] << 8 : p[0] << 8 | p[1]);
    return true;
  }
  bool U32(uint64_t at, uint32_t& v) const {
    if (at > m_nSize || m_nSize - at < 4) return false;
    const uint8_t* p = m_pData + at;
    v = m_bLittle ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24)
                  : (static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    return true;
  }

  bool m_bNamed;
  const uint8_t* m_pData;
  size_t m_nSize;
  bool m_bLittle = true;
};

// ---------------------------------------------------------------------------------------------
// Reading

// A source that reads a file while it arrives (ByteStream), a buffer at a time.
constexpr size_t kStreamBufferBytes = 64 * 1024;

struct StreamSource {
  jpeg_source_mgr pub;  // first: libjpeg's pointer to it is one to this
  ByteStream* in = nullptr;
  uint64_t total = 0;
  bool tooLarge = false;
  JOCTET buffer[kStreamBufferBytes];
};

void StreamInit(j_decompress_ptr) {}
void StreamTerm(j_decompress_ptr) {}

boolean StreamFill(j_decompress_ptr cinfo) {
  auto* s = reinterpret_cast<StreamSource*>(cinfo->src);
  long long n = s->in->Read(s->buffer, sizeof s->buffer);
  if (n < 0) ERREXIT(cinfo, JERR_FILE_READ);
  if (n == 0) {
    // The file ended before the image did: the warning fails the read (OnJpegMessage).
    WARNMS(cinfo, JWRN_JPEG_EOF);
    s->buffer[0] = 0xFF;
    s->buffer[1] = JPEG_EOI;
    n = 2;
  }
  s->total += static_cast<uint64_t>(n);
  if (s->total > kMaxFileBytes) {
    s->tooLarge = true;
    ERREXIT(cinfo, JERR_FILE_READ);
  }
  s->pub.next_input_byte = s->buffer;
  s->pub.bytes_in_buffer = static_cast<size_t>(n);
  return TRUE;
}

void StreamSkip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* s = reinterpret_cast<StreamSource*>(cinfo->src);
  while (static_cast<unsigned long>(count) > s->pub.bytes_in_buffer) {
    count -= static_cast<long>(s->pub.bytes_in_buffer);
    StreamFill(cinfo);
  }
  s->pub.next_input_byte += count;
  s->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void UseStream(j_decompress_ptr cinfo, StreamSource& s) {
  s.pub.init_source = StreamInit;
  s.pub.fill_input_buffer = StreamFill;
  s.pub.skip_input_data = StreamSkip;
  s.pub.resync_to_restart = jpeg_resync_to_restart;
  s.pub.term_source = StreamTerm;
  s.pub.bytes_in_buffer = 0;
  s.pub.next_input_byte = nullptr;
  cinfo->src = &s.pub;
}

// Everything the decoder changes lives here, outside the function that calls setjmp, so that
// it is intact after a longjmp.
struct DecodeJob {
  const uint8_t* data = nullptr;  // the file in memory, or
  size_t size = 0;
  StreamSource* stream = nullptr;  // the file as it arrives
  uint64_t maxBytes;
  int turnsRight;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  detail::DibBuilder dib;
  bool created = false;  // the decompressor exists and must be destroyed
  bool tooLarge = false;  // the page is beyond the size limit
  double xDpi = 0, yDpi = 0;
  int orientation = 1;  // EXIF's, 1 when there is none
};

// Resolution from JFIF or EXIF, and EXIF's orientation; read right after the header (finishing frees the saved markers).
void ReadDensity(DecodeJob& job) {
  const jpeg_decompress_struct& c = job.cinfo;
  double& x = job.xDpi;
  double& y = job.yDpi;
  if (c.saw_JFIF_marker && (c.density_unit == 1 || c.density_unit == 2) && c.X_density && c.Y_density) {
    double scale = c.density_unit == 1 ? 1.0 : 2.54;
    x = c.X_density * scale;
    y = c.Y_density * scale;
  } else {
    for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next) {
      if (m->marker == JPEG_APP0 + 1 && ExifReader(m->data, m->data_length).Resolution(x, y)) break;
    }
  }
  for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && ExifReader(m->data, m->data_length).Orientation(job.orientation)) break;
  }
}

// Decodes straight into the bitmap's rows, bottom-up (or into the bands of a turned bitmap). No object with a destructor lives in this
// frame: a longjmp leaves it.
bool Decode(DecodeJob& job) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  if (setjmp(job.err.jump)) return false;
  if (job.stream) {
    UseStream(&cinfo, *job.stream);
  } else {
    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(job.data), static_cast<unsigned long>(job.size));
  }
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
  ReadDensity(job);
  int depth = 0;
  if (cinfo.num_components == 1) {
    cinfo.out_color_space = JCS_GRAYSCALE;
    depth = 8;
  } else if (cinfo.num_components == 3 &&
             (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB)) {
    cinfo.out_color_space = JCS_EXT_BGR;  // the bitmap's byte order: no swap afterwards
    depth = 24;
  } else {
    return false;  // CMYK and YCCK are not scanner output
  }
  // Checked before libjpeg allocates anything for the image; its own work memory is bounded too.
  if (detail::DibBytesFor(cinfo.image_width, cinfo.image_height, depth) > std::min<uint64_t>(job.maxBytes, kMaxDibBytes)) {
    job.tooLarge = true;
    return false;
  }
  cinfo.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(job.maxBytes, 0x7FFFFFFF));
  if (!jpeg_start_decompress(&cinfo)) return false;
  if (cinfo.output_components != depth / 8) return false;
  const uint32_t width = cinfo.output_width, height = cinfo.output_height;
  const detail::Upright upright = detail::UprightFor(job.orientation);
  if (!job.dib.Create(width, height, depth, job.maxBytes, upright.turnsRight + job.turnsRight, upright.mirror)) {
    return false;
  }
  job.dib.SetResolution(job.xDpi, job.yDpi);
  while (cinfo.output_scanline < height) {
    JSAMPROW rows[16];
    const uint32_t y = cinfo.output_scanline;
    uint32_t n = std::min<uint32_t>(16, job.dib.BandEnd(y) - y);
    for (uint32_t i = 0; i < n; ++i) rows[i] = job.dib.Row(y + i);
    if (jpeg_read_scanlines(&cinfo, rows, n) == 0) return false;
  }
  return jpeg_finish_decompress(&cinfo) == TRUE;
}

// jpeg_create_decompress itself may fail (out of memory).
bool StartAndDecode(DecodeJob& job) {
  if (setjmp(job.err.jump)) return false;
  jpeg_create_decompress(&job.cinfo);
  job.created = true;
  return Decode(job);
}

// Decodes a job whose source is set; why says what failed.
plat::MemHandle RunDecode(DecodeJob& job, uint64_t maxBytes, int turnsRight, ReadFailure& why) {
  why = ReadFailure::kDamaged;
  job.maxBytes = maxBytes;
  job.turnsRight = turnsRight;
  InitErrors(job.err);
  job.cinfo.err = &job.err.pub;
  bool ok = StartAndDecode(job);
  if (job.created) jpeg_destroy_decompress(&job.cinfo);
  if (!ok && (job.tooLarge || (job.stream && job.stream->tooLarge))) why = ReadFailure::kTooLarge;
  if (!ok && job.dib.OutOfMemory()) why = ReadFailure::kLowMemory;
  return ok ? job.dib.Release() : nullptr;
}

plat::MemHandle ReadJpegImpl(const void* data, size_t size, uint64_t maxBytes, int turnsRight, ReadFailure& why) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  why = ReadFailure::kNotImage;
  if (!bytes || size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return nullptr;
  why = ReadFailure::kTooLarge;
  if (size > 0xFFFFFFFFu) return nullptr;  // jpeg_mem_src takes an unsigned long
  auto job = std::make_unique<DecodeJob>();
  job->data = bytes;
  job->size = size;
  return RunDecode(*job, maxBytes, turnsRight, why);
}

plat::MemHandle ReadJpegStreamImpl(ByteStream& in, uint64_t maxBytes, int turnsRight, ReadFailure& why) {
  auto job = std::make_unique<DecodeJob>();
  auto source = std::make_unique<StreamSource>();
  source->in = &in;
  job->stream = source.get();
  return RunDecode(*job, maxBytes, turnsRight, why);
}

// ---------------------------------------------------------------------------------------------
// Writing

struct EncodeJob {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  const detail::DibSource* dib;
  int depth;
  bool grey;
  uint8_t* row;  // one row of samples for 1-, 4- and palette bitmaps
  bool created = false;
};

bool Encode(EncodeJob& job) {
  jpeg_compress_struct& cinfo = job.cinfo;
  const detail::DibSource& dib = *job.dib;
  if (setjmp(job.err.jump)) return false;
  jpeg_mem_dest(&cinfo, &job.out, &job.outSize);
  cinfo.image_width = static_cast<JDIMENSION>(dib.Width());
  cinfo.image_height = static_cast<JDIMENSION>(dib.Height());
  if (job.depth == 24) {
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
  } else if (job.grey) {
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
  } else {
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
  }
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  cinfo.write_JFIF_header = TRUE;
  cinfo.density_unit = 1;
  cinfo.X_density = static_cast<UINT16>(std::min(65535.0, std::max(0.0, dib.XDpi() + 0.5)));
  cinfo.Y_density = static_cast<UINT16>(std::min(65535.0, std::max(0.0, dib.YDpi() + 0.5)));
  jpeg_start_compress(&cinfo, TRUE);
  const int width = dib.Width();
  const uint8_t* table = dib.Table();
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* src = dib.Row(static_cast<int>(cinfo.next_scanline));
    JSAMPROW row;
    if (job.depth == 24) {
      row = const_cast<JSAMPROW>(src);
    } else {
      // Pixels through the colour table: grey values, or blue, green, red.
      for (int x = 0; x < width; ++x) {
        int i = detail::DibSource::Index(src, x, job.depth);
        const uint8_t* e = i < dib.Colours() ? table + 4 * i : nullptr;
        if (job.grey) {
          job.row[x] = e ? e[0] : 0;
        } else {
          job.row[3 * x] = e ? e[0] : 0;
          job.row[3 * x + 1] = e ? e[1] : 0;
          job.row[3 * x + 2] = e ? e[2] : 0;
        }
      }
      row = job.row;
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

bool StartAndEncode(EncodeJob& job) {
  if (setjmp(job.err.jump)) return false;
  jpeg_create_compress(&job.cinfo);
  job.created = true;
  return Encode(job);
}

bool WriteJpegImpl(plat::MemHandle dibHandle, const std::string& path) {
  detail::DibSource dib(dibHandle);
  if (!dib.Ok() || dib.Width() <= 0 || dib.Height() <= 0) return false;
  int depth = dib.Depth();
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24) return false;
  if (depth <= 8 && !dib.Table()) return false;
  // 1- and 4-bit bitmaps and grey tables become 8-bit grey; other palettes become colour.
  bool grey = depth <= 8 && dib.GreyTable();
  std::vector<uint8_t> row(static_cast<size_t>(dib.Width()) * 3);
  auto job = std::make_unique<EncodeJob>();
  job->dib = &dib;
  job->depth = depth;
  job->grey = grey;
  job->row = row.data();
  InitErrors(job->err);
  job->cinfo.err = &job->err.pub;
  bool ok = StartAndEncode(*job);
  if (job->created) jpeg_destroy_compress(&job->cinfo);
  if (ok) {
    std::FILE* f = plat::OpenExclusiveWrite(path);
    ok = f && std::fwrite(job->out, 1, job->outSize, f) == job->outSize;
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok && f) std::remove(path.c_str());
  }
  std::free(job->out);  // jpeg_mem_dest's buffer (malloc)
  return ok;
}

}  // namespace

plat::MemHandle ReadJpegMemory(const void* data, size_t size, uint64_t maxDibBytes, int turnsRight,
                               ReadFailure* why) {
  ReadFailure failure = ReadFailure::kDamaged;
  plat::MemHandle h = nullptr;
  try {
    h = ReadJpegImpl(data, size, maxDibBytes, turnsRight, failure);
  } catch (...) {
    h = nullptr;
  }
  if (why) *why = h ? ReadFailure::kNone : failure;
  return h;
}

plat::MemHandle ReadJpegStream(ByteStream& in, uint64_t maxDibBytes, int turnsRight, ReadFailure* why) {
  ReadFailure failure = ReadFailure::kDamaged;
  plat::MemHandle h = nullptr;
  try {
    h = ReadJpegStreamImpl(in, maxDibBytes, turnsRight, failure);
  } catch (...) {
    h = nullptr;
  }
  if (why) *why = h ? ReadFailure::kNone : failure;
  return h;
}

bool WriteJpeg(plat::MemHandle dib, const std::string& path) {
  try {
    return WriteJpegImpl(dib, path);
  } catch (...) {
    return false;
  }
}

}  // namespace codec
