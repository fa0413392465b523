/*
 * Converts lengths and resolutions by way of their size per inch, with pixels handled apart
 * because they need a resolution. A resolution scales inversely to a length: going from inches to
 * centimetres multiplies a length by 2.54 and divides a resolution by it.
 */
#include "settings/units.h"

#include <cmath>

#include "twain/twain.h"

const double g_unitsPerInch[6] = {1, 2.54, 6, 72, 1440, 72};

double UnitsPerInch(int unit) { return (unit >= 0 && unit < 6) ? g_unitsPerInch[unit] : 1; }

double ConvertLength(double value, int fromUnit, int toUnit, double resolution) {
  if (fromUnit == toUnit) return value;
  // 5.08 cm at 300 dpi is 5.08 * 300 / 2.54 = 600 pixels.
  if (toUnit == TWUN_PIXELS) return resolution > 0 ? value * resolution / UnitsPerInch(fromUnit) : 0;
  if (fromUnit == TWUN_PIXELS) return resolution > 0 ? value * UnitsPerInch(toUnit) / resolution : 0;
  return value * UnitsPerInch(toUnit) / UnitsPerInch(fromUnit);
}

double ConvertResolution(double value, int fromUnit, int toUnit) {
  if (toUnit == TWUN_PIXELS) return 1;
  if (fromUnit == TWUN_PIXELS) return -1;
  if (fromUnit == toUnit) return value;
  double r = value * UnitsPerInch(fromUnit) / UnitsPerInch(toUnit);
  // 300 per inch gives m = 118110.24, whose fraction is below 0.5, so the result is 118.11. 75 per
  // inch gives 29527.56, which would round up, so the unrounded 29.52756 is kept.
  double m = r * 1000;
  double t = std::trunc(m);
  return std::fabs(m - t) < 0.5 ? t * 0.001 : r;
}

CCapContainer ConvertResolutionList(const CCapContainer& list, int listUnit, int toUnit) {
  if (toUnit == TWUN_PIXELS) return CCapContainer::MakeOneValue(TWTY_FIX32, 1);
  if (listUnit == TWUN_PIXELS) return CCapContainer::MakeOneValue(TWTY_FIX32, -1);
  CCapContainer converted = list;
  if (converted.IsRange()) {
    converted.Scale(UnitsPerInch(listUnit) / UnitsPerInch(toUnit));
    return converted;
  }
  // Each value as a single resolution reads in that unit, so that the current value is one of
  // the values offered (300 dpi: 118.11 per centimetre in both).
  for (int i = 0, n = converted.GetCount(); i < n; ++i) {
    converted.SetValue(i, ConvertResolution(list.GetValue(i), listUnit, toUnit));
  }
  return converted;
}
