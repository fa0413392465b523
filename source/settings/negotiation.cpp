#include "settings/negotiation.h"

#include "settings/cap_container.h"
#include "settings/capability_types.h"
#include "settings/container_items.h"
#include "settings/settings.h"
#include "support/log.h"

namespace {
// The first result that is not plain success is kept, as the source's result register does.
void Fail(NegotiationResult& r, TW_UINT16 conditionCode, TW_UINT16 returnCode = TWRC_FAILURE) {
  if (r.returnCode != TWRC_SUCCESS) return;
  r.conditionCode = conditionCode;
  r.returnCode = returnCode;
}

void Changed(NegotiationResult& r, TW_UINT16 cap) {
  r.changed = true;
  r.changedCap = cap;
}

// The numeric current value of a capability; 0 when it has none.
double CapValue(CSettings& settings, int cap) {
  double value = 0;
  return settings.GetCurrent(cap, value) ? value : 0;
}

// Hands an answer to the application. A supported capability always has one; if it has none, the
// call fails instead of handing out nothing.
void Answer(NegotiationResult& r, bool found, const CCapContainer& answer, TW_CAPABILITY& cap) {
  if (!found || answer.IsNull()) {
    LogMessage("Capability 0x%04x has no value to answer with.\n", cap.Cap);
    Fail(r, TWCC_BUMMER);
    return;
  }
  answer.CopyToCapability(cap);
}

void AnswerGet(NegotiationResult& r, CSettings& settings, TW_CAPABILITY& cap) {
  CCapContainer answer;
  bool found = settings.GetCapability(cap.Cap, answer);
  Answer(r, found, answer, cap);
}

void AnswerGetCurrent(NegotiationResult& r, CSettings& settings, TW_CAPABILITY& cap) {
  CCapContainer answer;
  bool found = settings.GetCurrentCapability(cap.Cap, answer);
  Answer(r, found, answer, cap);
}

void Set(NegotiationResult& r, CSettings& settings, TW_CAPABILITY& cap) {
  const int id = cap.Cap;
  int itemType;
  // Read-only capabilities are refused before the container is looked at.
  if (GetCapTypeInfo(id, itemType) == 0) {
    Fail(r, TWCC_CAPBADOPERATION);
    return;
  }
  // A private copy: the application's container is never changed or freed.
  const CCapContainer requested = CCapContainer::FromCapability(cap);
  if (!settings.ValidateContainer(id, requested)) {
    Fail(r, TWCC_BADVALUE);
    return;
  }
  // Copy on write keeps the requested value in the first reference.
  CCapContainer snapped = requested;
  settings.SnapContainer(id, snapped);
  if (!settings.SetCapability(id, snapped)) {
    Fail(r, TWCC_BADVALUE);
    return;
  }
  bool action = id == CAP_CLEARPAGE || id == CAP_FEEDPAGE || id == CAP_REWINDPAGE || id == CAP_CLEARBUFFERS;
  if (!action && requested.IsOneValue() && IsNumericItemType(requested.GetItemType())) {
    // Taken, but not as given (snapped, clamped or adjusted)? Compared as the application reads
    // the value back: as an item of its type (TW_FIX32 precision, -1 in a TW_UINT16 as 65535).
    if (!SameItemValue(requested.GetItemType(), requested.GetValue(0), CapValue(settings, id))) {
      Fail(r, TWCC_SUCCESS, TWRC_CHECKSTATUS);
    }
  }
  Changed(r, static_cast<TW_UINT16>(id));
}
}  // namespace

NegotiationResult NegotiateCapability(CSettings* settings, int state, TW_UINT16 MSG, TW_CAPABILITY* pCap) {
  NegotiationResult r;
  if (!pCap || !settings) {
    Fail(r, pCap ? TWCC_BUMMER : TWCC_BADVALUE);
    return r;
  }
  TW_CAPABILITY& cap = *pCap;
  // A handle passed with a query is neither read nor freed.
  if (MSG != MSG_SET) cap.hContainer = nullptr;
  if (cap.Cap == 0) return r;
  if (!settings->IsCapSupported(cap.Cap)) {
    Fail(r, TWCC_BADCAP);
    return r;
  }
  switch (MSG) {
    case MSG_GET:
      AnswerGet(r, *settings, cap);
      return r;
    case MSG_GETCURRENT:
      AnswerGetCurrent(r, *settings, cap);
      return r;
    case MSG_GETDEFAULT: {
      CCapContainer answer;
      if (settings->GetDefaultCapability(cap.Cap, answer)) {
        Answer(r, true, answer, cap);
      } else {
        AnswerGetCurrent(r, *settings, cap);
      }
      return r;
    }
    case MSG_SET:
      if (state != 4) {
        Fail(r, TWCC_SEQERROR);
        return r;
      }
      Set(r, *settings, cap);
      return r;
    case MSG_RESET:
      if (state != 4) {
        Fail(r, TWCC_SEQERROR);
        return r;
      }
      if (!settings->ResetCapability(cap.Cap)) {
        Fail(r, TWCC_CAPBADOPERATION);
        return r;
      }
      Changed(r, cap.Cap);
      AnswerGet(r, *settings, cap);
      return r;
    case MSG_QUERYSUPPORT: {
      if (state < 4) {
        Fail(r, TWCC_SEQERROR);
        return r;
      }
      int flags = 0;
      settings->QuerySupport(cap.Cap, flags);
      Answer(r, true, CCapContainer::MakeOneValue(TWTY_INT32, flags), cap);
      return r;
    }
    default:
      Fail(r, TWCC_BADPROTOCOL);
      return r;
  }
}
