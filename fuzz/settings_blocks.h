// Global memory blocks the settings hold themselves, for the fuzz targets' leak checks: lists
// shared between members count once.
#pragma once
#include "settings/settings.h"

inline long BlocksHeldBySettings(const CSettings& s) {
  const CCapContainer* held[] = {&s.m_xResolutions, &s.m_yResolutions, &s.m_supportedSizes};
  long n = 0;
  for (size_t i = 0; i < 3; ++i) {
    bool counted = held[i]->IsNull();
    for (size_t j = 0; j < i && !counted; ++j) counted = held[j]->SharesBlockWith(*held[i]);
    if (!counted) ++n;
  }
  return n;
}
