// IDeviceHost: what the device needs of the data source that owns it. The device records the
// outcome of the current call, asks for texts and message boxes, lets window messages run, says
// when an image is ready and writes its progress; it never knows the object behind the host.
#pragma once
#include <string>

#include "platform/module.h"

class CSettings;
class IScanProgress;

class IDeviceHost {
 public:
  virtual ~IDeviceHost() = default;

  // Records a failure (or a cancel) of the current call: the first one recorded wins. True when
  // returnCode is TWRC_SUCCESS.
  virtual bool SetResult(int conditionCode, int returnCode) = 0;

  // The language library the texts come from (null when none is loaded).
  virtual plat::ModuleHandle TextModule() = 0;
  // Text `id` of the language library used as a printf format; empty when the text is missing.
  std::string FormatText(unsigned id, ...);

  // Message boxes owned by the application's window; they return the button pressed.
  virtual int ShowMessage(const std::string& text, unsigned type) = 0;
  virtual int ShowInfo(const std::string& text) = 0;
  virtual int ShowWarning(const std::string& text) = 0;

  // Lets the thread's pending window messages run.
  virtual void PumpMessages() = 0;
  // An image is ready for transfer: the application is to be told.
  virtual void ImageReady() = 0;

  virtual CSettings* GetSettings() = 0;
  virtual IScanProgress* GetProgress() = 0;
};
