// Pending-transfer bookkeeping and the transfer triplets.
#include <algorithm>
#include <cstring>

#include "core/gen_ds.h"
#include "device/gen_device.h"
#include "device/image/dib.h"
#include "platform/global_memory.h"
#include "platform/paths.h"
#include "settings/container_items.h"
#include "settings/settings.h"
#include "support/log.h"

// A zero m_nPendingCount settles the answer without asking the device, so nothing is pending after
// ResetTransfers whatever the device still holds. Otherwise the device's own count is returned, or
// 0 without a device.
int CGenDS::MorePending() {
  if (m_nPendingCount == 0) return 0;
  CGenDevice* device = GetDevice();
  return device ? device->GetPendingCount() : 0;
}

// Moves the device past the current image but leaves m_nPendingCount as it is, unlike
// CompleteTransfer. MSG_ENDXFER uses it in state 6, where the image was announced but not
// transferred.
void CGenDS::SkipTransfer() {
  if (CGenDevice* device = GetDevice()) device->FinishTransfer();
}

void CGenDS::CompleteTransfer() {
  // The test keeps a count of 0 from dropping below it. When 1 falls to 0 here, MorePending
  // reports the end even if the device has further pages.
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
  // 0xFFFF is TWAIN's way of saying that more images follow but their number is not known, so the
  // device's real count is not passed on.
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
      // State 6 means the image is ready but untouched, so it is skipped. In a higher state a
      // transfer has begun, and it counts as done.
      if (m_nState == 6) {
        SkipTransfer();
      } else {
        CompleteTransfer();
      }
      // Asked only after the device has finished the old image, so that image is no longer
      // counted. The result decides between state 6, for the next image, and state 5, with the
      // indicator hidden.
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

// Without a device all three sizes are reported as 0 and no failure is recorded.
void CGenDS::GetMemXferSetup(TW_SETUPMEMXFER* p) {
  uint32_t minSize = 0, maxSize = 0, preferred = 0;
  if (CGenDevice* device = GetDevice()) device->GetMemXferSizes(minSize, maxSize, preferred);
  p->MinBufSize = minSize;
  p->MaxBufSize = maxSize;
  p->Preferred = preferred;
}

namespace {

// Copies text into a TW_STR255; false (and nothing copied) when it does not fit.
bool CopyToStr255(const std::string& text, TW_STR255 out) {
  // The terminator needs a byte too: 255 characters fit the 256 bytes, 256 do not.
  if (text.size() >= sizeof(TW_STR255)) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// The text of a TW_STR255 that came from the application: it must end within its 256 bytes.
bool ReadStr255(const TW_STR255 in, std::string& out) {
  // The search is bounded by the array size, so a name without a terminator is refused and not
  // read past its end.
  const void* end = std::memchr(in, 0, sizeof(TW_STR255));
  if (!end) return false;
  out.assign(in, static_cast<const char*>(end));
  return true;
}

// Types not listed, such as black and white, gray and palette images, have one sample per pixel.
int SamplesPerPixel(int pixelType) {
  switch (pixelType) {
    case TWPT_RGB:
    case TWPT_CMY:
    case TWPT_YUV:
    case TWPT_CIEXYZ:
      return 3;
    case TWPT_CMYK:
    case TWPT_YUVK:
      return 4;
    default:
      return 1;
  }
}

}  // namespace

// An empty result means there is no usable default, because the folder is unknown or the full name
// is too long. Callers must test for it.
std::string CGenDS::DefaultTransferFileName() {
  std::string folder = plat::CurrentDirectory();
  if (folder.empty()) return {};
  std::string name = folder + "\\TWAIN.TMP";
  // A name that TW_STR255 cannot hold would reach the application cut; there is no default then.
  return name.size() < sizeof(TW_STR255) ? name : std::string();
}

// BMP is the answer when there are no settings to ask.
int CGenDS::CurrentFileFormat() {
  double format = TWFF_BMP;
  if (CSettings* settings = GetSettings()) settings->GetCurrent(ICAP_IMAGEFILEFORMAT, format);
  return static_cast<int>(format);
}

void CGenDS::OnSetupFileXfer(TW_UINT16 MSG, TW_MEMREF pData) {
  auto* p = static_cast<TW_SETUPFILEXFER*>(pData);
  CSettings* settings = GetSettings();
  if (!settings) {
    Fail(TWCC_BUMMER);
    return;
  }
  // Fills the application's structure with the defaults and stores nothing in the source. On false
  // the failure is already recorded and the file name is empty, so the caller just returns.
  auto getDefault = [&]() {
    double format = TWFF_BMP;
    settings->LookupDefault(ICAP_IMAGEFILEFORMAT, format);
    p->Format = static_cast<TW_UINT16>(static_cast<int>(format));
    p->VRefNum = -1;
    // An empty default name copies without trouble, so the second test is needed to catch it.
    if (!CopyToStr255(DefaultTransferFileName(), p->FileName) || p->FileName[0] == 0) {
      LogMessage("SetupFileXfer: the current directory is too long for a default file name.\n");
      p->FileName[0] = 0;
      Fail(TWCC_BADVALUE);
      return false;
    }
    return true;
  };

  switch (MSG) {
    case MSG_GET:
      if (!CopyToStr255(m_strFileName, p->FileName)) {
        p->FileName[0] = 0;
        Fail(TWCC_BADVALUE);
      }
      p->Format = static_cast<TW_UINT16>(CurrentFileFormat());
      p->VRefNum = -1;
      return;
    case MSG_GETDEFAULT:
      getDefault();
      return;
    case MSG_RESET:
      // A reset is a set with default values: once they are in p, the MSG_SET code checks and
      // stores them. Without a default name it stops here and the current setup stays.
      if (!getDefault()) return;
      [[fallthrough]];
    case MSG_SET: {
      // A refused value does not end the call. The failure is recorded, a substitute goes into p
      // and the remaining checks go on, so the application can read back what was put in place of
      // its value.
      if (!settings->IsValueAllowed(ICAP_IMAGEFILEFORMAT, p->Format)) {
        Fail(TWCC_BADVALUE);
        p->Format = static_cast<TW_UINT16>(CurrentFileFormat());
      }
      double pixelType = TWPT_RGB;
      settings->GetCurrent(ICAP_PIXELTYPE, pixelType);
      // JPEG has no one-bit form, so a black and white image cannot go into a JFIF file and BMP
      // takes its place.
      if (p->Format == TWFF_JFIF && static_cast<int>(pixelType) == TWPT_BW) {
        Fail(TWCC_BADVALUE);
        p->Format = TWFF_BMP;
      }
      std::string name;
      if (!ReadStr255(p->FileName, name) || !plat::IsFileWritable(name)) {
        Fail(TWCC_BADVALUE);
        std::string fallback = DefaultTransferFileName();
        if (fallback.empty()) fallback = m_strFileName;  // keep the current name rather than cut one
        CopyToStr255(fallback, p->FileName);
        name = fallback;
      }
      // Reached after a refused value as well, so the substitutes chosen above take effect
      // although the call reports TWCC_BADVALUE.
      m_strFileName = name;
      settings->SetFileFormat(p->Format);
      return;
    }
    default:
      Fail(TWCC_BADPROTOCOL);
      return;
  }
}

void CGenDS::GetImageInfo(TW_IMAGEINFO* p) {
  CGenDevice* device = GetDevice();
  if (!device) {
    Fail(TWCC_BUMMER);
    return;
  }
  ImageDescription d;
  device->GetImageLayout(d);
  p->XResolution = Fix32FromDouble(d.XResolution);
  p->YResolution = Fix32FromDouble(d.YResolution);
  p->ImageWidth = d.ImageWidth;
  p->ImageLength = d.ImageLength;
  p->SamplesPerPixel = static_cast<TW_INT16>(SamplesPerPixel(d.PixelType));
  // The description supplies four samples; the other four places of the TWAIN array are set to 0
  // so that no old values stay in them.
  for (int i = 0; i < 8; ++i) p->BitsPerSample[i] = static_cast<TW_INT16>(i < 4 ? d.BitsPerSample[i] : 0);
  p->BitsPerPixel = static_cast<TW_INT16>(d.BitsPerPixel);
  p->Planar = d.Planar ? 1 : 0;
  p->PixelType = static_cast<TW_INT16>(d.PixelType);
  p->Compression = static_cast<TW_UINT16>(d.Compression);
}

void CGenDS::OnImageLayout(TW_UINT16 MSG, TW_IMAGELAYOUT* p) {
  CSettings* settings = GetSettings();
  if (!settings) {
    Fail(TWCC_BUMMER);
    return;
  }
  // Layouts are kept in the settings' own form, so the frame is converted here on the way out and
  // by FromTwFrame on the way in.
  auto report = [&](const LayoutRecord& layout) {
    p->Frame = settings->ToTwFrame(layout.Frame);
    p->DocumentNumber = layout.DocumentNumber;
    p->PageNumber = layout.PageNumber;
    p->FrameNumber = layout.FrameNumber;
  };
  switch (MSG) {
    case MSG_GET:
      report(settings->m_layout);
      return;
    case MSG_GETDEFAULT: {
      LayoutRecord layout;
      settings->GetDefaultLayout(layout);
      report(layout);
      return;
    }
    case MSG_SET: {
      LayoutRecord layout;
      layout.Frame = settings->FromTwFrame(p->Frame);
      layout.DocumentNumber = p->DocumentNumber;
      layout.PageNumber = p->PageNumber;
      layout.FrameNumber = p->FrameNumber;
      int rc = settings->SetImageLayout(layout);
      if (rc == TWRC_FAILURE) {
        Fail(TWCC_BADVALUE);
      } else if (rc != TWRC_SUCCESS) {
        // A result that is neither success nor failure, such as TWRC_CHECKSTATUS, is passed on
        // with a good condition code.
        SetResult(TWCC_SUCCESS, rc);
      }
      return;
    }
    case MSG_RESET: {
      LayoutRecord layout;
      settings->GetDefaultLayout(layout);
      settings->SetImageLayout(layout);
      // Reports the stored layout and not the local default, so the application sees what
      // SetImageLayout made of it.
      report(settings->m_layout);
      return;
    }
    default:
      Fail(TWCC_BADPROTOCOL);
      return;
  }
}

// Delivers one strip per call; m_memXfer carries the position from call to call. The first strip,
// in state 6, sets it up. Later strips must arrive in another state, or the image would start
// again at row 0.
void CGenDS::OnImageMemXfer(TW_IMAGEMEMXFER* p) {
  CGenDevice* device = GetDevice();
  if (!device) {
    Fail(TWCC_BUMMER);
    return;
  }
  MemXferState& x = m_memXfer;
  if (m_nState == 6) {
    device->GetImageLayout(x.image);
    x.bytesPerRow = 0;
    if (x.image.ImageWidth > 0 && x.image.ImageLength > 0 && x.image.BitsPerPixel > 0) {
      // Rows are padded to whole 4-byte units. With 2480 one-bit pixels, (2480 + 7) / 8 gives 310
      // bytes, rounded up to 312. The 64-bit product keeps a large width from overflowing.
      uint64_t bytes = (static_cast<uint64_t>(x.image.ImageWidth) * static_cast<uint64_t>(x.image.BitsPerPixel) + 7) / 8;
      bytes = (bytes + 3) / 4 * 4;
      // A row too long for a signed 32-bit size leaves bytesPerRow at 0, which is refused below,
      // as are images with an empty dimension.
      if (bytes <= 0x7FFFFFFF) x.bytesPerRow = static_cast<uint32_t>(bytes);
    }
    x.columns = static_cast<uint32_t>(x.image.ImageWidth);
    x.xOffset = 0;
    x.rowsDone = 0;
    x.rowsWritten = 0;
  }
  if (x.bytesPerRow == 0) {
    LogMessage("ImageMemXfer: the image has no usable size.\n");
    Fail(TWCC_BUMMER);
    return;
  }

  // Bind the application's buffer. A handle's own size bounds what is written into it.
  bool isHandle = (p->Memory.Flags & TWMF_HANDLE) != 0;
  uint8_t* buffer = nullptr;
  uint32_t length = p->Memory.Length;
  if (isHandle) {
    size_t real = plat::MemSize(p->Memory.TheMem);
    if (real < length) length = static_cast<uint32_t>(real);
    buffer = static_cast<uint8_t*>(plat::MemLock(p->Memory.TheMem));
  } else {
    buffer = static_cast<uint8_t*>(p->Memory.TheMem);
  }
  uint32_t rowsLeft = static_cast<uint32_t>(x.image.ImageLength) - x.rowsDone;
  p->Compression = static_cast<TW_UINT16>(x.image.Compression);
  p->Columns = x.columns;
  p->XOffset = 0;
  p->YOffset = x.rowsDone;
  // The fields are filled before the buffer is tested, so a refused call still tells the
  // application the row size it needs and reports no rows.
  p->Rows = 0;
  p->BytesWritten = 0;
  p->BytesPerRow = x.bytesPerRow;
  if (!buffer || length < x.bytesPerRow) {
    // A buffer that cannot take one row would never move the transfer forward.
    LogMessage("ImageMemXfer: buffer of %u bytes, a row needs %u.\n", static_cast<unsigned>(length),
               static_cast<unsigned>(x.bytesPerRow));
    if (isHandle && buffer) plat::MemUnlock(p->Memory.TheMem);
    Fail(TWCC_BADVALUE);
    return;
  }
  x.target = p;
  x.buffer = buffer;
  x.bufferLength = length;
  // Only whole rows are asked for. A 65536-byte buffer with 312-byte rows takes 210 of them, or
  // fewer when the image has fewer left.
  x.rowsThisBuffer = std::min<uint32_t>(length / x.bytesPerRow, rowsLeft);
  x.rowsWritten = 0;

  int rc = device->ReadStrip(x);
  if (rc == TWRC_CANCEL) {
    SetResult(TWCC_OPERATIONERROR, TWRC_CANCEL);
  } else if (rc != TWRC_SUCCESS) {
    SetResult(TWCC_BUMMER, TWRC_FAILURE);  // keeps a condition the device recorded first
  } else if (x.rowsWritten > x.rowsThisBuffer) {
    // More rows than the buffer holds cannot be a valid answer. The count goes back to 0 so that
    // neither the report nor rowsDone includes them.
    Fail(TWCC_BUMMER);
    x.rowsWritten = 0;
  } else if (m_nReturnCode == TWRC_SUCCESS && x.rowsDone + x.rowsWritten >= static_cast<uint32_t>(x.image.ImageLength)) {
    // Set with the last strip only. An image of 3508 rows sent 210 at a time has 3360 done after
    // 16 strips, and the 148 rows of the 17th complete it.
    m_nReturnCode = TWRC_XFERDONE;
  }

  p->BytesPerRow = x.bytesPerRow;
  p->Rows = x.rowsWritten;
  p->BytesWritten = x.bytesPerRow * x.rowsWritten;
  // Must come after the end test above, which adds rowsWritten itself; earlier, the strip would
  // count twice.
  x.rowsDone += x.rowsWritten;
  if (isHandle) plat::MemUnlock(p->Memory.TheMem);
  // The buffer is the application's and is valid for this call only, so no pointer to it is kept.
  x.target = nullptr;
  x.buffer = nullptr;
}

// On success the bitmap is detached from the local object and handed over; by the TWAIN rules the
// application then frees it. On each failing path the handle is set to null.
void CGenDS::OnImageNativeXfer(TW_HANDLE* pHandle) {
  CGenDevice* device = GetDevice();
  if (!device) {
    *pHandle = nullptr;
    Fail(TWCC_BUMMER);
    return;
  }
  CDib dib;
  int rc = device->GetNativeImage(dib);
  if (rc == 0 && !dib.IsEmpty()) {
    m_nReturnCode = TWRC_XFERDONE;
    *pHandle = dib.Detach();
  } else {
    // Success without a bitmap is a device fault: the application must not wait on nothing.
    *pHandle = nullptr;
    SetResult(TWCC_BUMMER, TWRC_FAILURE);
  }
  LogMessage("NativeTransfer delivered HDIB=%s\n", FormatHandle(*pHandle).c_str());
}

void CGenDS::OnImageFileXfer() {
  CGenDevice* device = GetDevice();
  if (!device) {
    Fail(TWCC_BUMMER);
    return;
  }
  // The device has told the user why no file was written; the call fails (a code the device
  // recorded itself while reading the image comes first).
  if (!device->WriteImageFile(CurrentFileFormat(), m_strFileName)) {
    SetResult(TWCC_OPERATIONERROR, TWRC_FAILURE);
  } else if (m_nReturnCode == TWRC_SUCCESS) {
    // A file was written, but a code the device recorded on the way is kept and not replaced by
    // success.
    m_nReturnCode = TWRC_XFERDONE;
  }
}

void CGenDS::ResetFileTransferSetup() {
  // The default file name: the process's current directory followed by "\TWAIN.TMP" (kept as it
  // was when that does not fit a TW_STR255). The file format is reset with the other capabilities.
  std::string name = DefaultTransferFileName();
  if (!name.empty()) m_strFileName = name;
}
