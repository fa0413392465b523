// The white panel of the scan dialog and the about box: a hidden marker static gives its
// rectangle, which gets an etched edge and a white inside after the dialog's own background; the
// labels on it are drawn transparently.
#pragma once
#include <windows.h>

// WM_ERASEBKGND: the dialog's background, then the panel. Returns TRUE (the background is erased).
BOOL EraseWithWhitePanel(HWND dialog, HDC dc, int markerId);
// WM_CTLCOLORSTATIC: a transparent background for the text and the white brush.
INT_PTR TransparentOnWhite(HDC dc);
