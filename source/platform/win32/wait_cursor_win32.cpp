/*
 * Shows the wait cursor while the object lives, then restores the previous one.
 */
#include "platform/wait_cursor.h"

#include <windows.h>

namespace plat {

WaitCursor::WaitCursor() : m_previous(::SetCursor(::LoadCursor(nullptr, IDC_WAIT))) {}

WaitCursor::~WaitCursor() { ::SetCursor(static_cast<HCURSOR>(m_previous)); }

}  // namespace plat
