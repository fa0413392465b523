// DAT_CAPABILITY: answered by the negotiation rules over the settings object; the codes they come to
// are recorded here, and the dialog hears of a changed value.
#include "core/gen_ds.h"
#include "settings/negotiation.h"

void CGenDS::OnCapability(TW_UINT16 MSG, TW_MEMREF pData) {
  NegotiationResult r = NegotiateCapability(GetSettings(), m_nState, MSG, static_cast<TW_CAPABILITY*>(pData));
  if (r.changed) OnCapabilityChanged(r.changedCap);
  if (r.returnCode != TWRC_SUCCESS) SetResult(r.conditionCode, r.returnCode);
}
