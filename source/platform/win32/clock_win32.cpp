/*
 * Gives the system's millisecond tick count, which wraps to zero after about 49.7 days, and a
 * blocking sleep.
 */
#include "platform/clock.h"

#include <windows.h>

namespace plat {
uint32_t TickCount() { return ::GetTickCount(); }
void SleepMs(uint32_t ms) { ::Sleep(ms); }
}  // namespace plat
