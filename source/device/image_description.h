// Description of the image that is ready for transfer.
#pragma once
#include <cstdint>

struct ImageDescription {
  int32_t ImageWidth = -1;   // pixels per row; -1 when not known
  int32_t ImageLength = -1;  // rows; -1 when not known
  int32_t PixelType = -1;    // TWPT_ value; -1 when not known
  double XResolution = -1.0;
  double YResolution = -1.0;
  bool Planar = false;
  int32_t BitsPerPixel = 0;
  int32_t BitsPerSample[4] = {0, 0, 0, 0};
  int32_t Compression = 0;  // TWCP_ value
};

class CSettings;
class CDib;

// The description the settings promise: pixel type, resolutions and compression, size unknown.
void FillDescriptionFromSettings(ImageDescription& d, CSettings& settings);
// Overwrites what a loaded bitmap tells: size, depth, pixel type and resolution.
void FillDescriptionFromImage(ImageDescription& d, const CDib& image);
