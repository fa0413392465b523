/*
 * Converts a frame between units in place, taking missing resolutions from the current settings
 * when pixels are involved.
 */
#include "settings/frame_record.h"

#include "core/gen_ds.h"
#include "settings/settings.h"
#include "settings/units.h"

namespace {
double CurrentResolution(bool x) {
  CSettings* settings = g_pGenDS ? g_pGenDS->GetSettings() : nullptr;
  if (!settings) return -1;
  return x ? settings->GetXResolution(TWUN_INCHES) : settings->GetYResolution(TWUN_INCHES);
}
}  // namespace

void FrameRecord::ConvertTo(int unit, double xResolution, double yResolution) {
  if (unit == Unit) return;
  // Must precede the lookups: with only xResolution 300 given, both axes use 300; with neither,
  // each axis gets its own current resolution.
  if (yResolution == -1) yResolution = xResolution;
  bool pixels = unit == TWUN_PIXELS || Unit == TWUN_PIXELS;
  if (pixels && xResolution == -1) xResolution = CurrentResolution(true);
  if (pixels && yResolution == -1) yResolution = CurrentResolution(false);
  // Unit is the source unit for all four conversions, so it changes last.
  Left = ConvertLength(Left, Unit, unit, xResolution);
  Right = ConvertLength(Right, Unit, unit, xResolution);
  Top = ConvertLength(Top, Unit, unit, yResolution);
  Bottom = ConvertLength(Bottom, Unit, unit, yResolution);
  Unit = unit;
}
