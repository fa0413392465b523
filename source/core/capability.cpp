// DAT_CAPABILITY: answered by the negotiation rules over the settings object.
#include "core/gen_ds.h"
#include "settings/negotiation.h"

void CGenDS::OnCapability(TW_UINT16 MSG, TW_MEMREF pData) {
  NegotiateCapability(*this, MSG, static_cast<TW_CAPABILITY*>(pData));
}
