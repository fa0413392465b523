// CSettings: the container-level operations behind capability negotiation, and the reset of every
// capability to its default; what each capability does is its row in the capability table.
#include <vector>

#include "settings/capability_table.h"
#include "settings/capability_types.h"
#include "settings/container_items.h"
#include "settings/container_text.h"
#include "settings/settings.h"
#include "support/log.h"
#include "twain/twain_names.h"

// Answers in order of preference: the table row's own getter, then the allowed values with the
// current and default marks set on them, then the bare current value when the capability has no
// constraint.
bool CSettings::GetCapability(int cap, CCapContainer& out) {
  const CapabilityRow* row = FindCapabilityRow(cap);
  if (row && row->get) return row->get(*this, out);
  if (!GetConstraint(cap, out)) return GetCurrentCapability(cap, out);
  if ((out.IsEnumeration() || out.IsRange()) && IsNumericItemType(out.GetItemType())) {
    double current = 0;
    // A capability without a readable current value counts as 0, and one without a default uses
    // its current value, so both marks get a defined number.
    if (!GetCurrent(cap, current)) current = 0;
    double def;
    if (!GetDefault(cap, def)) def = current;
    // A value that is not one of the container's leaves its mark where it was.
    out.SetCurrent(current);
    out.SetDefault(def);
  }
  return true;
}

// Tries the numeric current value, then the row's container, then the default. Once a row has a
// container function its failure is final; the default is not tried after it.
bool CSettings::GetCurrentCapability(int cap, CCapContainer& out) {
  double value;
  if (GetCurrent(cap, value)) {
    out = CCapContainer::MakeOneValue(ItemTypeOf(cap), value);
    return !out.IsNull();
  }
  const CapabilityRow* row = FindCapabilityRow(cap);
  if (row && row->currentContainer) return row->currentContainer(*this, out) && !out.IsNull();
  return GetDefaultContainer(cap, out);
}

bool CSettings::GetDefaultContainer(int cap, CCapContainer& out) {
  const CapabilityRow* row = FindCapabilityRow(cap);
  return row && row->defaultContainer && row->defaultContainer(*this, out) && !out.IsNull();
}

bool CSettings::GetDefaultCapability(int cap, CCapContainer& out) {
  double value;
  if (GetDefault(cap, value)) {
    out = CCapContainer::MakeOneValue(ItemTypeOf(cap), value);
    return !out.IsNull();
  }
  if (!GetDefaultContainer(cap, out)) return false;
  // A list or range shrinks to its default value alone, while an array goes out whole.
  if (out.IsEnumeration() || out.IsRange()) out = out.DefaultAsOneValue();
  return !out.IsNull();
}

// The set and reset bits are assigned but the get bits are added to what flags already holds, so
// the caller starts with flags at 0, as ResetAll does.
void CSettings::QuerySupport(int cap, int& flags) {
  int itemType;
  if (GetCapTypeInfo(cap, itemType) != 0) flags = TWQC_SET | TWQC_RESET;
  if (cap != 0) flags |= TWQC_GET | TWQC_GETDEFAULT | TWQC_GETCURRENT;
}

// A row's own reset comes first, then the numeric default, then the default container for texts,
// frames and the like.
bool CSettings::ResetCapability(int cap) {
  const CapabilityRow* row = FindCapabilityRow(cap);
  if (row && row->reset) return row->reset(*this);
  double value;
  if (LookupDefault(cap, value)) {
    // A default converted into the current units may fall between the allowed values (300 per inch
    // read in centimetres); it is set as the allowed value it stands for.
    SnapValue(cap, value);
    return SetValue(cap, value);
  }
  CCapContainer def;
  if (!GetDefaultContainer(cap, def)) return false;
  return SetCapability(cap, def);
}

bool CSettings::ValidateContainer(int cap, const CCapContainer& container) {
  int capType = TWTY_UINT16;
  GetCapTypeInfo(cap, capType);
  int itemType = container.GetItemType();
  if (container.IsNull()) return false;
  // Signed 16-bit items pass for an unsigned 16-bit capability, but not the other way round.
  if (itemType != capType && !(capType == TWTY_UINT16 && itemType == TWTY_INT16)) return false;
  switch (container.GetConType()) {
    case TWON_ONEVALUE:
      // Frames and strings have item types above TWTY_FIX32 and pass without a value check.
      if (itemType > TWTY_FIX32) return true;
      return IsValueAllowed(cap, container.GetValue(0));
    case TWON_ENUMERATION: {
      CCapContainer allowed;
      if (!GetConstraint(cap, allowed)) return false;
      bool any = false;
      // One allowed value is enough. With 300 allowed and 999 not, the list 300, 999 passes while
      // its current index is 0 and fails when it is 1.
      for (int i = 0, n = container.GetCount(); i < n && !any; ++i) any = allowed.Contains(container.GetValue(i));
      if (!any) return false;
      int current = container.GetCurrentIndex();
      if (current >= 0 && current < container.GetCount() && !allowed.Contains(container.GetValue(current))) {
        return false;
      }
      return true;
    }
    default:
      return false;
  }
}

void CSettings::SnapValue(int cap, double& value) {
  const CapabilityRow* row = FindCapabilityRow(cap);
  if (!row || !row->snap) return;
  CCapContainer allowed;
  // Without a constraint there is nothing to snap to and the value stays as it is.
  if (GetConstraint(cap, allowed)) value = allowed.GetNearestValue(value);
}

void CSettings::SnapContainer(int cap, CCapContainer& container) {
  if (container.IsNull() || !container.IsOneValue() || !IsNumericItemType(container.GetItemType())) return;
  double value = container.GetValue(0);
  SnapValue(cap, value);
  container.SetValue(0, value);
}

// Stores one value out of the container: a number, a frame or a text goes to its own setter, and
// an enumeration contributes its current item.
bool CSettings::SetCapability(int cap, const CCapContainer& container) {
  LogMessage("Settings::Set(%s, %s)\n", CapabilityName(static_cast<TW_UINT16>(cap)).c_str(),
             FormatContainer(container, cap).c_str());
  if (container.IsNull()) return false;
  const int itemType = container.GetItemType();
  switch (container.GetConType()) {
    case TWON_ONEVALUE: {
      if (IsNumericItemType(itemType)) return SetValue(cap, container.GetValue(0));
      if (itemType == TWTY_FRAME) {
        TW_FRAME frame;
        return container.GetFrame(0, frame) && SetFrameCapability(cap, frame);
      }
      std::string text;
      container.GetString(0, text);
      const CapabilityRow* row = FindCapabilityRow(cap);
      return row && row->setText && row->setText(*this, text);
    }
    case TWON_ENUMERATION: {
      if (!IsNumericItemType(itemType)) return false;
      int current = container.GetCurrentIndex();
      // A negative index means that no item is chosen; this succeeds and changes nothing.
      if (current < 0) return true;
      // A current index beyond the list names no value.
      if (current >= container.GetCount()) return false;
      return SetValue(cap, container.GetCurrentValue());
    }
    case TWON_ARRAY:
    case TWON_RANGE:
      // Arrays and ranges are accepted without effect on the settings.
      return true;
    default:
      return false;
  }
}

void CSettings::ResetAll() {
  // The set may change while capabilities reset (a device can add capabilities); walk a copy.
  std::vector<int> caps(m_supportedCaps.begin(), m_supportedCaps.end());
  // The set is ordered, so lower capability codes reset first. A refused reset does not stop the
  // rest.
  for (int cap : caps) {
    int flags = 0;
    QuerySupport(cap, flags);
    if (flags & TWQC_RESET) ResetCapability(cap);
  }
  LayoutRecord layout;
  GetDefaultLayout(layout);
  // The layout comes last, so that it is applied after whatever the resets did to it.
  SetImageLayout(layout);
}
