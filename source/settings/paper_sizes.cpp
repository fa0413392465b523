#include "settings/paper_sizes.h"

#include "twain/twain.h"

namespace {
// The ISO and JIS sizes are defined in millimetres, the US sizes in inches.
struct PaperSize {
  double width, height;
  bool millimetres;
};

const PaperSize kPaperSizes[54] = {
    {0, 0, false},         // 0 TWSS_NONE (not in the table)
    {210, 297, true},      // 1 TWSS_A4
    {182, 257, true},      // 2 TWSS_JISB5
    {8.5, 11, false},      // 3 TWSS_USLETTER
    {8.5, 14, false},      // 4 TWSS_USLEGAL
    {148, 210, true},      // 5 TWSS_A5
    {250, 353, true},      // 6 TWSS_ISOB4
    {125, 176, true},      // 7 TWSS_ISOB6
    {0, 0, false},         // 8 unassigned
    {11, 17, false},       // 9 TWSS_USLEDGER
    {7.25, 10.5, false},   // 10 TWSS_USEXECUTIVE
    {297, 420, true},      // 11 TWSS_A3
    {353, 500, true},      // 12 TWSS_ISOB3
    {105, 148, true},      // 13 TWSS_A6
    {229, 324, true},      // 14 TWSS_C4
    {162, 229, true},      // 15 TWSS_C5
    {114, 162, true},      // 16 TWSS_C6
    {1682, 2378, true},    // 17 TWSS_4A0
    {1189, 1682, true},    // 18 TWSS_2A0
    {841, 1189, true},     // 19 TWSS_A0
    {594, 841, true},      // 20 TWSS_A1
    {420, 594, true},      // 21 TWSS_A2
    {74, 105, true},       // 22 TWSS_A7
    {52, 74, true},        // 23 TWSS_A8
    {37, 52, true},        // 24 TWSS_A9
    {26, 37, true},        // 25 TWSS_A10
    {1000, 1414, true},    // 26 TWSS_ISOB0
    {707, 1000, true},     // 27 TWSS_ISOB1
    {500, 707, true},      // 28 TWSS_ISOB2
    {176, 250, true},      // 29 TWSS_ISOB5
    {88, 125, true},       // 30 TWSS_ISOB7
    {62, 88, true},        // 31 TWSS_ISOB8
    {44, 62, true},        // 32 TWSS_ISOB9
    {31, 44, true},        // 33 TWSS_ISOB10
    {1030, 1456, true},    // 34 TWSS_JISB0
    {728, 1030, true},     // 35 TWSS_JISB1
    {515, 728, true},      // 36 TWSS_JISB2
    {364, 515, true},      // 37 TWSS_JISB3
    {257, 364, true},      // 38 TWSS_JISB4
    {128, 182, true},      // 39 TWSS_JISB6
    {91, 128, true},       // 40 TWSS_JISB7
    {64, 91, true},        // 41 TWSS_JISB8
    {45, 64, true},        // 42 TWSS_JISB9
    {32, 45, true},        // 43 TWSS_JISB10
    {917, 1297, true},     // 44 TWSS_C0
    {648, 917, true},      // 45 TWSS_C1
    {458, 648, true},      // 46 TWSS_C2
    {324, 458, true},      // 47 TWSS_C3
    {81, 114, true},       // 48 TWSS_C7
    {57, 81, true},        // 49 TWSS_C8
    {40, 57, true},        // 50 TWSS_C9
    {28, 40, true},        // 51 TWSS_C10
    {5.5, 8.5, false},     // 52 TWSS_USSTATEMENT
    {2, 3.5, false},       // 53 TWSS_BUSINESSCARD
};
}  // namespace

bool PaperSizeInches(int twss, double& width, double& height) {
  width = height = 0;
  if (twss < 1 || twss > TWSS_BUSINESSCARD) return false;
  const PaperSize& p = kPaperSizes[twss];
  double scale = p.millimetres ? 1 / 25.4 : 1;
  width = p.width * scale;
  height = p.height * scale;
  return true;
}

int PaperSizeFromLocale(int localePaperSize) {
  switch (localePaperSize) {
    case 1:  // DMPAPER_LETTER
      return TWSS_USLETTER;
    case 5:  // DMPAPER_LEGAL
      return TWSS_USLEGAL;
    case 8:  // DMPAPER_A3
      return TWSS_A3;
    default:
      return TWSS_A4;
  }
}
