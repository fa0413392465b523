// A fake source manager entry point: records the notifications the source sends to the
// application (DG_CONTROL / DAT_NULL) with the state the source was in when it sent them.
#pragma once
#include <vector>

#include "core/gen_ds.h"
#include "twain/twain.h"

struct Notification {
  TW_UINT16 msg;
  int stateWhenSent;
  TW_UINT32 destId;
};

inline std::vector<Notification>& SentNotifications() {
  static std::vector<Notification> sent;
  return sent;
}

inline TW_UINT16 TW_CALLINGSTYLE FakeDsmEntry(pTW_IDENTITY, pTW_IDENTITY dest, TW_UINT32 DG, TW_UINT16 DAT,
                                              TW_UINT16 MSG, TW_MEMREF) {
  if (DG == DG_CONTROL && DAT == DAT_NULL) {
    SentNotifications().push_back({MSG, g_pGenDS ? g_pGenDS->m_nState : -1, dest ? dest->Id : 0});
  }
  return TWRC_SUCCESS;
}
