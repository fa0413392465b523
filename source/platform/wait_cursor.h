// The wait cursor, shown for as long as a WaitCursor object lives (nestable).
#pragma once

namespace plat {

class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  void* m_previous = nullptr;
};

#ifndef _WIN32
// Portable build only: how many wait cursors are showing now, and how many were ever shown.
namespace fake {
int WaitCursorDepth();
int WaitCursorCount();
}  // namespace fake
#endif

}  // namespace plat
