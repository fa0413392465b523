// The scan dialog's paper and scale rules at their edges: which paper item shows a size, the
// custom size limits (not a number, infinity, exactly the limit), the scale bar's steps and ends,
// and the scale a save puts back into the range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "resource_ids.h"
#include "twain/twain.h"
#include "ui/scan_area.h"
#include "ui/scan_dialog_window.h"

namespace {

using namespace scanarea;

// Item 0 is the custom size and also the answer for a size the list does not have in that
// orientation, so a caller cannot tell the two apart by the item alone. A4 is item 1 short edge
// first and item 2 long edge first, and the indexes match kPaperList, which the text checks below
// use.
TEST(ScanAreaTest, PaperItemShowsTheSizeInItsOrientation) {
  const struct {
    int size;
    bool lef;
    int item;
  } cases[] = {
      {TWSS_NONE, false, 0},     {TWSS_NONE, true, 0},       {TWSS_A4, false, 1},  {TWSS_A4, true, 2},
      {TWSS_USLETTER, true, 3},  {TWSS_USLETTER, false, 4},  {TWSS_ISOB5, true, 11},
      {TWSS_USLEGAL, true, 0},   // the list has legal short edge first only
      {TWSS_A3, true, 0},        {TWSS_USLEDGER, false, 13}, {TWSS_USEXECUTIVE, false, 0},  // not in the list
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PaperItemFor(c.size, c.lef), c.item) << "size " << c.size << (c.lef ? " LEF" : " SEF");
  }
  EXPECT_EQ(PaperItemText(kPaperList[0], "Custom size"), "Custom size");
  EXPECT_EQ(PaperItemText(kPaperList[2], "A4"), "A4 (LEF)");
  EXPECT_EQ(PaperItemText(kPaperList[5], "A3"), "A3 (SEF)");
}

TEST(ScanAreaTest, CustomLengthAgainstTheScannersLimits) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    LengthCheck expected;
  } cases[] = {
      {20, LengthCheck::kFits},        {29.7, LengthCheck::kFits},       {1.5, LengthCheck::kFits},
      {29.71, LengthCheck::kTooLarge}, {inf, LengthCheck::kTooLarge},    {1.49, LengthCheck::kTooSmall},
      {0, LengthCheck::kTooSmall},     {-inf, LengthCheck::kTooSmall},   {nan, LengthCheck::kTooSmall},
  };
  // The limits are passed largest first and both belong to the range, so 29.7 and 1.5 fit. Every
  // comparison with a value that is not a number is false, so it needs to end up in a refusing
  // branch; it counts as too small.
  for (const auto& c : cases) EXPECT_EQ(CheckLength(c.value, 29.7, 1.5), c.expected) << c.value;
}

TEST(ScanAreaTest, ScaleBarStepsAndEnds) {
  using namespace scanui;
  // Lines move by 1 and pages by 10, and the result is held at the ends: 395 plus 10 stops at
  // kScaleMax. The position counts for the thumb codes alone, and kSbEndScroll leaves the value as
  // it is.
  const struct {
    int code, position, current, expected;
  } cases[] = {
      {kSbLineUp, 0, 100, 101},          // the bar grows upwards
      {kSbLineDown, 0, 100, 99},         {kSbPageUp, 0, 100, 110},      {kSbPageDown, 0, 100, 90},
      {kSbPageDown, 0, 30, kScaleMin},   {kSbPageUp, 0, 395, kScaleMax}, {kSbTop, 0, 100, kScaleMin},
      {kSbBottom, 0, 100, kScaleMax},    {kSbThumbTrack, 900, 100, kScaleMax},
      {kSbThumbPosition, 150, 100, 150}, {kSbThumbPosition, 10, 100, kScaleMin},
      {kSbEndScroll, 0, 120, 120},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScaleAfterScroll(c.code, c.position, c.current, kScaleMin, kScaleMax), c.expected)
        << "code " << c.code << " at " << c.current;
  }
  EXPECT_EQ(ScaleBarPosition(70.4, kScaleMin, kScaleMax), 70);
  EXPECT_EQ(ScaleBarPosition(70.5, kScaleMin, kScaleMax), 71);
  EXPECT_EQ(ScaleBarPosition(1000, kScaleMin, kScaleMax), kScaleMax);
  EXPECT_EQ(ScaleBarPosition(-5, kScaleMin, kScaleMax), kScaleMin);
}

TEST(ScanAreaTest, ScaleRangeAndWhatASavePutsBack) {
  const double nan = std::nan("");
  // The factor 1 means 100 percent, and the ends 0.25 and 4 are themselves in range. A value that
  // is not a number must not survive a save, so it becomes the lower end.
  const struct {
    double factor;
    bool inRange;
    double kept;
  } cases[] = {{1, true, 1},      {0.25, true, 0.25}, {4, true, 4},       {4.01, false, 4},
               {0.2, false, 0.25}, {-1, false, 0.25}, {nan, false, 0.25}};
  for (const auto& c : cases) {
    EXPECT_EQ(ScaleInRange(c.factor), c.inRange) << c.factor;
    EXPECT_DOUBLE_EQ(ClampScale(c.factor), c.kept) << c.factor;
  }
  EXPECT_EQ(ScaleText(70), "70%");
  EXPECT_EQ(ScaleText(141.5), "141.5%");
}

TEST(ScanAreaTest, PresetsAndUnitsFollowTheLocale) {
  // Letter and legal select the US presets; other sizes, even none at all, get the metric ones.
  const struct {
    double paper;
    unsigned first, last;
  } cases[] = {{TWSS_USLETTER, IDS_SCALE_US_FIRST, IDS_SCALE_US_LAST},
               {TWSS_USLEGAL, IDS_SCALE_US_FIRST, IDS_SCALE_US_LAST},
               {TWSS_A4, IDS_SCALE_METRIC_FIRST, IDS_SCALE_METRIC_LAST},
               {TWSS_NONE, IDS_SCALE_METRIC_FIRST, IDS_SCALE_METRIC_LAST}};
  for (const auto& c : cases) {
    unsigned first = 0, last = 0;
    ScalePresetRange(c.paper, first, last);
    EXPECT_EQ(first, c.first) << c.paper;
    EXPECT_EQ(last, c.last) << c.paper;
  }
  EXPECT_EQ(SizeUnitsFor(0), TWUN_CENTIMETERS);
  EXPECT_EQ(SizeUnitsFor(1), TWUN_INCHES);
  // The number at the start is used and the unit behind it ignored. Text without a number gives 0,
  // which CheckLength then reports as too small for a minimum such as 1.5.
  EXPECT_DOUBLE_EQ(BoxNumber("20.5 cm"), 20.5);
  EXPECT_DOUBLE_EQ(BoxNumber("abc"), 0);
  EXPECT_EQ(LengthText(21), "21.00");
}

}  // namespace
