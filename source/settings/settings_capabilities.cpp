// CSettings: the container-level operations behind capability negotiation, and the reset of every
// capability to its default.
#include <vector>

#include "twain/twain_names.h"
#include "settings/capability_types.h"
#include "settings/container_items.h"
#include "settings/container_text.h"
#include "settings/settings.h"
#include "support/log.h"

bool CSettings::GetCapability(int cap, CCapContainer& out) {
  if (cap == CAP_CLEARBUFFERS) {
    out = CCapContainer::MakeOneValue(TWTY_UINT16, Probe() ? Probe()->BufferedFileCount() : 0);
    return true;
  }
  if (!GetConstraint(cap, out)) return GetCurrentCapability(cap, out);
  if ((out.IsEnumeration() || out.IsRange()) && IsNumericItemType(out.GetItemType())) {
    double current = 0;
    if (!GetCurrent(cap, current)) current = 0;
    double def;
    if (!GetDefault(cap, def)) def = current;
    // A value that is not one of the container's leaves its mark where it was.
    out.SetCurrent(current);
    out.SetDefault(def);
  }
  return true;
}

bool CSettings::GetCurrentCapability(int cap, CCapContainer& out) {
  double value;
  if (GetCurrent(cap, value)) {
    out = CCapContainer::MakeOneValue(ItemTypeOf(cap), value);
    return !out.IsNull();
  }
  switch (cap) {
    case CAP_AUTHOR:
      out = CCapContainer::MakeOneValueString(TWTY_STR128, m_strAuthor.c_str());
      return !out.IsNull();
    case CAP_CAPTION:
      out = CCapContainer::MakeOneValueString(TWTY_STR255, m_strCaption.c_str());
      return !out.IsNull();
    case CAP_SUPPORTEDCAPS:
      GetSupportedCapsArray(out);
      return !out.IsNull();
    case ICAP_FRAMES:
      out = CCapContainer::MakeOneValueFrame(ToTwFrame(m_layout.Frame));
      return !out.IsNull();
    default:
      return GetDefaultContainer(cap, out);
  }
}

bool CSettings::GetDefaultContainer(int cap, CCapContainer& out) {
  switch (cap) {
    case CAP_AUTHOR:
      out = CCapContainer::MakeOneValueString(TWTY_STR128, "");
      break;
    case CAP_CAPTION:
      out = CCapContainer::MakeOneValueString(TWTY_STR255, "");
      break;
    case ICAP_FRAMES: {
      FrameRecord frame;
      GetDefaultFrame(frame);
      out = CCapContainer::MakeOneValueFrame(ToTwFrame(frame));
      break;
    }
    default:
      return false;
  }
  return !out.IsNull();
}

bool CSettings::GetDefaultCapability(int cap, CCapContainer& out) {
  double value;
  if (GetDefault(cap, value)) {
    out = CCapContainer::MakeOneValue(ItemTypeOf(cap), value);
    return !out.IsNull();
  }
  if (!GetDefaultContainer(cap, out)) return false;
  if (out.IsEnumeration() || out.IsRange()) out = out.DefaultAsOneValue();
  return !out.IsNull();
}

void CSettings::QuerySupport(int cap, int& flags) {
  int itemType;
  if (GetCapTypeInfo(cap, itemType) != 0) flags = TWQC_SET | TWQC_RESET;
  if (cap != 0) flags |= TWQC_GET | TWQC_GETDEFAULT | TWQC_GETCURRENT;
}

bool CSettings::ResetCapability(int cap) {
  if (cap == ICAP_FRAMES) {
    FrameRecord frame;
    GetDefaultFrame(frame);
    return SetFrame(frame);
  }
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
  if (itemType != capType && !(capType == TWTY_UINT16 && itemType == TWTY_INT16)) return false;
  switch (container.GetConType()) {
    case TWON_ONEVALUE:
      if (itemType > TWTY_FIX32) return true;
      return IsValueAllowed(cap, container.GetValue(0));
    case TWON_ENUMERATION: {
      CCapContainer allowed;
      if (!GetConstraint(cap, allowed)) return false;
      bool any = false;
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
  switch (cap) {
    case ICAP_BRIGHTNESS:
    case ICAP_CONTRAST:
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION: {
      CCapContainer allowed;
      if (GetConstraint(cap, allowed)) value = allowed.GetNearestValue(value);
      break;
    }
    default:
      break;
  }
}

void CSettings::SnapContainer(int cap, CCapContainer& container) {
  if (container.IsNull() || !container.IsOneValue() || !IsNumericItemType(container.GetItemType())) return;
  double value = container.GetValue(0);
  SnapValue(cap, value);
  container.SetValue(0, value);
}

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
      if (cap == CAP_AUTHOR) return SetAuthor(text);
      if (cap == CAP_CAPTION) return SetCaption(text);
      return false;
    }
    case TWON_ENUMERATION: {
      if (!IsNumericItemType(itemType)) return false;
      int current = container.GetCurrentIndex();
      if (current < 0) return true;
      // A current index beyond the list names no value.
      if (current >= container.GetCount()) return false;
      return SetValue(cap, container.GetCurrentValue());
    }
    case TWON_ARRAY:
    case TWON_RANGE:
      return true;
    default:
      return false;
  }
}

void CSettings::ResetAll() {
  // The set may change while capabilities reset (a device can add capabilities); walk a copy.
  std::vector<int> caps(m_supportedCaps.begin(), m_supportedCaps.end());
  for (int cap : caps) {
    int flags = 0;
    QuerySupport(cap, flags);
    if (flags & TWQC_RESET) ResetCapability(cap);
  }
  LayoutRecord layout;
  GetDefaultLayout(layout);
  SetImageLayout(layout);
}
