/*
 * Turns capability containers into one line of text for the log. FormatCapabilityForTrace names
 * the capability and hands its container to FormatContainer, which lays out the text by container
 * kind and calls FormatItem for the entries; numbers end in FormatValue, which prefers a TWAIN
 * name to digits. Unexpected kinds and types come out marked with a question mark, so odd input
 * from an application still gives a readable line.
 */
#include "settings/container_text.h"

#include <cmath>

#include "twain/twain_names.h"
#include "settings/container_items.h"
#include "support/str_format.h"

namespace {
// Lists longer than this are cut in the text: an application's container can be as long as it likes.
constexpr int kMaxListedItems = 1000;


std::string Fix32Text(double value) {
  // Less than one TW_FIX32 step above a whole number counts as whole: 2.00001 does, 2.005 does
  // not.
  if (std::fabs(value - std::trunc(value)) < 1.0 / 65536) return RealText(value);
  std::string s = FixedText(value, 6);
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The zeros go first, then a point left bare at the end.
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}
}  // namespace

std::string FormatValue(double value, int itemType, int capId) {
  // Going through a signed 64-bit number keeps negative values defined: -1 becomes 4294967295
  // here, and the signed types below cast it back to -1.
  auto u = static_cast<unsigned>(static_cast<uint64_t>(TruncateToInt64(value)));
  if (capId != -1) {
    std::string name = ValueName(capId, u);
    if (!name.empty()) return name;
  }
  switch (itemType) {
    case TWTY_UINT8:
    case TWTY_UINT16:
    case TWTY_UINT32:
      return StrPrintf("%u", u);
    case TWTY_BOOL:
      // A flag should hold 0 or 1; another number is shown as it is, so 7 gives "7?".
      return u == 0 ? "FALSE" : (u == 1 ? "TRUE" : StrPrintf("%u?", u));
    case TWTY_FIX32:
      return Fix32Text(value);
    case TWTY_INT8:
    case TWTY_INT16:
    case TWTY_INT32:
      return StrPrintf("%d", static_cast<int>(u));
    default:
      return StrPrintf("%u?", u);
  }
}

std::string FormatItem(const CCapContainer& container, int index, int capId) {
  int itemType = container.GetItemType();
  if (itemType == TWTY_FRAME) {
    // Zeroed first, because the result of GetFrame is not tested.
    TW_FRAME f{};
    container.GetFrame(index, f);
    return "Frame(" + RealText(Fix32ToDouble(f.Left)) + ", " + RealText(Fix32ToDouble(f.Top)) + ", " +
           RealText(Fix32ToDouble(f.Right)) + ", " + RealText(Fix32ToDouble(f.Bottom)) + ")";
  }
  if (itemType >= TWTY_STR32 && itemType <= TWTY_STR1024) {
    // Indexed by distance from TWTY_STR32, which relies on the five string types having
    // consecutive numbers in this order.
    static const size_t kCut[] = {32, 64, 128, 255, 1024};
    std::string text;
    container.GetString(index, text);
    if (text.size() > kCut[itemType - TWTY_STR32]) text.resize(kCut[itemType - TWTY_STR32]);
    return "\"" + text + "\"";
  }
  return FormatValue(container.GetValue(index), itemType, capId);
}

std::string FormatContainer(const CCapContainer& container, int capId) {
  if (container.IsNull()) return "<invalid container>";
  const int itemType = container.GetItemType();
  const std::string type = ItemTypeName(static_cast<TW_UINT16>(itemType));
  auto list = [&]() {
    std::string items;
    int n = container.GetCount();
    for (int i = 0; i < n && i < kMaxListedItems; ++i) {
      if (i) items += ", ";
      items += FormatItem(container, i, capId);
    }
    // With 1500 items the first 1000 are listed, followed by ", ... (1500 items)".
    if (n > kMaxListedItems) items += StrPrintf(", ... (%d items)", n);
    return items;
  };
  switch (container.GetConType()) {
    case TWON_ONEVALUE:
      return type + " " + FormatItem(container, 0, capId);
    case TWON_ENUMERATION:
      return type + " Enum{ " + list() + " } Current: " + FormatItem(container, container.GetCurrentIndex(), capId) +
             ", Default: " + FormatItem(container, container.GetDefaultIndex(), capId);
    case TWON_ARRAY:
      return type + " Array[ " + list() + " ]";
    case TWON_RANGE:
      // The bounds and the step are written as TWTY_FIX32 without a capability id: fractions stay
      // visible, and a step is not mistaken for a named value. Current and default are real
      // values, so they keep their item type and names.
      return type + " From " + FormatValue(container.GetMin(), TWTY_FIX32, -1) + " To " +
             FormatValue(container.GetMax(), TWTY_FIX32, -1) + " Step " +
             FormatValue(container.GetStep(), TWTY_FIX32, -1) +
             ", Current: " + FormatValue(container.GetCurrentValue(), itemType, capId) +
             ", Default: " + FormatValue(container.GetDefaultValue(), itemType, capId);
    default:
      return StrPrintf("<format %d?>", container.GetConType());
  }
}

std::string FormatCapabilityForTrace(const TW_CAPABILITY& cap, bool withValue) {
  std::string text = CapabilityName(cap.Cap);
  if (!withValue) return text;
  // Tested first, so no container is built from a null handle.
  if (!cap.hContainer) return text + "=NULL";
  return text + "=" + FormatContainer(CCapContainer::FromCapability(cap, true), cap.Cap);
}
