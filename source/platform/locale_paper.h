// The user's paper size and measurement system from the locale settings.
#pragma once

namespace plat {
// LOCALE_IPAPERSIZE of the user's default locale (1 letter, 5 legal, 8 A3, 9 A4, ...); 0 when it
// cannot be read.
int UserPaperSize();
// LOCALE_IMEASURE of the user's default locale: 0 metric, 1 US; -1 when it cannot be read.
int UserMeasurementSystem();

#ifndef _WIN32
namespace fake {
// What the portable build reports (defaults: A4, metric).
void SetUserPaperSize(int paperSize);
void SetUserMeasurementSystem(int measure);
}  // namespace fake
#endif
}  // namespace plat
