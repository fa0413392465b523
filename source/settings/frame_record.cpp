/*
 * Converts a frame's edges in place; Unit changes last, because each conversion still needs the
 * old one.
 */
#include "settings/frame_record.h"

#include "settings/units.h"

void FrameRecord::ConvertTo(int unit, double xResolution, double yResolution) {
  if (unit == Unit) return;
  if (yResolution == -1) yResolution = xResolution;
  Left = ConvertLength(Left, Unit, unit, xResolution);
  Right = ConvertLength(Right, Unit, unit, xResolution);
  Top = ConvertLength(Top, Unit, unit, yResolution);
  Bottom = ConvertLength(Bottom, Unit, unit, yResolution);
  Unit = unit;
}
