// Capability negotiation: MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_SET, MSG_RESET and
// MSG_QUERYSUPPORT of DAT_CAPABILITY, answered from the session's settings.
#pragma once
#include "twain/twain.h"

class CGenDS;

// Serves one DAT_CAPABILITY triplet; results are recorded on ds (SetResult).
void NegotiateCapability(CGenDS& ds, TW_UINT16 MSG, TW_CAPABILITY* pCap);
