// IScanProgress: the progress display a scan job writes to while it runs, and the user's way to
// cancel it. The device defines it; the window that shows it lives above the device.
#pragma once
#include <string>

class IScanProgress {
 public:
  virtual ~IScanProgress() = default;
  // Range of the bar; max < min gives 0 ... 100, max == min shows no bar. Then Start.
  virtual void SetRange(int max, int min) = 0;
  // A new run: running again, the bar at its minimum.
  virtual void Start() = 0;
  // Moves the bar and lets pending window messages run; returns IsRunning().
  virtual bool SetPos(double position) = 0;
  virtual void SetText(const std::string& text) = 0;
  // SetText with a text of the language library (an empty text when it does not exist).
  virtual void SetTextId(unsigned id) = 0;
  // Shows the display (nothing while showing is not allowed).
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Whether the display may appear; false also hides it.
  virtual void AllowShow(bool allow) = 0;
  virtual bool IsShowAllowed() const = 0;
  // False once the user asked to cancel the run.
  virtual bool IsRunning() const = 0;
};
