// The scan dialog's paper and scale rules, without a window: the paper size list, the scale's
// limits and steps, the presets of the locale's paper family, the units of the custom size and
// the checks of a custom size against what the scanner takes.
#pragma once
#include <string>

// One entry of the paper size list: a TWSS_ code and whether the sheet is fed long edge first.
struct PaperListItem {
  int code;
  bool longEdgeFirst;
};
constexpr int kPaperListCount = 14;
extern const PaperListItem kPaperList[kPaperListCount];

namespace scanarea {

// The paper item that shows a size and orientation: the custom item for a size the list does not
// hold in that orientation (the custom size shows whatever the orientation).
int PaperItemFor(int supportedSize, bool longEdgeFirst);
// The text of a paper item from the paper's name: the feeding edge follows a size's name.
std::string PaperItemText(const PaperListItem& item, const std::string& paperName);

// The scale, in percent: what the bar and OK accept.
constexpr int kScaleMin = 25, kScaleMax = 400;
// A scaling factor OK accepts (1 is 100%).
bool ScaleInRange(double factor);
// A factor outside the range put onto its nearer end (not a number: the lower end).
double ClampScale(double factor);
// The bar's position for a percentage, rounded and kept within min..max.
int ScaleBarPosition(double percent, int min, int max);
// The bar's position after a scroll code: the bar grows upwards, a line is 1%, a page 10%.
int ScaleAfterScroll(int code, int position, int current, int min, int max);
// The scale as the box shows it ("150%").
std::string ScaleText(double percent);
// The first and last string id of the scale presets for the locale's paper size.
void ScalePresetRange(double localePaperSize, unsigned& first, unsigned& last);

// The unit of the custom size boxes for the user's measurement system (0: metric).
int SizeUnitsFor(int measurementSystem);
// A number as the dialog reads it from a box: the leading number of the text (0 when there is none).
double BoxNumber(const std::string& text);
// A length as the size boxes show it ("21.00").
std::string LengthText(double value);

// A custom length against the scanner's limits: larger than it takes, smaller (or no number at
// all), or fitting.
enum class LengthCheck { kFits, kTooLarge, kTooSmall };
LengthCheck CheckLength(double value, double largest, double smallest);

}  // namespace scanarea
