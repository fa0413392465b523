// Pending-transfer bookkeeping and the transfer triplets.
#include <cstring>

#include "core/gen_ds.h"
#include "device/gen_device.h"
#include "platform/paths.h"
#include "support/log.h"

int CGenDS::MorePending() {
  if (m_nPendingCount == 0) return 0;
  CGenDevice* device = GetDevice();
  return device ? device->GetPendingCount() : 0;
}

void CGenDS::SkipTransfer() {
  if (CGenDevice* device = GetDevice()) device->FinishTransfer();
}

void CGenDS::CompleteTransfer() {
  if (m_nPendingCount > 0) --m_nPendingCount;
  if (CGenDevice* device = GetDevice()) device->FinishTransfer();
}

void CGenDS::ResetTransfers() {
  m_nPendingCount = 0;
  if (CGenDevice* device = GetDevice()) device->AbortTransfers();
}

void CGenDS::OnPendingXfers(TW_UINT16 MSG, TW_MEMREF pData) {
  auto* p = static_cast<TW_PENDINGXFERS*>(pData);
  p->EOJ = 0;
  auto reportCount = [&]() { p->Count = MorePending() > 0 ? 0xFFFF : 0; };
  switch (MSG) {
    case MSG_GET:
      reportCount();
      return;
    case MSG_ENDXFER:
      if (m_nState < 5) {
        Fail(TWCC_SEQERROR);
        return;
      }
      if (m_nState == 5) return;
      if (m_nState == 6) {
        SkipTransfer();
      } else {
        CompleteTransfer();
      }
      reportCount();
      if (p->Count != 0) {
        SetState(6);
      } else {
        SetState(5);
        m_indicator.Hide();
      }
      return;
    case MSG_RESET:
      if (m_nState == 6) {
        ResetTransfers();
        SetState(5);
      } else {
        Fail(TWCC_SEQERROR);
      }
      p->Count = 0;
      m_indicator.Hide();
      return;
    default:
      Fail(TWCC_BADPROTOCOL);
      return;
  }
}

void CGenDS::GetMemXferSetup(TW_SETUPMEMXFER* p) {
  uint32_t minSize = 0, maxSize = 0, preferred = 0;
  if (CGenDevice* device = GetDevice()) device->GetMemXferSizes(minSize, maxSize, preferred);
  p->MinBufSize = minSize;
  p->MaxBufSize = maxSize;
  p->Preferred = preferred;
}

// The image triplets need the settings model and the device's image; until those are part of the
// build they fail with TWCC_BUMMER and a log line instead of returning an empty image.
void CGenDS::OnSetupFileXfer(TW_UINT16, TW_MEMREF) { FailNotAvailable("DAT_SETUPFILEXFER"); }
void CGenDS::GetImageInfo(TW_IMAGEINFO*) { FailNotAvailable("DAT_IMAGEINFO"); }
void CGenDS::OnImageLayout(TW_UINT16, TW_IMAGELAYOUT*) { FailNotAvailable("DAT_IMAGELAYOUT"); }
void CGenDS::OnImageMemXfer(TW_IMAGEMEMXFER*) { FailNotAvailable("DAT_IMAGEMEMXFER"); }
void CGenDS::OnImageNativeXfer(TW_HANDLE* pHandle) {
  *pHandle = nullptr;
  FailNotAvailable("DAT_IMAGENATIVEXFER");
}
void CGenDS::OnImageFileXfer() { FailNotAvailable("DAT_IMAGEFILEXFER"); }

void CGenDS::ResetFileTransferSetup() {
  // Default file name: the process's current directory followed by "\TWAIN.TMP". The settings'
  // file format is reset with the other capabilities.
  m_strFileName = plat::CurrentDirectory() + "\\TWAIN.TMP";
}
