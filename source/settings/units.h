// Units of length and resolution (TWUN_ codes) and the conversions between them.
#pragma once
#include "settings/cap_container.h"

// Units per inch, indexed by TWUN_ code. TWUN_PIXELS is never converted through this table.
extern const double g_unitsPerInch[6];
// The table's entry; unknown codes count as inches.
double UnitsPerInch(int unit);

// A length from one unit to another; resolution is in dots per inch and is needed only when one of
// the units is TWUN_PIXELS (a length in pixels cannot be converted without a positive resolution: 0).
double ConvertLength(double value, int fromUnit, int toUnit, double resolution);
// A resolution in dots per fromUnit as dots per toUnit, kept to three decimals where the fourth
// would round down (300 per inch are 118.11 per centimetre). Pixels: 1 to, -1 from.
double ConvertResolution(double value, int fromUnit, int toUnit);
// A list of resolutions kept in listUnit, as the same list in toUnit.
CCapContainer ConvertResolutionList(const CCapContainer& list, int listUnit, int toUnit);
