// Memory and pages made ready ahead of time. Fresh memory is slow the first time it is written (the
// system maps and zeroes every page), and a scanned page is tens of megabytes that its application
// takes over and frees. While a job runs the device asks, at each page, for two things in advance,
// each made by a worker thread of its own:
//   - the next page itself, when its file has been received: read and decoded, so that the
//     application's thread finds it loaded (Prepare/TakePage);
//   - a block of the page's size with every page touched, so that the page after that is decoded
//     into memory that is already there (Prepare/Take).
// And while the device waits for a page that the FTP receiver is still receiving, that page is
// decoded as its bytes arrive (ExpectPage, UploadBegins/UploadEnds), so that little of the decoding
// is left once the upload is complete.
// At most one block and two pages ahead, and nothing outside a job. The two workers live from
// Start to Stop.
#pragma once
#include <cstddef>
#include <string>

#include "platform/global_memory.h"

namespace dibreserve {

// Pages up to this size are prepared ahead: beyond it, the memory held ahead (a page and a block
// beside the one the application holds) would crowd a 32-bit process.
constexpr size_t kMaxAheadBytes = sizeof(void*) >= 8 ? size_t{512} << 20 : size_t{128} << 20;

// Allows preparing (the device calls it when a job starts).
void Start();
// Waits for the workers and frees what was not taken; nothing is prepared until the next Start.
// Called when a job ends, when its files are deleted and when the device closes.
void Stop();

// Starts making a zero-filled block of `bytes` ready, unless one of that size is ready or under
// way; a ready block of another size is freed first. Does nothing while stopped or for more
// than kMaxAheadBytes.
void Prepare(size_t bytes);

// The ready block when it suits a request of `bytes` (its size is `bytes` or up to 64 bytes more,
// as the system's block sizes are rounded), or null; waits when a suitable block is under way.
// Zero-filled and unlocked. The bitmap allocation calls it first. Handing out a block while a page
// is loading ahead starts making the next one of the same size.
plat::MemHandle Take(size_t bytes);

// Starts loading the page whose file is `base` followed by ".tif" or ".jpg" (tried in that order),
// turned clockwise by turnsRight quarter turns as codec::ReadPageFile does, unless that page is
// loaded or under way already; then, unless empty, the page of `nextBase` the same way, as soon as
// the first is loaded. Other pages loaded and not taken are freed. The caller names only files
// that are complete. Does nothing while stopped.
void PreparePage(const std::string& base, int turnsRight = 0, const std::string& nextBase = std::string());

// The page the device waits for now, `base` followed by ".jpg" or ".tif", with turnsRight quarter
// turns: when its upload has begun or begins (UploadBegins), the page loads while it arrives (a
// JPEG file is decoded as its bytes come, a TIFF file is read once complete); TakePage hands it
// out. Replaces the page expected before. Does nothing while stopped.
void ExpectPage(const std::string& base, int turnsRight);

// The FTP receiver's news of a file, from its threads: an upload of `file` began; more of an upload
// was written; it ended, complete or not. A load reading an upload that broke off, or whose file is
// stored again, gives up (the device then loads the page itself).
void UploadBegins(const std::string& file);
void UploadGrows();
void UploadEnds(const std::string& file, bool complete);

// The page loaded from `base`.tif or `base`.jpg with turnsRight quarter turns, or null when none
// was prepared so or it could not be loaded (the caller then loads it itself); waits when it is
// under way, unless its upload is still arriving (then null at once: its file is not complete).
// `file` gets the name of the file it came from.
plat::MemHandle TakePage(const std::string& base, int turnsRight, std::string& file);

// Whether a block or a page is held now (ready or under way), and how many blocks Take has handed
// out so far; for tests.
bool Held();
unsigned long TakenCount();

}  // namespace dibreserve
