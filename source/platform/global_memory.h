// Movable global memory handles: the currency of TWAIN containers, bitmaps and custom data.
// Windows: GlobalAlloc(GHND) and friends. Portable build: heap blocks with a header, for tests.
#pragma once
#include <cstddef>

namespace plat {

using MemHandle = void*;

// A zero-filled movable block; null when it cannot be allocated.
MemHandle MemAlloc(size_t bytes);
// A zero-filled fixed block (its handle is its address on Windows): blocks an application takes over
// and may read without locking.
MemHandle MemAllocFixed(size_t bytes);
// Resizes a block (new bytes zero-filled); null on failure, and the old block is then unchanged.
MemHandle MemReAlloc(MemHandle handle, size_t bytes);
// Locks the block and returns its address; null for a null or unusable handle.
void* MemLock(MemHandle handle);
void MemUnlock(MemHandle handle);
void MemFree(MemHandle handle);
// The block's real size in bytes (0 for a null or unusable handle).
size_t MemSize(MemHandle handle);

#ifndef _WIN32
namespace fake {
// Blocks allocated and not yet freed (leak checks in tests).
long LiveBlocks();
}  // namespace fake
#endif

}  // namespace plat
