// Bitmap blocks made ready ahead of time. Fresh memory is slow the first time it is written (the
// system maps and zeroes every page), and a scanned page is tens of megabytes that its application
// takes over and frees. While a job runs, the device asks for the next page's blocks in advance:
// a worker thread allocates blocks of the sizes the last page needed and touches every page, so
// that the next page is decoded (and turned) into memory that is already there. At most two
// blocks are held, and none outside a job.
#pragma once
#include <cstddef>

#include "platform/global_memory.h"

namespace dibreserve {

// Allows preparing (the device calls it when a job starts).
void Start();
// Waits for the worker, frees every block that was not taken and forgets the sizes; PrepareAgain
// does nothing until the next Start. Called when a job ends and when the device closes.
void Stop();

// Starts making zero-filled blocks ready of the (at most two) sizes the bitmap allocation asked
// for last, unless they are ready or under way. Does nothing while stopped.
void PrepareAgain();

// A ready block of exactly `bytes` (zero-filled, unlocked), or null; waits when one of that size
// is under way. The bitmap allocation calls it first; the size is remembered for PrepareAgain.
plat::MemHandle Take(size_t bytes);

// Blocks held now (ready or under way), for tests.
int HeldCount();

}  // namespace dibreserve
