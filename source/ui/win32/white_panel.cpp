/*
 * Paints the whole dialog face first and the panel over it, so a dialog without the marker still
 * gets a complete background. The system owns the brushes, so they are not deleted.
 */
#include "ui/win32/white_panel.h"

BOOL EraseWithWhitePanel(HWND dialog, HDC dc, int markerId) {
  RECT client{};
  ::GetClientRect(dialog, &client);
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_3DFACE));
  HWND marker = ::GetDlgItem(dialog, markerId);
  if (!marker) return TRUE;
  // GetWindowRect gives screen coordinates; both corners are mapped to the client area before
  // drawing.
  RECT r{};
  ::GetWindowRect(marker, &r);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  // BF_ADJUST leaves r as the inside of the edge.
  ::DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT | BF_ADJUST);
  ::FillRect(dc, &r, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  return TRUE;
}

INT_PTR TransparentOnWhite(HDC dc) {
  ::SetBkMode(dc, TRANSPARENT);
  return reinterpret_cast<INT_PTR>(::GetStockObject(WHITE_BRUSH));
}
