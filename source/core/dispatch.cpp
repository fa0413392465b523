// Routing of DG_CONTROL and DG_IMAGE triplets to their handlers, with the state and message checks.
#include "core/gen_ds.h"
#include "settings/settings.h"

namespace {
bool InStates(int state, int low, int high) { return state >= low && state <= high; }
}  // namespace

void CGenDS::DispatchControl(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
  // Handlers that read or write the triplet's structure need one.
  auto needData = [&]() {
    if (pData) return true;
    Fail(TWCC_BADVALUE);
    return false;
  };

  switch (DAT) {
    case DAT_CAPABILITY:
      if (needData()) OnCapability(MSG, pData);
      return;

    case DAT_IDENTITY:
      if (MSG != MSG_GET && MSG != MSG_OPENDS && MSG != MSG_CLOSEDS) {
        Fail(TWCC_BADPROTOCOL);
      } else if (MSG == MSG_CLOSEDS || needData()) {
        OnIdentity(MSG, pData);
      }
      return;

    case DAT_PENDINGXFERS:
      if (MSG != MSG_GET && MSG != MSG_ENDXFER && MSG != MSG_RESET) {
        Fail(TWCC_BADPROTOCOL);
      } else if (needData()) {
        OnPendingXfers(MSG, pData);
      }
      return;

    case DAT_SETUPMEMXFER:
      if (MSG != MSG_GET) {
        Fail(TWCC_BADPROTOCOL);
      } else if (!InStates(m_nState, 4, 6)) {
        Fail(TWCC_SEQERROR);
      } else if (needData()) {
        GetMemXferSetup(static_cast<TW_SETUPMEMXFER*>(pData));
      }
      return;

    case DAT_SETUPFILEXFER:
      if (!InStates(m_nState, 4, 6)) {
        Fail(TWCC_SEQERROR);
      } else if (MSG == MSG_RESET && m_nState != 4) {
        Fail(TWCC_SEQERROR);
      } else if (MSG != MSG_GET && MSG != MSG_GETDEFAULT && MSG != MSG_SET && MSG != MSG_RESET) {
        Fail(TWCC_BADPROTOCOL);
      } else if (needData()) {
        OnSetupFileXfer(MSG, pData);
      }
      return;

    case DAT_STATUS:
      if (MSG != MSG_GET) {
        Fail(TWCC_BADPROTOCOL);
      } else if (needData()) {
        OnStatus(MSG, pData);
      }
      return;

    case DAT_USERINTERFACE:
      // MSG_DISABLEDS does not read its structure; the enable messages do.
      if ((MSG != MSG_ENABLEDS && MSG != MSG_ENABLEDSUIONLY) || m_nState != 4 || needData()) {
        OnUserInterface(MSG, pData);
      }
      return;

    case DAT_XFERGROUP:
      if (MSG != MSG_GET && MSG != MSG_SET) {
        Fail(TWCC_BADPROTOCOL);
      } else if (MSG == MSG_SET && m_nState != 6) {
        Fail(TWCC_SEQERROR);
      } else if (needData()) {
        OnXferGroup(MSG, pData);
      }
      return;

    case DAT_CUSTOMDSDATA: {
      double enabled = 0;
      CSettings* settings = GetSettings();
      if (m_nState != 4) {
        Fail(TWCC_SEQERROR);
      } else if (!settings || !settings->GetCurrent(CAP_CUSTOMDSDATA, enabled) || enabled != 1) {
        Fail(TWCC_BADPROTOCOL);
      } else if (MSG != MSG_GET && MSG != MSG_SET) {
        Fail(TWCC_BADPROTOCOL);
      } else if (needData()) {
        OnCustomDsData(MSG, pData);
      }
      return;
    }

    default:
      Fail(TWCC_BADPROTOCOL);
      return;
  }
}

void CGenDS::DispatchImage(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
  auto needData = [&]() {
    if (pData) return true;
    Fail(TWCC_BADVALUE);
    return false;
  };

  switch (DAT) {
    case DAT_IMAGEINFO:
      if (MSG != MSG_GET) {
        Fail(TWCC_BADPROTOCOL);
      } else if (!InStates(m_nState, 6, 7)) {
        Fail(TWCC_SEQERROR);
      } else if (needData()) {
        GetImageInfo(static_cast<TW_IMAGEINFO*>(pData));
      }
      return;

    case DAT_IMAGELAYOUT:
      if (MSG == MSG_GET || MSG == MSG_GETDEFAULT) {
        if (!InStates(m_nState, 4, 6)) {
          Fail(TWCC_SEQERROR);
          return;
        }
      } else if (MSG == MSG_SET || MSG == MSG_RESET) {
        if (m_nState != 4) {
          Fail(TWCC_SEQERROR);
          return;
        }
      } else {
        Fail(TWCC_BADPROTOCOL);
        return;
      }
      if (needData()) OnImageLayout(MSG, static_cast<TW_IMAGELAYOUT*>(pData));
      return;

    case DAT_IMAGEMEMXFER:
      if (MSG != MSG_GET) {
        Fail(TWCC_BADPROTOCOL);
      } else if (!InStates(m_nState, 6, 7)) {
        Fail(TWCC_SEQERROR);
      } else if (needData()) {
        OnImageMemXfer(static_cast<TW_IMAGEMEMXFER*>(pData));
        if ((m_nReturnCode == TWRC_SUCCESS || m_nReturnCode == TWRC_XFERDONE) && m_nState == 6) SetState(7);
      }
      return;

    case DAT_IMAGENATIVEXFER:
    case DAT_IMAGEFILEXFER:
      if (MSG != MSG_GET) {
        Fail(TWCC_BADPROTOCOL);
      } else if (m_nState != 6) {
        Fail(TWCC_SEQERROR);
      } else if (DAT == DAT_IMAGEFILEXFER) {
        OnImageFileXfer();
        if (m_nReturnCode == TWRC_XFERDONE) SetState(7);
      } else if (needData()) {
        OnImageNativeXfer(static_cast<TW_HANDLE*>(pData));
        if (m_nReturnCode == TWRC_XFERDONE) SetState(7);
      }
      return;

    default:  // DAT_PALETTE8, DAT_EXTIMAGEINFO, DAT_CIECOLOR and every other image triplet
      Fail(TWCC_BADPROTOCOL);
      return;
  }
}

void CGenDS::OnStatus(TW_UINT16 MSG, TW_MEMREF pData) {
  if (MSG != MSG_GET) {
    Fail(TWCC_BADPROTOCOL);
    return;
  }
  static_cast<TW_STATUS*>(pData)->ConditionCode = static_cast<TW_UINT16>(m_nConditionCode);
}

void CGenDS::OnXferGroup(TW_UINT16 MSG, TW_MEMREF pData) {
  auto* group = static_cast<TW_UINT32*>(pData);
  if (MSG == MSG_GET) {
    *group = DG_IMAGE;
  } else if (MSG == MSG_SET) {
    if (m_nState != 6) {
      Fail(TWCC_SEQERROR);
    } else if (*group != DG_IMAGE) {
      Fail(TWCC_BADPROTOCOL);
    }
  } else {
    Fail(TWCC_BADPROTOCOL);
  }
}
