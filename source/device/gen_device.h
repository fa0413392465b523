// CGenDevice: everything the source core needs from the scanner side. The generic class carries
// the defaults; the product device overrides them.
#pragma once

#include <cstdint>
#include <string>

#include "device/image/dib.h"
#include "device/image_description.h"

class IDeviceHost;
class CSettings;
class IScanProgress;
struct MemXferState;

// State of the device's current scan job.
enum JobState { kJobNone = 0, kJobActive = 1, kJobHeld = 2, kJobCompleted = 3, kJobEnded = 4 };

class CGenDevice {
 public:
  explicit CGenDevice(IDeviceHost* host);
  // Virtual operations, in slot order.
  virtual ~CGenDevice();
  virtual std::string GetUnitName() = 0;
  virtual bool Initialize();
  virtual bool IsAvailable();
  virtual bool Open();
  virtual void Close();
  virtual void OnTimer(uint32_t time);
  virtual bool IsOnline();
  virtual bool IsFeederLoaded();
  virtual bool SwitchFeeder(bool enable);
  virtual bool SwitchLamp(bool on);
  virtual bool ClearBuffers();
  virtual int GetBufferedFileCount();
  virtual void GetImageLayout(ImageDescription& out);
  virtual void GetMemXferSizes(uint32_t& minSize, uint32_t& maxSize, uint32_t& preferred);
  virtual void DiscardPending();
  virtual bool CanEnable(bool noUI);
  virtual bool StartScan(bool noUI) = 0;
  virtual bool PrepareNextTransfer();
  virtual int GetPendingCount() = 0;
  virtual bool EndTransfer() = 0;
  virtual int GetNativeImage(CDib& out);
  virtual int ReadStrip(MemXferState& strip);
  // Writes the image as a file; false when none was written (the user has been told), and the
  // core fails the call.
  virtual bool WriteImageFile(int format, const std::string& path);
  // The scanner's model name once the device has read it; empty before.
  virtual std::string GetDeviceName();

  // Called at MSG_ENABLEDS: lets the progress indicator show itself when appropriate, then asks
  // whether the scanner can be used.
  bool EnableDevice(bool noUI);
  // Ends the served image and prepares the next one.
  bool FinishTransfer();
  // Ends the served image and drops the next one.
  bool AbortTransfers();
  // Describes the image ready for transfer and asks the core to announce it.
  void AnnounceImage(const ImageDescription& description);

  CSettings* GetSettings();
  IScanProgress* GetProgress();

 protected:
  // The bitmap the generic memory transfer serves rows from; freed when the transfer ends.
  CDib m_xferImage;
  bool m_bInvertRows = false;  // its rows go out inverted (the other pixel flavour)
  IDeviceHost* m_pHost;
  ImageDescription m_description;
};
