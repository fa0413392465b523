// Millisecond tick count and sleeping.
#pragma once
#include <cstdint>

namespace plat {
// Milliseconds since an arbitrary start, wrapping at 2^32 (GetTickCount on Windows).
uint32_t TickCount();
void SleepMs(uint32_t ms);
}  // namespace plat
