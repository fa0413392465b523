// COwnerDrawComboBox: the paper size box, an owner-drawn combo box with strings. Its items are
// drawn with DrawText and DT_NOPREFIX, so that an ampersand in a paper name shows as it is instead
// of underlining the next letter.
#pragma once
#include <windows.h>

class COwnerDrawComboBox {
 public:
  // WM_MEASUREITEM of the box (sent while the dialog is being created): one line of the dialog's
  // font.
  static void MeasureItem(HWND dialog, MEASUREITEMSTRUCT& mis);
  // WM_DRAWITEM of the box: the item's text in its rectangle, in the colours of a selected (or
  // normal, or disabled) item.
  static void DrawItem(const DRAWITEMSTRUCT& dis);
};
