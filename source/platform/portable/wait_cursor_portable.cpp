/*
 * Counts wait cursors instead of showing them: depth falls again when an object is destroyed, the
 * total does not.
 */
#include <atomic>

#include "platform/wait_cursor.h"

namespace plat {
namespace {
std::atomic<int> g_depth{0};
std::atomic<int> g_count{0};
}  // namespace

WaitCursor::WaitCursor() {
  ++g_depth;
  ++g_count;
}

WaitCursor::~WaitCursor() { --g_depth; }

namespace fake {
int WaitCursorDepth() { return g_depth; }
int WaitCursorCount() { return g_count; }
}  // namespace fake

}  // namespace plat
