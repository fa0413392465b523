#include "device/gen_device.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "device/device_host.h"
#include "device/mem_xfer_state.h"
#include "device/pixel_copy.h"
#include "device/scan_progress.h"
#include "resource_ids.h"
#include "settings/settings.h"
#include "support/log.h"
#include "twain/twain.h"

CGenDevice::CGenDevice(IDeviceHost* host) : m_pHost(host) {}
CGenDevice::~CGenDevice() = default;

bool CGenDevice::Initialize() { return true; }
bool CGenDevice::IsAvailable() { return true; }
bool CGenDevice::Open() { return true; }
void CGenDevice::Close() {}
void CGenDevice::OnTimer(uint32_t) {}
bool CGenDevice::IsOnline() { return true; }
bool CGenDevice::IsFeederLoaded() { return false; }
bool CGenDevice::SwitchFeeder(bool) { return false; }
bool CGenDevice::SwitchLamp(bool) { return false; }
bool CGenDevice::ClearBuffers() { return false; }
int CGenDevice::GetBufferedFileCount() { return 0; }
void CGenDevice::GetImageLayout(ImageDescription& out) { out = m_description; }

void CGenDevice::GetMemXferSizes(uint32_t& minSize, uint32_t& maxSize, uint32_t& preferred) {
  minSize = 65536;
  maxSize = 1048576;
  preferred = minSize > 131072u ? minSize : 131072u;
}

void CGenDevice::DiscardPending() {}

bool CGenDevice::CanEnable(bool) {
  if (IsOnline()) return true;
  m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_DEVICE_OFFLINE, m_pHost->FormatText(IDS_PRODUCT_CAPTION).c_str()));
  return false;
}

bool CGenDevice::PrepareNextTransfer() { return false; }

// A device that delivers strips: the bitmap is assembled row by row from ReadStrip, through a
// buffer of the preferred memory-transfer size.
int CGenDevice::GetNativeImage(CDib& out) {
  ImageDescription d;
  GetImageLayout(d);
  if (d.ImageWidth <= 0 || d.ImageLength <= 0 || d.BitsPerPixel <= 0) return 1;
  if (!out.Create(d.ImageWidth, d.ImageLength, d.BitsPerPixel, PelsPerMeterFromDpi(d.XResolution),
                  PelsPerMeterFromDpi(d.YResolution))) {
    return 1;
  }
  uint32_t minSize = 0, maxSize = 0, preferred = 0;
  GetMemXferSizes(minSize, maxSize, preferred);
  size_t rowBytes = out.GetRowBytes();
  std::vector<uint8_t> buffer(std::max<size_t>(preferred, rowBytes));
  MemXferState strip;
  strip.image = d;
  strip.bytesPerRow = static_cast<uint32_t>(rowBytes);
  strip.columns = static_cast<uint32_t>(d.ImageWidth);
  while (strip.rowsDone < static_cast<uint32_t>(d.ImageLength)) {
    strip.buffer = buffer.data();
    strip.bufferLength = static_cast<uint32_t>(buffer.size());
    strip.rowsThisBuffer = std::min<uint32_t>(strip.bufferLength / strip.bytesPerRow,
                                              static_cast<uint32_t>(d.ImageLength) - strip.rowsDone);
    strip.rowsWritten = 0;
    int rc = ReadStrip(strip);
    if (rc != 0 || strip.rowsWritten == 0 || strip.rowsWritten > strip.rowsThisBuffer) {
      out.Free();
      return rc != 0 ? rc : 1;
    }
    for (uint32_t i = 0; i < strip.rowsWritten; ++i) {
      uint8_t* row = buffer.data() + static_cast<size_t>(i) * rowBytes;
      out.SwapRedBlue(row);  // strips carry red, green, blue; the bitmap keeps blue, green, red
      out.SetRow(static_cast<int>(strip.rowsDone + i), row);
    }
    strip.rowsDone += strip.rowsWritten;
  }
  return 0;
}

namespace {

// How black-and-white and grey rows must be changed to give the application its pixel flavour:
// with TWPF_CHOCOLATE value 0 is black. A bitmap whose colour table starts with its brightest
// entry is inverted on the way out.
bool NeedsInversion(const CDib& dib, bool zeroIsBlack) {
  int depth = dib.GetBitCount();
  if (depth != 1 && !((depth == 4 || depth == 8) && dib.IsGray())) return false;
  const uint8_t* table = dib.GetColorTable();
  int entries = dib.GetColorCount();
  if (!table || entries < 2) return false;
  bool firstIsDarker = table[0] < table[4 * (entries - 1)];
  return firstIsDarker != zeroIsBlack;
}

}  // namespace

// Serves the rows of the current buffer from the whole bitmap of GetNativeImage, top row first,
// red before blue for colour images.
int CGenDevice::ReadStrip(MemXferState& strip) {
  if (strip.rowsDone == 0 && strip.rowsWritten == 0) {
    int rc = GetNativeImage(m_xferImage);
    if (rc != 0) return rc;
    double flavor = TWPF_CHOCOLATE;
    if (CSettings* settings = GetSettings()) settings->GetCurrent(ICAP_PIXELFLAVOR, flavor);
    m_bInvertRows = NeedsInversion(m_xferImage, flavor == TWPF_CHOCOLATE);
  }
  const CDib& dib = m_xferImage;
  // The rows must fit the layout the application was told about.
  if (dib.IsEmpty() || dib.GetWidth() != strip.image.ImageWidth || dib.GetHeight() != strip.image.ImageLength ||
      dib.GetBitCount() != strip.image.BitsPerPixel || !strip.buffer) {
    LogMessage("ReadStrip: the bitmap does not match the described image.\n");
    m_pHost->SetResult(TWCC_BUMMER, TWRC_FAILURE);
    return TWRC_FAILURE;
  }
  bool invert = m_bInvertRows;
  bool swap = dib.GetBitCount() == 24;
  size_t bytes = (static_cast<size_t>(dib.GetBitCount()) * dib.GetWidth() + 7) / 8;
  // The rows of this buffer lie together in the bitmap; they are copied in the bitmap's memory
  // order (bottom-up bitmaps from the buffer's last row), so that reading runs forward.
  bool bottomUp = dib.GetHeader()->biHeight > 0;
  uint32_t first = strip.rowsWritten;
  uint32_t count = strip.rowsThisBuffer > first ? strip.rowsThisBuffer - first : 0;
  if (count == 0) return TWRC_SUCCESS;
  // Rows first and first + count - 1 bound the block; RowAddress checks both.
  const uint8_t* top = dib.RowAddress(static_cast<int>(strip.rowsDone + first));
  const uint8_t* last = dib.RowAddress(static_cast<int>(strip.rowsDone + first + count - 1));
  if (!top || !last) {
    m_pHost->SetResult(TWCC_BUMMER, TWRC_FAILURE);
    return TWRC_FAILURE;
  }
  ptrdiff_t step = bottomUp ? -static_cast<ptrdiff_t>(dib.GetRowBytes()) : static_cast<ptrdiff_t>(dib.GetRowBytes());
  if (!swap && !invert) {
    const ptrdiff_t destStep = static_cast<ptrdiff_t>(strip.bytesPerRow);
    uint8_t* firstDest = strip.buffer + static_cast<size_t>(first) * strip.bytesPerRow;
    if (bottomUp) {
      CopyRows(firstDest + (count - 1) * destStep, -destStep, last, -step, count, bytes);
    } else {
      CopyRows(firstDest, destStep, top, step, count, bytes);
    }
    strip.rowsWritten += count;
    return TWRC_SUCCESS;
  }
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t i = bottomUp ? count - 1 - k : k;
    const uint8_t* src = top + step * static_cast<ptrdiff_t>(i);
    uint8_t* dest = strip.buffer + static_cast<size_t>(first + i) * strip.bytesPerRow;
    if (swap) {
      CopySwappingRedBlue(dest, src, static_cast<size_t>(dib.GetWidth()));
    } else if (invert) {
      CopyInverted(dest, src, bytes);
    } else {
      std::memcpy(dest, src, bytes);
    }
  }
  strip.rowsWritten += count;
  return TWRC_SUCCESS;
}

bool CGenDevice::WriteImageFile(int, const std::string& path) {
  CDib image;
  if (GetNativeImage(image) != 0 || image.IsEmpty()) {
    m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_NO_IMAGE));
  } else if (image.SaveBmp(path)) {
    return true;
  } else {
    m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_IMAGE_WRITE));
  }
  return false;
}

std::string CGenDevice::GetDeviceName() { return std::string(); }

bool CGenDevice::EnableDevice(bool noUI) {
  double indicators = 0;
  bool showIndicator = !noUI || (GetSettings()->GetCurrent(CAP_INDICATORS, indicators) && indicators != 0);
  GetProgress()->AllowShow(showIndicator);
  return CanEnable(noUI);
}

bool CGenDevice::FinishTransfer() {
  m_xferImage.Free();
  return EndTransfer();
}

bool CGenDevice::AbortTransfers() {
  bool ok = FinishTransfer();
  if (GetPendingCount() > 0) DiscardPending();
  return ok;
}

void CGenDevice::AnnounceImage(const ImageDescription& description) {
  m_description = description;
  m_pHost->ImageReady();
}

CSettings* CGenDevice::GetSettings() { return m_pHost->GetSettings(); }
IScanProgress* CGenDevice::GetProgress() { return m_pHost->GetProgress(); }
