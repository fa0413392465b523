/*
 * Allocates zero-filled global memory blocks, movable or fixed; a null handle is ignored or
 * answered with null or 0, except in MemReAlloc.
 */
#include "platform/global_memory.h"

#include <windows.h>

namespace plat {
MemHandle MemAlloc(size_t bytes) { return ::GlobalAlloc(GHND, bytes); }

MemHandle MemAllocFixed(size_t bytes) { return ::GlobalAlloc(GPTR, bytes); }

// A null handle allocates a new block. On failure the result is null and the old block stays
// valid, so its handle must be kept until then.
MemHandle MemReAlloc(MemHandle handle, size_t bytes) {
  if (!handle) return MemAlloc(bytes);
  return ::GlobalReAlloc(static_cast<HGLOBAL>(handle), bytes, GMEM_MOVEABLE | GMEM_ZEROINIT);
}

void* MemLock(MemHandle handle) { return handle ? ::GlobalLock(static_cast<HGLOBAL>(handle)) : nullptr; }

void MemUnlock(MemHandle handle) {
  if (handle) ::GlobalUnlock(static_cast<HGLOBAL>(handle));
}

void MemFree(MemHandle handle) {
  if (handle) ::GlobalFree(static_cast<HGLOBAL>(handle));
}

size_t MemSize(MemHandle handle) { return handle ? ::GlobalSize(static_cast<HGLOBAL>(handle)) : 0; }
}  // namespace plat
