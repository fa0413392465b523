/*
 * Measures and paints the items of an owner-drawn combo box; the box keeps the strings and
 * DrawItem asks it for them.
 */
#include "ui/win32/owner_draw_combo.h"

#include <vector>

void COwnerDrawComboBox::MeasureItem(HWND dialog, MEASUREITEMSTRUCT& mis) {
  HFONT font = reinterpret_cast<HFONT>(::SendMessageA(dialog, WM_GETFONT, 0, 0));
  HDC dc = ::GetDC(dialog);
  // The previous font goes back into the device context before it is released.
  HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
  TEXTMETRICA tm{};
  ::GetTextMetricsA(dc, &tm);
  if (old) ::SelectObject(dc, old);
  ::ReleaseDC(dialog, dc);
  // Two pixels of spacing are added, so a 13 pixel font gives 15, which is also the height used
  // when no metrics were obtained.
  mis.itemHeight = tm.tmHeight > 0 ? static_cast<UINT>(tm.tmHeight + 2) : 15;
}

void COwnerDrawComboBox::DrawItem(const DRAWITEMSTRUCT& dis) {
  HDC dc = dis.hDC;
  RECT r = dis.rcItem;
  bool selected = (dis.itemState & ODS_SELECTED) != 0;
  bool disabled = (dis.itemState & ODS_DISABLED) != 0;
  ::FillRect(dc, &r, ::GetSysColorBrush(selected && !disabled ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // An itemID of -1 means there is no item, as in an empty box; then only background and focus are
  // drawn.
  if (dis.itemID != static_cast<UINT>(-1)) {
    LRESULT length = ::SendMessageA(dis.hwndItem, CB_GETLBTEXTLEN, dis.itemID, 0);
    if (length > 0 && length < 4096) {
      std::vector<char> text(static_cast<size_t>(length) + 1);
      LRESULT got = ::SendMessageA(dis.hwndItem, CB_GETLBTEXT, dis.itemID, reinterpret_cast<LPARAM>(text.data()));
      if (got > 0) {
        int colour = disabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT;
        COLORREF oldColour = ::SetTextColor(dc, ::GetSysColor(colour));
        int oldMode = ::SetBkMode(dc, TRANSPARENT);
        RECT textRect = r;
        textRect.left += 2;
        ::DrawTextA(dc, text.data(), static_cast<int>(got), &textRect, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
        ::SetBkMode(dc, oldMode);
        ::SetTextColor(dc, oldColour);
      }
    }
  }
  // Drawn last, because the fill above would cover it.
  if ((dis.itemState & ODS_FOCUS) && !(dis.itemState & ODS_NOFOCUSRECT)) ::DrawFocusRect(dc, &r);
}
