/*
 * Gives out zero-filled heap blocks as opaque handles. A handle is the address of a header, and
 * MemLock turns it into the data address just behind it. The other calls take the handle, never
 * the data pointer, and check the header's marker first. Resizing can move a block, so the handle
 * and data pointers from before a successful MemReAlloc must be dropped.
 */
#include "platform/global_memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace plat {
namespace {
constexpr uint32_t kMagic = 0x54414c56;  // "TALV"
constexpr uint32_t kFreed = 0xdeadbeef;

// The handle points at this header; the data follows it, aligned for any type.
struct alignas(16) Block {
  uint32_t magic;
  uint32_t locks;
  size_t size;
};
std::atomic<long> g_live{0};

Block* AsBlock(MemHandle h) {
  auto* b = static_cast<Block*>(h);
  return (b && b->magic == kMagic) ? b : nullptr;
}
}  // namespace

MemHandle MemAlloc(size_t bytes) {
  // Keeps the sum of header and data from wrapping round to a small allocation.
  if (bytes > SIZE_MAX - sizeof(Block)) return nullptr;
  auto* b = static_cast<Block*>(std::calloc(1, sizeof(Block) + bytes));
  if (!b) return nullptr;
  b->magic = kMagic;
  b->size = bytes;
  ++g_live;
  return b;
}

MemHandle MemAllocFixed(size_t bytes) { return MemAlloc(bytes); }

MemHandle MemReAlloc(MemHandle handle, size_t bytes) {
  if (!handle) return MemAlloc(bytes);
  Block* b = AsBlock(handle);
  if (!b || bytes > SIZE_MAX - sizeof(Block)) return nullptr;
  size_t old = b->size;
  auto* n = static_cast<Block*>(std::realloc(b, sizeof(Block) + bytes));
  // When realloc fails the old block is untouched, so the caller's handle stays valid.
  if (!n) return nullptr;
  // realloc leaves the added bytes undefined. Growing from 10 to 16 bytes clears offsets 10 to 15.
  if (bytes > old) std::memset(reinterpret_cast<char*>(n + 1) + old, 0, bytes - old);
  n->size = bytes;
  return n;
}

void* MemLock(MemHandle handle) {
  Block* b = AsBlock(handle);
  if (!b) return nullptr;
  ++b->locks;
  return b + 1;
}

void MemUnlock(MemHandle handle) {
  Block* b = AsBlock(handle);
  if (b && b->locks) --b->locks;
}

void MemFree(MemHandle handle) {
  Block* b = AsBlock(handle);
  if (!b) return;
  b->magic = kFreed;
  std::free(b);
  --g_live;
}

size_t MemSize(MemHandle handle) {
  Block* b = AsBlock(handle);
  return b ? b->size : 0;
}

namespace fake {
long LiveBlocks() { return g_live.load(); }
}  // namespace fake
}  // namespace plat
