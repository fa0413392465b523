// IIndicatorHost: what the progress indicator needs of the object that owns it: the language
// library its window and texts come from, and letting window messages run while the bar moves.
#pragma once
#include "platform/module.h"

class IIndicatorHost {
 public:
  virtual ~IIndicatorHost() = default;
  virtual plat::ModuleHandle TextModule() = 0;
  virtual void PumpMessages() = 0;
};
