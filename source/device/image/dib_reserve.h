// A bitmap block made ready ahead of time. Fresh memory is slow the first time it is written (the
// system maps and zeroes every page), and a scanned page is tens of megabytes that its application
// takes over and frees. While a job runs, the device asks for the next page's block in advance: a
// worker thread allocates it and touches every page, so that the next page is decoded into memory
// that is already there. One block at most, and none outside a job: with the page the source
// holds, that stays within twice the page.
#pragma once
#include <cstddef>

#include "platform/global_memory.h"

namespace dibreserve {

// Allows preparing (the device calls it when a job starts).
void Start();
// Waits for the worker and frees a block that was not taken; Prepare does nothing until the next
// Start. Called when a job ends and when the device closes.
void Stop();

// Starts making a zero-filled block of `bytes` ready, unless one of that size is ready or under
// way; a ready block of another size is freed first. Does nothing while stopped.
void Prepare(size_t bytes);

// The ready block when it suits a request of `bytes` (its size is `bytes` or up to 64 bytes more,
// as the system's block sizes are rounded), or null; waits when a suitable block is under way.
// Zero-filled and unlocked. The bitmap allocation calls it first.
plat::MemHandle Take(size_t bytes);

// Whether a block is held now (ready or under way), for tests.
bool Held();

}  // namespace dibreserve
