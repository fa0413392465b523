// A frame and an image layout kept in the unit they were given in.
#pragma once
#include <cstdint>

#include "twain/twain.h"

struct FrameRecord {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Unit = TWUN_INCHES;

  // Converts the frame into unit: left and right with xResolution, top and bottom with yResolution
  // (dots per inch; yResolution -1 means xResolution). The resolutions matter only where pixels are
  // involved; CSettings::ConvertFrame passes the current scan resolutions.
  void ConvertTo(int unit, double xResolution = -1, double yResolution = -1);
};

struct LayoutRecord {
  FrameRecord Frame;
  uint32_t DocumentNumber = 1, PageNumber = 1, FrameNumber = 1;
};
