/*
 * Builds an image description from either of two sources: the current capability values, or a
 * bitmap in memory. The settings version blanks the record first and the bitmap version overwrites
 * in place, so when both fill one record the settings must go first.
 */
#include "device/image_description.h"

#include "device/image/dib.h"
#include "settings/settings.h"
#include "twain/twain.h"

void FillDescriptionFromSettings(ImageDescription& d, CSettings& settings) {
  d = ImageDescription();
  double value = 0;
  d.PixelType = settings.GetCurrent(ICAP_PIXELTYPE, value) ? static_cast<int32_t>(value) : -1;
  d.XResolution = settings.GetCurrent(ICAP_XRESOLUTION, value) ? value : -1.0;
  d.YResolution = settings.GetCurrent(ICAP_YRESOLUTION, value) ? value : -1.0;
  d.Planar = false;
  auto samples = [&](int count, int bits) {
    d.BitsPerPixel = count * bits;
    for (int i = 0; i < count; ++i) d.BitsPerSample[i] = bits;
  };
  switch (d.PixelType) {
    case TWPT_BW: samples(1, 1); break;
    case TWPT_GRAY:
    case TWPT_PALETTE: samples(1, 8); break;
    case TWPT_CMYK:
    case TWPT_YUVK: samples(4, 8); break;
    case TWPT_RGB:
    case TWPT_CMY:
    case TWPT_YUV:
    case TWPT_CIEXYZ: samples(3, 8); break;
    // An unknown type, -1 included, keeps the zero depth of the fresh record.
    default: break;
  }
  d.Compression = settings.GetCurrent(ICAP_COMPRESSION, value) ? static_cast<int32_t>(value) : TWCP_NONE;
}

void FillDescriptionFromImage(ImageDescription& d, const CDib& image) {
  // An empty bitmap leaves the record exactly as it was.
  if (image.IsEmpty()) return;
  int depth = image.GetBitCount();
  d.ImageWidth = image.GetWidth();
  d.ImageLength = image.GetHeight();
  d.BitsPerPixel = depth;
  d.BitsPerSample[0] = depth;
  // Clears leftovers of an earlier fill; CMYK settings, for instance, set all four entries to 8.
  d.BitsPerSample[1] = d.BitsPerSample[2] = d.BitsPerSample[3] = 0;
  d.Planar = false;
  d.Compression = TWCP_NONE;
  if (depth == 1) {
    d.PixelType = TWPT_BW;
  } else if (depth == 4 || depth == 8) {
    d.PixelType = image.IsGray() ? TWPT_GRAY : TWPT_PALETTE;
  } else if (depth == 24) {
    d.PixelType = TWPT_RGB;
    d.BitsPerSample[0] = d.BitsPerSample[1] = d.BitsPerSample[2] = 8;
  }
  d.XResolution = image.GetXDpi();
  d.YResolution = image.GetYDpi();
}
