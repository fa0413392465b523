// Capability negotiation: MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_SET, MSG_RESET and
// MSG_QUERYSUPPORT of DAT_CAPABILITY, answered from the session's settings.
#pragma once
#include "twain/twain.h"

class CSettings;

// What one DAT_CAPABILITY triplet came to: the codes the application is to get, and the capability
// whose value it changed (for whoever shows the values). The caller records and applies it.
struct NegotiationResult {
  TW_UINT16 returnCode = TWRC_SUCCESS;
  TW_UINT16 conditionCode = TWCC_SUCCESS;
  bool changed = false;
  TW_UINT16 changedCap = 0;
};

// Serves one DAT_CAPABILITY triplet over the settings (null: the session has none) in the source's
// TWAIN state (MSG_SET and MSG_RESET only in state 4, MSG_QUERYSUPPORT from state 4 on).
NegotiationResult NegotiateCapability(CSettings* settings, int state, TW_UINT16 MSG, TW_CAPABILITY* pCap);
