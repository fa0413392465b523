// Routing of DG_CONTROL and DG_IMAGE triplets to their handlers, with the state and message checks.
#include "core/gen_ds.h"
#include "twain/twain_names.h"
#include "settings/settings.h"
#include "support/log.h"

namespace {
bool InStates(int state, int low, int high) { return state >= low && state <= high; }

// Puts the per-call fields of the call under way back as they were, however the scope ends.
class KeepCallResult {
 public:
  explicit KeepCallResult(CGenDS& ds)
      : m_ds(ds), m_returnCode(ds.m_nReturnCode), m_conditionCode(ds.m_nConditionCode), m_origin(ds.m_pOrigin) {}
  ~KeepCallResult() {
    m_ds.m_nReturnCode = m_returnCode;
    m_ds.m_nConditionCode = m_conditionCode;
    m_ds.m_pOrigin = m_origin;
  }
  KeepCallResult(const KeepCallResult&) = delete;
  KeepCallResult& operator=(const KeepCallResult&) = delete;

 private:
  CGenDS& m_ds;
  int m_returnCode;
  int m_conditionCode;
  pTW_IDENTITY m_origin;
};
}  // namespace

// A call that arrives while another is under way on this thread comes from one of the
// application's window procedures, run by the message pump of a long call (a scan job, a file
// wait). The result, condition code, origin and state belong to the call under way, so a nested
// call is refused as the source manager refuses a call in the wrong state: TWRC_FAILURE with
// TWCC_SEQERROR, nothing done. Two triplets are answered, because applications send them from any
// message loop and neither needs the call under way to stop:
// - MSG_PROCESSEVENT: the message is offered to the progress window and the scan dialog (their
//   keys; Esc in the progress window cancels the job), TWRC_DSEVENT when one consumed it, else
//   TWRC_NOTDSEVENT. A pending transfer-ready is not sent from here, as that changes the state
//   under the call; the first message that passes PreTranslateEvent afterwards sends it. Whatever
//   a dialog handler records while the message is routed is dropped.
// - DAT_STATUS / MSG_GET: the condition code of the previous nested call of the same outer call
//   (TWCC_SUCCESS before the first), so a refused application can learn why. The outer call's code
//   is neither reported nor changed; a top-level DAT_STATUS after the outer call reports that one.
TW_UINT16 CGenDS::NestedEntry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
  const bool fromApp = pOrigin && (m_appIdentity.Id == 0 || m_appIdentity.Id == pOrigin->Id);
  const bool isEvent = MSG == MSG_PROCESSEVENT;
  const bool isStatus = DG == DG_CONTROL && DAT == DAT_STATUS && MSG == MSG_GET;
  if (fromApp && (isEvent || isStatus)) {
    if (!pData) {
      m_nNestedConditionCode = TWCC_BADVALUE;
      return TWRC_FAILURE;
    }
    if (isStatus) {
      static_cast<TW_STATUS*>(pData)->ConditionCode = static_cast<TW_UINT16>(m_nNestedConditionCode);
      return TWRC_SUCCESS;
    }
    auto* ev = static_cast<TW_EVENT*>(pData);
    bool consumed;
    {
      KeepCallResult keep(*this);
      consumed = RouteToDialogs(static_cast<plat::Msg*>(ev->pEvent));
    }
    m_nNestedConditionCode = TWCC_SUCCESS;
    if (!consumed) return TWRC_NOTDSEVENT;
    ev->TWMessage = MSG_NULL;
    return TWRC_DSEVENT;
  }
  LogMessage("Nested call %s/%s/%s refused: another call is still running.\n", DataGroupName(DG).c_str(),
             DataTypeName(DAT).c_str(), MessageName(MSG).c_str());
  m_nNestedConditionCode = TWCC_SEQERROR;
  return TWRC_FAILURE;
}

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
