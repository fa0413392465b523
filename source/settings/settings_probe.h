// What the settings ask of the scanner while they answer: live states (online, paper in the
// feeder, files waiting) and the switches that only the device can make. The settings define it and
// the composition root implements it over the device; without a probe the settings answer as for
// a scanner that is not there (offline, nothing loaded, every switch refused).
#pragma once
#include <string>

class ISettingsProbe {
 public:
  virtual ~ISettingsProbe() = default;
  virtual bool IsOnline() = 0;
  virtual bool IsFeederLoaded() = 0;
  // Files received from the scanner and not yet transferred.
  virtual int BufferedFileCount() = 0;
  // The scanner's model name once its attributes were read, else empty.
  virtual std::string DeviceName() = 0;
  // The switches report whether the scanner took them.
  virtual bool SwitchFeeder(bool enable) = 0;
  virtual bool SwitchLamp(bool on) = 0;
  virtual bool ClearBuffers() = 0;
};
