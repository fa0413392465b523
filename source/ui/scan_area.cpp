/*
 * Converts between what the dialog's controls hold (list positions, bar positions, text) and the
 * values behind them: paper codes, factors, percentages and lengths. The functions keep no state
 * and share only the constant paper table, so they can be called in any order. Range and clamp
 * checks take factors (1 is 100%), while the bar and text functions take percentages; callers
 * convert between the two.
 */
#include "ui/scan_area.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "resource_ids.h"
#include "twain/twain.h"
#include "ui/scan_dialog_window.h"

// An entry's index is its item number in PaperItemFor, and entry 0 doubles as the fallback there,
// so TWSS_NONE must stay first.
const PaperListItem kPaperList[kPaperListCount] = {
    {TWSS_NONE, false},     {TWSS_A4, false},      {TWSS_A4, true},     {TWSS_USLETTER, true},
    {TWSS_USLETTER, false}, {TWSS_A3, false},      {TWSS_A5, false},    {TWSS_A5, true},
    {TWSS_A6, false},       {TWSS_ISOB4, false},   {TWSS_ISOB5, false}, {TWSS_ISOB5, true},
    {TWSS_USLEGAL, false},  {TWSS_USLEDGER, false}};

namespace scanarea {

int PaperItemFor(int supportedSize, bool longEdgeFirst) {
  int item = 0;
  for (int i = 0; i < kPaperListCount; ++i) {
    if (kPaperList[i].code == supportedSize &&
        (kPaperList[i].code == TWSS_NONE || kPaperList[i].longEdgeFirst == longEdgeFirst)) {
      item = i;
    }
  }
  return item;
}

std::string PaperItemText(const PaperListItem& item, const std::string& paperName) {
  if (item.code == TWSS_NONE) return paperName;
  return paperName + (item.longEdgeFirst ? " (LEF)" : " (SEF)");
}

bool ScaleInRange(double factor) { return factor >= 0.25 && factor <= 4; }

double ClampScale(double factor) {
  // NaN fails this test and also the comparison below, so it ends at 0.25.
  if (ScaleInRange(factor)) return factor;
  return factor > 4 ? 4 : 0.25;
}

int ScaleBarPosition(double percent, int min, int max) {
  // Clamping comes before the cast, so a huge percentage cannot overflow int; 66.7 becomes 67.2,
  // then 67.
  return static_cast<int>(std::fmax(min, std::fmin(max, percent + 0.5)));
}

int ScaleAfterScroll(int code, int position, int current, int min, int max) {
  using namespace scanui;
  // The passed position counts only for thumb codes; kSbEndScroll falls through to current, merely
  // clamped.
  int p = code == kSbThumbPosition || code == kSbThumbTrack ? position : current;
  switch (code) {
    case kSbLineUp: p += 1; break;
    case kSbLineDown: p -= 1; break;
    case kSbPageUp: p += 10; break;
    case kSbPageDown: p -= 10; break;
    case kSbTop: p = min; break;
    case kSbBottom: p = max; break;
    default: break;
  }
  if (p < min) p = min;
  if (p > max) p = max;
  return p;
}

std::string ScaleText(double percent) {
  char text[64];
  std::snprintf(text, sizeof text, "%g%%", percent);
  return text;
}

void ScalePresetRange(double localePaperSize, unsigned& first, unsigned& last) {
  bool us = localePaperSize == TWSS_USLETTER || localePaperSize == TWSS_USLEGAL;
  first = us ? IDS_SCALE_US_FIRST : IDS_SCALE_METRIC_FIRST;
  last = us ? IDS_SCALE_US_LAST : IDS_SCALE_METRIC_LAST;
}

int SizeUnitsFor(int measurementSystem) { return measurementSystem == 0 ? TWUN_CENTIMETERS : TWUN_INCHES; }

// atof also accepts "nan" and "inf", so callers still need a range check.
double BoxNumber(const std::string& text) { return std::atof(text.c_str()); }

std::string LengthText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%0.2f", value);
  return text;
}

LengthCheck CheckLength(double value, double largest, double smallest) {
  if (largest < value) return LengthCheck::kTooLarge;
  // Not a number, nothing, or smaller than the scanner can take.
  if (!(value >= smallest)) return LengthCheck::kTooSmall;
  return LengthCheck::kFits;
}

}  // namespace scanarea
