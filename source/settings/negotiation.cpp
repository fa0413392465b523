#include "settings/negotiation.h"

#include "core/gen_ds.h"
#include "support/log.h"

// The capability table is not part of this build yet: every capability triplet fails loudly.
void NegotiateCapability(CGenDS& ds, TW_UINT16, TW_CAPABILITY* pCap) {
  LogMessage("Capability negotiation (cap 0x%04x) is not available in this build of the source.\n",
             pCap ? pCap->Cap : 0);
  ds.SetResult(TWCC_BUMMER, TWRC_FAILURE);
}
