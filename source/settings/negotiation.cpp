#include "settings/negotiation.h"

#include "core/gen_ds.h"
#include "settings/cap_container.h"
#include "settings/capability_types.h"
#include "settings/container_items.h"
#include "settings/settings.h"
#include "support/log.h"

namespace {
// The numeric current value of a capability; 0 when it has none.
double CapValue(CSettings& settings, int cap) {
  double value = 0;
  return settings.GetCurrent(cap, value) ? value : 0;
}

// Hands an answer to the application. A supported capability always has one; if it has none, the
// call fails instead of handing out nothing.
void Answer(CGenDS& ds, bool found, const CCapContainer& answer, TW_CAPABILITY& cap) {
  if (!found || answer.IsNull()) {
    LogMessage("Capability 0x%04x has no value to answer with.\n", cap.Cap);
    ds.SetResult(TWCC_BUMMER, TWRC_FAILURE);
    return;
  }
  answer.CopyToCapability(cap);
}

void AnswerGet(CGenDS& ds, CSettings& settings, TW_CAPABILITY& cap) {
  CCapContainer answer;
  bool found = settings.GetCapability(cap.Cap, answer);
  Answer(ds, found, answer, cap);
}

void AnswerGetCurrent(CGenDS& ds, CSettings& settings, TW_CAPABILITY& cap) {
  CCapContainer answer;
  bool found = settings.GetCurrentCapability(cap.Cap, answer);
  Answer(ds, found, answer, cap);
}

void Set(CGenDS& ds, CSettings& settings, TW_CAPABILITY& cap) {
  const int id = cap.Cap;
  int itemType;
  // Read-only capabilities are refused before the container is looked at.
  if (GetCapTypeInfo(id, itemType) == 0) {
    ds.SetResult(TWCC_CAPBADOPERATION, TWRC_FAILURE);
    return;
  }
  // A private copy: the application's container is never changed or freed.
  const CCapContainer requested = CCapContainer::FromCapability(cap);
  if (!settings.ValidateContainer(id, requested)) {
    ds.SetResult(TWCC_BADVALUE, TWRC_FAILURE);
    return;
  }
  // Copy on write keeps the requested value in the first reference.
  CCapContainer snapped = requested;
  settings.SnapContainer(id, snapped);
  if (!settings.SetCapability(id, snapped)) {
    ds.SetResult(TWCC_BADVALUE, TWRC_FAILURE);
    return;
  }
  bool action = id == CAP_CLEARPAGE || id == CAP_FEEDPAGE || id == CAP_REWINDPAGE || id == CAP_CLEARBUFFERS;
  if (!action && requested.IsOneValue() && IsNumericItemType(requested.GetItemType())) {
    // Taken, but not as given (snapped, clamped or adjusted)? Compared as the application reads
    // the value back: as an item of its type (TW_FIX32 precision, -1 in a TW_UINT16 as 65535).
    if (!SameItemValue(requested.GetItemType(), requested.GetValue(0), CapValue(settings, id))) {
      ds.SetResult(TWCC_SUCCESS, TWRC_CHECKSTATUS);
    }
  }
  ds.OnCapabilityChanged(id);
}
}  // namespace

void NegotiateCapability(CGenDS& ds, TW_UINT16 MSG, TW_CAPABILITY* pCap) {
  CSettings* settings = ds.GetSettings();
  if (!pCap || !settings) {
    ds.SetResult(pCap ? TWCC_BUMMER : TWCC_BADVALUE, TWRC_FAILURE);
    return;
  }
  TW_CAPABILITY& cap = *pCap;
  // A handle passed with a query is neither read nor freed.
  if (MSG != MSG_SET) cap.hContainer = nullptr;
  if (cap.Cap == 0) return;
  if (!settings->IsCapSupported(cap.Cap)) {
    ds.SetResult(TWCC_BADCAP, TWRC_FAILURE);
    return;
  }
  switch (MSG) {
    case MSG_GET:
      AnswerGet(ds, *settings, cap);
      return;
    case MSG_GETCURRENT:
      AnswerGetCurrent(ds, *settings, cap);
      return;
    case MSG_GETDEFAULT: {
      CCapContainer answer;
      if (settings->GetDefaultCapability(cap.Cap, answer)) {
        Answer(ds, true, answer, cap);
      } else {
        AnswerGetCurrent(ds, *settings, cap);
      }
      return;
    }
    case MSG_SET:
      if (ds.m_nState != 4) {
        ds.SetResult(TWCC_SEQERROR, TWRC_FAILURE);
        return;
      }
      Set(ds, *settings, cap);
      return;
    case MSG_RESET:
      if (ds.m_nState != 4) {
        ds.SetResult(TWCC_SEQERROR, TWRC_FAILURE);
        return;
      }
      if (!settings->ResetCapability(cap.Cap)) {
        ds.SetResult(TWCC_CAPBADOPERATION, TWRC_FAILURE);
        return;
      }
      ds.OnCapabilityChanged(cap.Cap);
      AnswerGet(ds, *settings, cap);
      return;
    case MSG_QUERYSUPPORT: {
      if (ds.m_nState < 4) {
        ds.SetResult(TWCC_SEQERROR, TWRC_FAILURE);
        return;
      }
      int flags = 0;
      settings->QuerySupport(cap.Cap, flags);
      Answer(ds, true, CCapContainer::MakeOneValue(TWTY_INT32, flags), cap);
      return;
    }
    default:
      ds.SetResult(TWCC_BADPROTOCOL, TWRC_FAILURE);
      return;
  }
}
