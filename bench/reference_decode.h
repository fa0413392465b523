// The yardsticks of the decoding figures: libjpeg-turbo and libtiff decoding a file that is already
// in memory into one plain page buffer that exists, in this process (no program start, no file
// reading, no bitmap header, no fresh memory); and a fresh page-sized block (taken from the system,
// touched once, given back), which every page handed to the application costs as well.
// Header only, so that image_bench (native) and reference_decode (native and Windows) share it.
#pragma once

#include <cstdio>  // before jpeglib.h, which uses FILE and size_t

#include <jpeglib.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace refdecode {

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

inline void OnJpegError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

// Decodes a JPEG into out (resized to the page once, kept between calls), in the bitmap's byte
// order as our reader asks for it. False when the file cannot be decoded.
inline bool DecodeJpeg(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnJpegError;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, const_cast<unsigned char*>(file.data()), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.num_components == 3) cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  const size_t stride = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
  if (out.size() < stride * cinfo.output_height) out.resize(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[16];
    JDIMENSION n = 0;
    for (; n < 16 && cinfo.output_scanline + n < cinfo.output_height; ++n) {
      rows[n] = out.data() + (cinfo.output_scanline + n) * stride;
    }
    if (jpeg_read_scanlines(&cinfo, rows, n) == 0) break;
  }
  bool ok = cinfo.output_scanline == cinfo.output_height;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

// A TIFF in memory, for TIFFClientOpen.
struct TiffMemory {
  const std::vector<uint8_t>* file;
  uint64_t at;
};

inline tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t size) {
  auto* m = static_cast<TiffMemory*>(h);
  uint64_t left = m->at < m->file->size() ? m->file->size() - m->at : 0;
  size_t n = static_cast<size_t>(size < 0 ? 0 : (static_cast<uint64_t>(size) < left ? static_cast<uint64_t>(size) : left));
  std::memcpy(buf, m->file->data() + m->at, n);
  m->at += n;
  return static_cast<tmsize_t>(n);
}
inline tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return -1; }
inline toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TiffMemory*>(h);
  m->at = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->at + off : m->file->size() + off;
  return m->at;
}
inline int TiffClose(thandle_t) { return 0; }
inline toff_t TiffSize(thandle_t h) { return static_cast<TiffMemory*>(h)->file->size(); }
inline int TiffMap(thandle_t h, void** base, toff_t* size) {
  auto* m = static_cast<TiffMemory*>(h);
  *base = const_cast<uint8_t*>(m->file->data());
  *size = m->file->size();
  return 1;
}
inline void TiffUnmap(thandle_t, void*, toff_t) {}

// Decodes the first page of a TIFF strip by strip into out (resized to the page once, kept between
// calls), as libtiff gives it. False when the file cannot be decoded.
inline bool DecodeTiff(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
  TIFFSetWarningHandler(nullptr);
  TiffMemory mem{&file, 0};
  TIFF* tif = TIFFClientOpen("memory", "r", &mem, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                             TiffUnmap);
  if (!tif) return false;
  const uint32_t strips = TIFFNumberOfStrips(tif);
  const tmsize_t stripSize = TIFFStripSize(tif);
  bool ok = stripSize > 0;
  if (ok && out.size() < static_cast<size_t>(stripSize) * strips) out.resize(static_cast<size_t>(stripSize) * strips);
  for (uint32_t s = 0; ok && s < strips; ++s) {
    ok = TIFFReadEncodedStrip(tif, s, out.data() + static_cast<size_t>(stripSize) * s, stripSize) > 0;
  }
  TIFFClose(tif);
  return ok;
}

// A block of the given size fresh from the system, every byte written once, then given back.
inline bool FreshBlock(size_t bytes) {
#ifdef _WIN32
  void* p = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!p) return false;
  std::memset(p, 0x5A, bytes);
  VirtualFree(p, 0, MEM_RELEASE);
#else
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  std::memset(p, 0x5A, bytes);
  munmap(p, bytes);
#endif
  return true;
}

}  // namespace refdecode
