// The received image: loading a delivered file, making it ready for transfer, and the product's
// native and file transfers of it.
#include <cstring>
#include <utility>

#include "device/device_host.h"
#include "device/image/dib_reserve.h"
#include "device/image/image_codec.h"
#include "device/my_device.h"
#include "device/scan_progress.h"
#include "platform/clock.h"
#include "platform/global_memory.h"
#include "platform/paths.h"
#include "resource_ids.h"
#include "settings/settings.h"
#include "support/log.h"
#include "twain/twain.h"

bool CMyDevice::LoadReceivedImage(std::string& path, CDib& dib, int turnsRight) {
  std::string file;
  if (plat::MemHandle ahead = dibreserve::TakePage(path, turnsRight, file)) {
    LogElapsed(("Image file detected: " + file).c_str());
    LogElapsed("Image loaded ahead from file");
    LogMessage("DIB(%s) - DibFromFile\n", FormatHandle(ahead).c_str());
    dib.Attach(ahead);
    path = file;
    return true;
  }
  m_lastLoadFailure = codec::ReadFailure::kNone;
  file = codec::FindPageFile(path);
  if (file.empty()) {
    LogMessage("  ...file not found.\n");
    return false;
  }
  LogElapsed(("Image file detected: " + file).c_str());
  LogMessage("  loading...\n");
  codec::ReadFailure why = codec::ReadFailure::kNone;
  plat::MemHandle handle = codec::ReadPageFile(file, turnsRight, &why);
  if (!handle && why == codec::ReadFailure::kLowMemory) {
    // Memory is short (a 32-bit process's address space, most likely): what is held ahead for the
    // job's next pages gives way to the page the application waits for.
    LogMessage("  out of memory: the pages and blocks held ahead are let go.\n");
    dibreserve::Stop();
    handle = codec::ReadPageFile(file, turnsRight, &why);
  }
  m_lastLoadFailure = why;
  if (!handle) return false;
  LogElapsed("Image loaded from file");
  LogMessage("DIB(%s) - DibFromFile\n", FormatHandle(handle).c_str());
  dib.Attach(handle);
  path = file;
  return true;
}

namespace {
// The received image as it came in the file (a quarter turn made while loading is undone here).
void WriteImageReport(const CDib& image, bool turnedQuarter) {
  double x = image.GetXDpi(), y = image.GetYDpi();
  int width = image.GetWidth(), height = image.GetHeight();
  if (turnedQuarter) {
    std::swap(x, y);
    std::swap(width, height);
  }
  LogMessage("depth %d bits\n", image.GetBitCount());
  LogMessage("DPI   %g x %g\n", x, y);
  LogMessage("size  %d x %d pixels\n", width, height);
  LogMessage("      %0.2f x %0.2f inches\n", x > 0 ? width / x : 0.0, y > 0 ? height / y : 0.0);
}
}  // namespace

void CMyDevice::FillMissingResolution(bool turnedQuarter) {
  if (m_image.IsEmpty() || (m_image.GetXDpi() > 0 && m_image.GetYDpi() > 0)) return;
  CSettings* settings = GetSettings();
  double x = settings->GetXResolution(TWUN_INCHES), y = settings->GetYResolution(TWUN_INCHES);
  if (turnedQuarter) std::swap(x, y);
  if (!m_image.MakeUnique()) return;
  auto* header = static_cast<DibHeader*>(plat::MemLock(m_image.GetHandle()));
  if (!header) return;
  // A file without resolution tags (or with a density of 0) was scanned at the job's resolution.
  if (header->biXPelsPerMeter <= 0) header->biXPelsPerMeter = PelsPerMeterFromDpi(x);
  if (header->biYPelsPerMeter <= 0) header->biYPelsPerMeter = PelsPerMeterFromDpi(y);
  plat::MemUnlock(m_image.GetHandle());
  LogMessage("The file has no resolution: taken as %g x %g dpi, as the job asked.\n", x, y);
}

int CMyDevice::RequestedTurns() {
  double rotation = 0;
  GetSettings()->GetCurrent(ICAP_ROTATION, rotation);
  return static_cast<int>(rotation) / 90;
}

bool CMyDevice::ServeLoadedImage() {
  if (m_image.IsEmpty()) return false;
  FillMissingResolution((m_nImageTurns & 1) != 0);
  WriteImageReport(m_image, (m_nImageTurns & 1) != 0);
  CSettings* settings = GetSettings();
  double mech = TWSX_NATIVE, format = TWFF_BMP;
  settings->GetCurrent(ICAP_XFERMECH, mech);
  settings->GetCurrent(ICAP_IMAGEFILEFORMAT, format);
  const int turns = RequestedTurns();
  // What loading turned already (the page is decoded straight into its turned rows).
  const int left = (turns - m_nImageTurns) & 3;
  m_nImageTurns = 0;
  const size_t loadedBytes = plat::MemSize(m_image.GetHandle());
  bool bmpFile = static_cast<int>(mech) == TWSX_FILE && static_cast<int>(format) == TWFF_BMP;
  if (turns != 0) LogMessage("Rotating right %d degrees\n", turns * 90);
  if (left != 0) {
    if (!m_image.Rotate(-left)) {
      LogMessage("Rotate: out of memory.\n");
      m_pHost->SetResult(TWCC_LOWMEMORY, TWRC_FAILURE);
      return false;
    }
  }
  if (turns != 0 || bmpFile) {
    // The received file no longer matches the image that will be transferred.
    if (!IsRetainFiles()) {
      uint32_t start = plat::TickCount();
      plat::RemoveFileAt(m_strCurrentFile);
      LogMessage("DeleteFile(%s) [%d ms]\n", m_strCurrentFile.c_str(), static_cast<int>(plat::TickCount() - start));
    }
    m_strCurrentFile.clear();
  }
  ImageDescription d;
  FillDescriptionFromSettings(d, *settings);
  CDib shared(m_image);
  FillDescriptionFromImage(d, shared);
  // Capability queries during the transfer report the loaded image.
  if (d.PixelType >= 0) settings->SetPixelType(d.PixelType);
  if (d.XResolution > 0) settings->SetXResolution(d.XResolution, TWUN_INCHES);
  if (d.YResolution > 0) settings->SetYResolution(d.YResolution, TWUN_INCHES);
  m_nPending += 1;
  // The job's next page will most likely want a block like this page's: have it ready by then,
  // and when its file is complete already, load that page while the application takes this one,
  // and the page after it too when its file is complete and two such pages fit.
  dibreserve::Prepare(loadedBytes);
  const bool ftp = m_nFileTransferMode == 1;
  if (loadedBytes <= dibreserve::kMaxAheadBytes && (!ftp || GetReceivedCount() > m_nFileIndex)) {
    const bool two = loadedBytes <= dibreserve::kMaxAheadBytes / 2 && (!ftp || GetReceivedCount() > m_nFileIndex + 1);
    dibreserve::PreparePage(PageFileBase(m_nFileIndex + 1), turns, two ? PageFileBase(m_nFileIndex + 2) : std::string());
  }
  AnnounceImage(d);
  return true;
}

int CMyDevice::GetNativeImage(CDib& out) {
  GetProgress()->SetText(m_pHost->FormatText(IDS_TRANSFERRING_PAGE, m_nFileIndex, GetReceivedCount()));
  if (m_image.IsEmpty()) return 1;
  out.Assign(m_image);
  m_image.Free();
  return 0;
}

namespace {
// Whether a received file already is what the application asked for.
bool FileMatchesFormat(const std::string& file, int format) {
  auto endsWith = [&](const char* ext) {
    size_t n = std::strlen(ext);
    return file.size() >= n && file.compare(file.size() - n, n, ext) == 0;
  };
  return (format == TWFF_TIFF && endsWith(".tif")) || (format == TWFF_JFIF && endsWith(".jpg"));
}
}  // namespace

bool CMyDevice::WriteImageFile(int format, const std::string& path) {
  GetProgress()->SetText(m_pHost->FormatText(IDS_TRANSFERRING_PAGE, m_nFileIndex, GetReceivedCount()));
  // The received file is handed on unchanged only when it has the type the application asked
  // for; otherwise the loaded bitmap is written in that format.
  if (!m_strCurrentFile.empty() && FileMatchesFormat(m_strCurrentFile, format)) {
    unsigned error = plat::MoveFileReplacing(m_strCurrentFile, path);
    if (error == 0) {
      m_strCurrentFile.clear();
      return true;
    }
    m_pHost->ShowWarning(m_pHost->FormatText(IDS_ERR_MOVE_FILE, static_cast<int>(error), m_strCurrentFile.c_str(), path.c_str()));
    return false;
  }
  if (m_image.IsEmpty()) {
    m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_NO_IMAGE));
    return false;
  }
  bool written = false;
  switch (format) {
    case TWFF_TIFF: written = codec::WriteTiff(m_image.GetHandle(), path); break;
    case TWFF_JFIF: written = codec::WriteJpeg(m_image.GetHandle(), path); break;
    case TWFF_BMP: written = m_image.SaveBmp(path); break;
    default: break;
  }
  if (!written) {
    // The image stays loaded, so that the application may try again.
    m_pHost->ShowInfo(m_pHost->FormatText(IDS_ERR_IMAGE_WRITE));
    return false;
  }
  m_image.Free();
  return true;
}
