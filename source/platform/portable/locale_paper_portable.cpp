/*
 * Keeps the user's paper size and measurement system in two plain variables, which tests change
 * through the setters in fake.
 */
#include "platform/locale_paper.h"

namespace plat {
namespace {
int g_paperSize = 9;  // DMPAPER_A4
int g_measure = 0;    // metric
}  // namespace

int UserPaperSize() { return g_paperSize; }
int UserMeasurementSystem() { return g_measure; }

namespace fake {
void SetUserPaperSize(int paperSize) { g_paperSize = paperSize; }
void SetUserMeasurementSystem(int measure) { g_measure = measure; }
}  // namespace fake
}  // namespace plat
